#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as one .ico file of PNG images.

    make_icon.py OUTPUT.ico

The artwork: a rounded tile with a deep blue gradient, a white "Z" across it and an amber
dot for the one file that carries everything. Shapes are signed-distance functions, so every
size is drawn from the same geometry with smooth edges. Only the standard library is used, and
the output is the same bytes on every run.
"""
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)


def rounded_square(x, y, half, radius):
    """Signed distance to a square of half-width `half` centred at 0, corners rounded."""
    qx = abs(x) - half + radius
    qy = abs(y) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def convex_polygon(x, y, points):
    """Signed distance (exact inside, close enough outside) to a convex, clockwise polygon."""
    distance = -math.inf
    for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
        ex, ey = bx - ax, by - ay
        length = math.hypot(ex, ey)
        distance = max(distance, ((x - ax) * ey - (y - ay) * ex) / length)
    return distance


# The "Z" in unit coordinates (-1 .. 1, y downwards): two bars and the diagonal between them.
TOP_BAR = [(-0.55, -0.58), (0.55, -0.58), (0.55, -0.36), (-0.55, -0.36)]
BOTTOM_BAR = [(-0.55, 0.36), (0.55, 0.36), (0.55, 0.58), (-0.55, 0.58)]
DIAGONAL = [(0.25, -0.36), (0.55, -0.36), (-0.25, 0.36), (-0.55, 0.36)]
DOT_CENTRE = (0.56, 0.56)
DOT_RADIUS = 0.2


def coverage(distance, pixel):
    """Fraction of a pixel covered by a shape, from its signed distance in unit coordinates."""
    return min(max(0.5 - distance / pixel, 0.0), 1.0)


def over(dst, src, alpha):
    return tuple(d + (s - d) * alpha for d, s in zip(dst, src))


def pixel_colour(x, y, pixel):
    tile = coverage(rounded_square(x, y, 0.94, 0.3), pixel)
    if tile == 0.0:
        return (0, 0, 0, 0)
    shade = (y + 1.0) / 2.0
    colour = (0.11 + 0.05 * shade, 0.36 - 0.16 * shade, 0.78 - 0.30 * shade)
    glyph = max(coverage(convex_polygon(x, y, shape), pixel) for shape in (TOP_BAR, BOTTOM_BAR, DIAGONAL))
    colour = over(colour, (1.0, 1.0, 1.0), glyph)
    dot = coverage(math.hypot(x - DOT_CENTRE[0], y - DOT_CENTRE[1]) - DOT_RADIUS, pixel)
    colour = over(colour, (1.0, 0.72, 0.16), dot)
    return tuple(round(c * 255) for c in colour) + (round(tile * 255),)


def draw(size):
    pixel = 2.0 / size
    rows = []
    for row in range(size):
        y = -1.0 + (row + 0.5) * pixel
        line = bytearray([0])  # PNG filter type: none
        for column in range(size):
            line += bytes(pixel_colour(-1.0 + (column + 0.5) * pixel, y, pixel))
        rows.append(bytes(line))
    return b"".join(rows)


def png(size, rgba_rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rgba_rows, 9))
            + chunk(b"IEND", b""))


def ico(images):
    """An icon file whose images are PNGs, 32 bits per pixel; 256 is written as 0."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, image in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    return directory + data


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.ico")
    images = [(size, png(size, draw(size))) for size in SIZES]
    with open(sys.argv[1], "wb") as output:
        output.write(ico(images))


if __name__ == "__main__":
    main()
