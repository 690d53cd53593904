#!/usr/bin/python3
"""Draws the product icon: an amber plectrum crossed by six strings, on a
transparent 128 x 128 canvas. Writes an 8-bit RGBA, non-interlaced PNG.

    lutmora/data/draw_product_icon.py lutmora/data/product_icon.png
"""
import math
import struct
import sys
import zlib

SIZE = 128
SAMPLES = 4  # per axis, for smooth edges


def convex_hull(points):
    points = sorted(set(points))

    def half(seq):
        hull = []
        for p in seq:
            while len(hull) >= 2:
                (ax, ay), (bx, by) = hull[-2], hull[-1]
                if (bx - ax) * (p[1] - ay) - (by - ay) * (p[0] - ax) > 0:
                    break
                hull.pop()
            hull.append(p)
        return hull

    lower, upper = half(points), half(reversed(points))
    return lower[:-1] + upper[:-1]


def circle(cx, cy, r, steps=90):
    return [(cx + r * math.cos(2 * math.pi * i / steps),
             cy + r * math.sin(2 * math.pi * i / steps)) for i in range(steps)]


# The plectrum: the hull of two broad shoulders and a narrow tip.
PICK = convex_hull(circle(38, 40, 26) + circle(90, 40, 26) + circle(64, 112, 8))


def inside(polygon, x, y):
    result = False
    j = len(polygon) - 1
    for i in range(len(polygon)):
        (xi, yi), (xj, yj) = polygon[i], polygon[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


STRINGS = [29 + 14 * k for k in range(6)]  # x of each string, lowest first
FRET_Y = 58


def colour_at(x, y):
    """The colour of a point inside the plectrum."""
    for k, sx in enumerate(STRINGS):
        width = 1.6 - 0.18 * k  # lower strings are thicker
        if abs(x - sx) < width / 2 + 0.5:
            return (246, 238, 222)
    if abs(y - FRET_Y) < 1.5:
        return (120, 62, 24)
    # Amber, lighter toward the upper left.
    shade = max(0.0, min(1.0, (x + y) / (2 * SIZE)))
    return (int(247 - 40 * shade), int(170 - 55 * shade), int(52 - 20 * shade))


def pixels():
    rows = []
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    if inside(PICK, x, y):
                        cr, cg, cb = colour_at(x, y)
                        r, g, b, covered = r + cr, g + cg, b + cb, covered + 1
            if covered:
                row += bytes((r // covered, g // covered, b // covered,
                              255 * covered // (SAMPLES * SAMPLES)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(rows):
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(png(pixels()))
