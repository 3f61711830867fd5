#!/usr/bin/env python3
"""Draws the glyphs of the main window's control bar buttons as PNG files.

The program puts each glyph on a button face of its own in the up, down and
disabled states; where the desktop's icon theme has a fitting icon, that icon
is used instead. Run from this folder to write the pictures again:

    python3 make_pictures.py

Only the standard library is used: shapes are drawn at four times the size
and averaged down, which smooths their edges.
"""

import math
import struct
import zlib

SIZE = 20
SCALE = 4

RED = (200, 30, 30)
DARK = (40, 40, 40)
GREEN = (30, 140, 50)
BLUE = (40, 90, 180)


def inside_circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_ring(cx, cy, r, width):
    return lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def inside_polygon(points):
    def test(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                hit = not hit
        return hit

    return test


def draw(shapes):
    """shapes: (test, colour) pairs in drawing order, coordinates in glyph pixels."""
    rows = []
    n = SCALE * SCALE
    for py in range(SIZE):
        row = bytearray([0])  # filter type of the PNG row
        for px in range(SIZE):
            r = g = b = a = 0
            for sy in range(SCALE):
                for sx in range(SCALE):
                    x = px + (sx + 0.5) / SCALE
                    y = py + (sy + 0.5) / SCALE
                    for test, colour in reversed(shapes):
                        if test(x, y):
                            r += colour[0]
                            g += colour[1]
                            b += colour[2]
                            a += 255
                            break
            if a:
                covered = a // 255
                row += bytes((r // covered, g // covered, b // covered, a // n))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def write_png(path, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(b"".join(rows), 9)))
        f.write(chunk(b"IEND", b""))


def arrow(x0, cx, y_mid, half):
    return inside_polygon([(x0, y_mid - half), (cx, y_mid), (x0, y_mid + half)])


GLYPHS = {
    # A take with video: the record dot in a camera's frame.
    "record-video": [
        (inside_rect(2, 5, 14, 15), DARK),
        (inside_polygon([(14, 8), (18.5, 5.5), (18.5, 14.5), (14, 12)]), DARK),
        (inside_circle(8, 10, 3.6), RED),
    ],
    # A sound-only take: the record dot with a microphone.
    "record-audio": [
        (inside_circle(6.5, 10, 4.5), RED),
        (inside_rect(12.5, 3, 16.5, 11), DARK),
        (inside_circle(14.5, 3.5, 2), DARK),
        (inside_circle(14.5, 10.5, 2), DARK),
        (lambda x, y: y >= 10.5 and inside_ring(14.5, 10.5, 4, 1.2)(x, y), DARK),
        (inside_rect(13.9, 14, 15.1, 17.5), DARK),
        (inside_rect(11.5, 17, 17.5, 18), DARK),
    ],
    "stop": [(inside_rect(5, 5, 15, 15), DARK)],
    "play": [(inside_polygon([(6, 4), (16, 10), (6, 16)]), GREEN)],
    # The screen with the record dot.
    "record-screen": [
        (inside_rect(2, 3, 18, 14), DARK),
        (inside_rect(3.5, 4.5, 16.5, 12.5), (230, 236, 245)),
        (inside_circle(10, 8.5, 2.8), RED),
        (inside_rect(8.5, 14, 11.5, 16), DARK),
        (inside_rect(5.5, 16, 14.5, 17.5), DARK),
    ],
    "next": [
        (arrow(3, 10.5, 10, 6), BLUE),
        (arrow(10, 17.5, 10, 6), BLUE),
    ],
}


def main():
    for name, shapes in GLYPHS.items():
        write_png(f"{name}.png", draw(shapes))


if __name__ == "__main__":
    main()
