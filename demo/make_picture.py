#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the sample distribution's picture, dist/DEMO.PNG (640 x 480).

Kept beside the picture so it can be made again; the build uses the PNG
that is committed.  Only the standard library is needed.
"""
import math
import struct
import sys
import zlib

W, H = 640, 480


def colour(x, y):
    # Sky: a vertical gradient from deep blue to light blue.
    t = y / H
    r, g, b = int(20 + 60 * t), int(40 + 120 * t), int(140 + 100 * t)
    # Sun.
    if (x - 500) ** 2 + (y - 110) ** 2 < 55 ** 2:
        return (255, 255, 85)
    # Two hills.
    if y > 330 + 40 * math.sin(x / 90.0):
        return (0, 170, 0) if y < 400 + 20 * math.cos(x / 60.0) else (85, 255, 85)
    # A floppy disk in the middle.
    if 220 <= x < 420 and 110 <= y < 310:
        if 260 <= x < 380 and 110 <= y < 170:
            return (170, 170, 170) if not (330 <= x < 360 and 120 <= y < 160) else (0, 0, 0)
        if 250 <= x < 390 and 210 <= y < 300:
            return (255, 255, 255) if (y - 210) % 20 != 0 else (0, 0, 170)
        return (85, 85, 85)
    return (r, g, b)


def png(path):
    rows = bytearray()
    for y in range(H):
        rows.append(0)
        for x in range(W):
            rows.extend(colour(x, y))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        f.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    png(sys.argv[1] if len(sys.argv) > 1 else "dist/DEMO.PNG")
