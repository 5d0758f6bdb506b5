#!/usr/bin/env python3
"""Draws the About window's title picture, AboutTitle.bmp: a rust banner with
four bars, shortest on top (a list sorted fastest first), and the rings of an
echo; white around it, which the window shows as transparent. 129 x 35, 24 bits,
uncompressed, bottom-up, 2834 pixels per metre: 13634 bytes.

    python3 ui/make-title-bmp.py ui/AboutTitle.bmp
"""
import math
import struct
import sys

W, H = 129, 35
WHITE = (255, 255, 255)
px = [[WHITE for _ in range(W)] for _ in range(H)]


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def put(x, y, c):
    if 0 <= x < W and 0 <= y < H:
        px[y][x] = c


# The banner: rows 2..26 with rounded corners, dark iron to rust, lit on top.
IRON, RUST = (70, 26, 14), (196, 98, 30)
top, bottom, left, right, r = 2, 26, 2, 126, 5
for y in range(top, bottom + 1):
    for x in range(left, right + 1):
        cx = min(max(x, left + r), right - r)
        cy = min(max(y, top + r), bottom - r)
        if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
            continue
        c = mix(IRON, RUST, (x - left) / (right - left))
        if y == top + 1:
            c = mix(c, (250, 210, 160), 0.5)
        elif y >= bottom - 1:
            c = mix(c, (30, 10, 5), 0.5)
        put(x, y, c)

# A shadow below the banner, one pixel right and down.
for x in range(left + 3, right + 2):
    put(x, bottom + 1, (150, 150, 150))
for y in range(top + 3, bottom + 1):
    put(right + 1, y, (150, 150, 150))

# Four bars, shortest first.
CREAM = (246, 226, 186)
for i, length in enumerate((22, 34, 47, 60)):
    y0 = 6 + i * 5
    for y in (y0, y0 + 1, y0 + 2):
        for x in range(9, 9 + length):
            put(x, y, CREAM if y < y0 + 2 else mix(CREAM, RUST, 0.45))

# An echo: a dot and three arcs opening to the right.
ox, oy = 92, 14
for dy in range(-2, 3):
    for dx in range(-2, 3):
        if dx * dx + dy * dy <= 4:
            put(ox + dx, oy + dy, CREAM)
for radius in (6, 11, 16):
    for step in range(0, 361):
        a = math.radians(-50 + step * 100 / 360)
        for thick in (0, 0.7):
            x, y = round(ox + (radius + thick) * math.cos(a)), round(oy + (radius + thick) * math.sin(a))
            if top + 2 <= y <= bottom - 2:  # inside the banner
                put(x, y, CREAM)

row = W * 3
pad = (4 - row % 4) % 4
image = b"".join(
    b"".join(bytes((c[2], c[1], c[0])) for c in px[y]) + b"\0" * pad for y in range(H - 1, -1, -1)
)
header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(image), 2834, 2834, 0, 0)
data = header + info + image
assert len(data) == 13634, len(data)
with open(sys.argv[1] if len(sys.argv) > 1 else "AboutTitle.bmp", "wb") as f:
    f.write(data)
