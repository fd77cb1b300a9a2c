#!/usr/bin/env python3
"""Writes seed timeline sidecars for the sidecar fuzzer into the folder
given, as another writer (Python's json) makes them: empty, small and full
documents, optional members present and absent, nulls and unknown keys."""
import base64
import json
import os
import sys


def full(n):
    return {
        'version': 2,
        'clicks': [{'time': i * 0.5, 'x': 0.1 * i, 'y': -0.25} for i in range(n)],
        'clicksTracked': True,
        'cursor': [{'time': i / 60, 'x': 0.3, 'y': 1.5, 'shape': i % 3} for i in range(n * 4)],
        'cursorShapes': [{'png': base64.b64encode(bytes(range(k * 7))).decode(), 'width': 16.0, 'height': 24,
                          'hotX': 1.5, 'hotY': 0} for k in range(3)],
        'studio': True,
        'areaWidth': 1280.5,
        'areaHeight': 720,
        'captions': [{'id': '6F1C2A9E-0B7D-4C3E-9A51-D2E8F07B4C%02X' % i, 'start': i, 'end': i + 0.75,
                      'text': 'line %d \u00fcn\u00efc\u00f8de \u2713 "q"' % i} for i in range(n)],
        'captionsLanguage': 'en-US',
        'microphone': False,
        'webcam': {'placements': [{'time': i, 'x': 0.7, 'y': 0.6, 'size': 0.2} for i in range(n)], 'mirrored': True},
    }


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    docs = {
        'empty': {},
        'fresh': {k: v for k, v in full(0).items() if k not in ('captionsLanguage', 'microphone', 'webcam')},
        'small': full(2),
        'larger': full(12),
        'nulls': {'version': None, 'captions': None, 'webcam': None, 'clicksTracked': None},
        'unknown': dict(full(1), future={'a': [1, 2, {'b': None}]}, clicks=[{'time': 1, 'x': 2, 'y': 3, 'z': 4}]),
        'version1': {'version': 1, 'clicks': [], 'cursor': [{'time': 0, 'x': 0, 'y': 0, 'shape': 5.0}]},
    }
    for name, doc in docs.items():
        with open(os.path.join(out, name + '.json'), 'w', encoding='utf-8') as f:
            json.dump(doc, f, separators=(',', ':'), ensure_ascii=False)


if __name__ == '__main__':
    main()
