#!/usr/bin/env python3
"""Draws the status pictures icon0.png ... icon6.png (16 by 16) and the
application icon chirpa.png (48 by 48) into this folder.

Only the standard library is used: shapes are tested per sub-pixel (4 by 4
per pixel, for smooth edges) and the PNG is written with zlib and struct.
Run it again after changing a shape and commit the pictures with it.
"""

import math
import os
import struct
import zlib

SUPERSAMPLE = 4

WHITE = (255, 255, 255, 255)
LIGHT_GREY = (216, 216, 216, 255)
CLEAR = (0, 0, 0, 0)

GREEN = (46, 170, 64, 255)
BLUE = (52, 104, 206, 255)
DULL_RED = (176, 64, 56, 255)
BROWN = (136, 92, 52, 255)
SIGN_RED = (214, 34, 34, 255)
DARK = (40, 40, 40, 255)


def darker(colour, factor=0.55):
    r, g, b, a = colour
    return (int(r * factor), int(g * factor), int(b * factor), a)


# Shapes are functions of a point in picture units (0 to 16 across).

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, outer, inner):
    return lambda x, y: inner * inner < (x - cx) ** 2 + (y - cy) ** 2 <= outer * outer


def rect(left, top, right, bottom):
    return lambda x, y: left <= x <= right and top <= y <= bottom


def rounded_rect(left, top, right, bottom, radius):
    def inside(x, y):
        if not (left <= x <= right and top <= y <= bottom):
            return False
        nx = min(max(x, left + radius), right - radius)
        ny = min(max(y, top + radius), bottom - radius)
        return (x - nx) ** 2 + (y - ny) ** 2 <= radius * radius
    return inside


def segment(x0, y0, x1, y1, width):
    """A stroke from one point to another with round ends."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    half = width / 2

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half * half
    return inside


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def person(cx, top, colour, grow=0.0):
    """A head and rounded shoulders; grow widens it for the outline."""
    head = circle(cx, top + 2.4, 2.3 + grow)
    shoulders = both(
        lambda x, y: ((x - cx) / (4.0 + grow)) ** 2 + ((y - (top + 9.5)) / (4.4 + grow)) ** 2 <= 1,
        lambda x, y: y <= top + 11.5 + grow)
    return [(lambda x, y: head(x, y) or shoulders(x, y), colour)]


def outlined_person(cx, top, colour):
    return person(cx, top, darker(colour), grow=0.75) + person(cx, top, colour)


def two_people(front, back):
    # The back figure stands up and to the right of the front one.
    return outlined_person(10.6, 0.9, back) + outlined_person(5.8, 3.6, front)


def clock(cx=4.9, cy=11.0, r=4.4):
    return [
        (circle(cx, cy, r), darker(SIGN_RED, 0.7)),
        (circle(cx, cy, r - 0.5), SIGN_RED),
        (circle(cx, cy, r - 1.3), WHITE),
        (segment(cx, cy, cx, cy - 2.5, 1.1), DARK),
        (segment(cx, cy, cx + 2.0, cy, 1.1), DARK),
    ]


def no_entry(cx=4.9, cy=11.0, r=4.4):
    return [
        (circle(cx, cy, r), darker(SIGN_RED, 0.7)),
        (circle(cx, cy, r - 0.5), SIGN_RED),
        (rect(cx - 2.6, cy - 0.85, cx + 2.6, cy + 0.85), WHITE),
    ]


def prohibition():
    c, r = 8.0, 7.0
    bar_end = (r - 1.0) / math.sqrt(2)
    return [
        (ring(c, c, r, r - 2.0), SIGN_RED),
        (both(circle(c, c, r - 1.0),
              segment(c - bar_end, c - bar_end, c + bar_end, c + bar_end, 2.0)), SIGN_RED),
    ]


def keyboard():
    body = (1.0, 4.5, 15.0, 12.5)
    layers = [
        (rounded_rect(*body, 1.2), (96, 96, 96, 255)),
        (rounded_rect(body[0] + 0.7, body[1] + 0.7, body[2] - 0.7, body[3] - 0.7, 0.8),
         (128, 128, 128, 255)),
    ]
    key = (236, 236, 236, 255)
    for row, (start, count) in enumerate([(2.3, 5), (2.9, 5)]):
        top = 6.0 + row * 2.1
        for column in range(count):
            left = start + column * 2.2
            layers.append((rect(left, top, left + 1.4, top + 1.3), key))
    layers.append((rect(4.5, 10.2, 11.5, 11.3), key))  # the space bar
    return layers


def speech_bubble():
    return [
        (rounded_rect(0.6, 0.6, 8.4, 5.6, 1.8), darker(WHITE, 0.55)),
        (rounded_rect(1.1, 1.1, 7.9, 5.1, 1.4), WHITE),
        (segment(2.4, 5.0, 1.6, 7.0, 0.9), darker(WHITE, 0.55)),
    ] + [(circle(2.9 + i * 2.1, 3.1, 0.6), DARK) for i in range(3)]


PICTURES = {
    "icon0.png": (16, WHITE, two_people(DULL_RED, BROWN)),
    "icon1.png": (16, WHITE, two_people(GREEN, BLUE)),
    "icon2.png": (16, WHITE, two_people(GREEN, BLUE) + clock()),
    "icon3.png": (16, WHITE, two_people(GREEN, BLUE) + no_entry()),
    "icon4.png": (16, WHITE, prohibition()),
    "icon5.png": (16, LIGHT_GREY, two_people(GREEN, BLUE)),
    "icon6.png": (16, LIGHT_GREY, keyboard()),
    "chirpa.png": (48, CLEAR, two_people(GREEN, BLUE) + speech_bubble()),
}


def render(size, background, layers):
    scale = 16.0 / size
    step = 1.0 / SUPERSAMPLE
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            # Average premultiplied colour over the sub-pixels.
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = (px + (sx + 0.5) * step) * scale
                    y = (py + (sy + 0.5) * step) * scale
                    colour = background
                    for inside, layer_colour in layers:
                        if inside(x, y):
                            colour = layer_colour
                    alpha = colour[3] / 255.0
                    total[0] += colour[0] * alpha
                    total[1] += colour[1] * alpha
                    total[2] += colour[2] * alpha
                    total[3] += alpha
            samples = SUPERSAMPLE * SUPERSAMPLE
            alpha = total[3] / samples
            if alpha > 0:
                pixel = [round(total[i] / total[3]) for i in range(3)]
            else:
                pixel = [0, 0, 0]
            row += bytes(pixel + [round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    for name, (size, background, layers) in PICTURES.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(png(size, render(size, background, layers)))


if __name__ == "__main__":
    main()
