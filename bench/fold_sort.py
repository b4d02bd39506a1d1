#!/usr/bin/env python3
"""Turns a Windows-1252 word list into a valid dictionary for vaqbuild:
folds case as the tool does, drops words longer than 31 bytes, sorts in
unsigned byte order and removes duplicates.

usage: fold_sort.py INPUT OUTPUT
"""
import sys

FOLD = bytes(
    b + 0x20 if 0x41 <= b <= 0x5A or 0xC0 <= b <= 0xD6 or 0xD8 <= b <= 0xDE
    else b + 0x10 if b in (0x8A, 0x8C, 0x8E)
    else 0xFF if b == 0x9F
    else b
    for b in range(256))


def main():
    src, dst = sys.argv[1], sys.argv[2]
    words = set()
    with open(src, "rb") as f:
        for line in f:
            parts = line.split(None, 1)
            if parts and len(parts[0]) <= 31:
                words.add(parts[0].translate(FOLD))
    with open(dst, "wb") as f:
        f.write(b"".join(w + b"\n" for w in sorted(words)))


if __name__ == "__main__":
    main()
