#!/usr/bin/env python3
"""Writes seed project files for the project-file fuzzer into the folder
given: small documents in the binary and XML forms, with every annotation
kind, as another writer (plistlib) makes them, and one whose annotations
refer thousands of times to one long string (plistlib writes equal values
once), and an XML document of arrays nested as deep as the fuzzer's length
allows."""
import datetime
import os
import plistlib
import sys
import zlib
import struct


def tiny_png():
    def chunk(t, b):
        return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b))
    ihdr = struct.pack('>IIBBBBB', 2, 2, 8, 6, 0, 0, 0)
    body = zlib.compress(b'\0' + b'\xff' * 8 + b'\0' + b'\x80' * 8)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', body) + chunk(b'IEND', b'')


TOOLS = ['select', 'arrow', 'line', 'rect', 'ellipse', 'freehand', 'highlight', 'text', 'emoji',
         'counter', 'step', 'blur', 'spotlight', 'crop']


def document(n):
    annotations = []
    for i, tool in enumerate(TOOLS[:n]):
        annotations.append({
            'id': '%08X-0000-4000-8000-%012X' % (i, i), 'tool': tool, 'p1': [1.0 * i, 2.0], 'p2': [30.5, 40.0],
            'points': [[1.0, 2.0], [3.0, 4.0]] if tool == 'freehand' else [], 'text': 'Ünïcode ✓' if tool == 'text' else '',
            'number': i + 1, 'color': {'r': 1.0, 'g': 0.2, 'b': 0.1, 'a': 1.0}, 'brandGradient': False,
            'blurStyle': 'gaussian', 'lineWidth': 4.0, 'fontSize': 28.0, 'textStyle': 'filled', 'opacity': 0.5,
            'shadow': True})
    return {'version': 1, 'app': 'Framelux', 'savedAt': datetime.datetime(2026, 1, 2, 3, 4, 5),
            'imagePNG': tiny_png(), 'scale': 2.0, 'annotations': annotations, 'padding': 12.0,
            'cornerRadius': 4.0, 'background': 'ocean', 'nextCounter': 3, 'nextStep': 1,
            'sourceFileName': 'Shot.png', 'isWindowCapture': True, 'windowShadow': False,
            'backdropPNG': tiny_png()}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for n in (0, 3, len(TOOLS)):
        for fmt, name in ((plistlib.FMT_BINARY, 'bin'), (plistlib.FMT_XML, 'xml')):
            with open(os.path.join(out, 'doc-%d.%s' % (n, name)), 'wb') as f:
                f.write(plistlib.dumps(document(n), fmt=fmt, sort_keys=False))
    shared = document(0)
    shared['annotations'] = ['x' * 56000] * 3000
    with open(os.path.join(out, 'shared-string.bin'), 'wb') as f:
        f.write(plistlib.dumps(shared, fmt=plistlib.FMT_BINARY, sort_keys=False))
    nested = plistlib.dumps({'x': []}, fmt=plistlib.FMT_XML)
    levels = 4000
    with open(os.path.join(out, 'nested.xml'), 'wb') as f:
        f.write(nested.replace(b'<array/>', b'<array>' * levels + b'</array>' * levels))


if __name__ == '__main__':
    main()
