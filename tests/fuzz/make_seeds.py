#!/usr/bin/env python3
"""Writes the seed corpus of the agent wire fuzzer into the folder given:
ordinary traffic and the inputs that once hurt (deep nesting, a request
right before the end, long lines without a line feed). The first byte of
each seed is how many bytes each read takes (0: all at once)."""
import os
import sys

ping = b'{"jsonrpc":"2.0","id":1,"method":"ping"}'
seeds = {
    "ping": b"\x00" + ping + b"\n",
    "ping-by-bytes": b"\x01" + ping + b"\n" + ping,
    "crlf-and-blanks": b"\x07" + ping + b"\r\n \t\r\n\n" + ping + b"\n",
    "batch": b"\x00" + b'[{"jsonrpc":"2.0","id":1,"method":"ping"},{"id":"b","method":"tools/list"}]\n',
    "call": b"\x10" + b'{"jsonrpc":"2.0","id":"x/y","method":"tools/call","params":{"name":"echo","arguments":{"a":"\\u00e9/","n":[1,2.5,-3e7,null,true]}}}\n',
    "deep-id": b"\x00" + b'{"jsonrpc":"2.0","method":"ping","id":' + b"[" * 100000 + b"]" * 100000 + b"}\n",
    "deep-arguments": b"\x00" + b'{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"x","arguments":{"a":' + b"{\"a\":" * 5000 + b"1" + b"}" * 5000 + b"}}}\n",
    "at-the-limit": b"\x00" + b'{"id":' + b"[" * 127 + b"]" * 127 + b"}\n" + b'{"id":' + b"[" * 128 + b"]" * 128 + b"}\n",
    "unclosed": b"\x00" + b"[" * 5000 + b"\n",
    "brackets-in-text": b"\x00" + b'{"a":"' + b"[" * 500 + b'\\"]"}\n',
    "no-final-line-feed": b"\x00" + ping + b"\n" + ping,
    "long-line": b"\xff" + b'{"pad":"' + b"p" * 200000 + b'"}',
    "invalid-utf8": b"\x00" + b'{"id":"\xff\xfe","method":"ping"}\n',
    "after-a-nul": b"\x00" + b'{"id":1} \x00' + b"[" * 200 + b"\n",
    "scalars": b"\x00" + b'42\n"text"\nnull\n1e999\n{"id":1} x\n',
}
folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
