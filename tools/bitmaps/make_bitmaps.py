#!/usr/bin/env python3
"""Draws the toolbar button pictures and the status bar lamps as PNG files.

Run from anywhere: writes resources/bitmaps/<id>.png (small buttons command + 10000 at 20x20,
large buttons command at 22x22, lamps 20610..20617 at 15x15) and the program icon
resources/icons/tev-<n>.png at the sizes of the desktop's icon theme (the same picture as
resources/icons/tev.svg). Standard library only.
"""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "bitmaps")

# 5x7 glyphs, one string of 7 rows of 5 columns each.
FONT = {
    'A': "01110100011000111111100011000110001", 'B': "11110100011111010001100011000111110",
    'C': "01111100001000010000100001000001111", 'D': "11110100011000110001100011000111110",
    'E': "11111100001111010000100001000011111", 'F': "11111100001111010000100001000010000",
    'G': "01111100001000010111100011000101111", 'H': "10001100011111110001100011000110001",
    'I': "01110001000010000100001000010001110", 'K': "10001100101010011000101001001010001",
    'L': "10000100001000010000100001000011111", 'M': "10001110111010110001100011000110001",
    'N': "10001110011010110011100011000110001", 'O': "01110100011000110001100011000101110",
    'P': "11110100011000111110100001000010000", 'Q': "01110100011000110001101011001001101",
    'R': "11110100011000111110101001001010001", 'S': "01111100001000001110000010000111110",
    'T': "11111001000010000100001000010000100", 'U': "10001100011000110001100011000101110",
    'V': "10001100011000110001100010101000100", 'W': "10001100011000110101101011010101010",
    'X': "10001100010101000100010101000110001", 'Y': "10001100010101000100001000010000100",
    'Z': "11111000010001000100010001000011111", '1': "00100011000010000100001000010001110",
    '2': "01110100010000100010001000100011111", '?': "01110100010000100010001000000000100",
    '"': "01010010100000000000000000000000000", '>': "10000010000010000010001000100010000",
    '<': "00001000100010001000001000001000001", '-': "00000000000111000000000000000000000",
}

GROUP = {  # tile colours by button group
    10860: (0x2E, 0x7D, 0x32), 10820: (0x1F, 0x5F, 0xAF), 10830: (0x8A, 0x5A, 0x00),
    10840: (0x00, 0x7A, 0x7A), 10870: (0x6A, 0x3A, 0x9A), 10850: (0x55, 0x55, 0x55), 0: (0xA0, 0x20, 0x20),
}

# command, group, text (up to 2 characters) or a pictogram name
BUTTONS = [
    (8380, 10860, "HD"), (8381, 10860, "@connect"), (8382, 10860, "@disconnect"), (8200, 10860, "Q>"),
    (8451, 10860, "@answer"), (8452, 10860, "@noanswer"), (8475, 10860, "AL"), (8499, 10860, "BR"),
    (8210, 10820, "SB"), (8489, 10820, "@clearbuf"), (8395, 10820, "SC"), (8393, 10820, "EC"),
    (8390, 10820, "C-"), (8456, 10820, "@print"), (8457, 10820, "@noprint"),
    (8355, 10830, "@paste"), (8360, 10830, "P-"), (8365, 10830, "P>"), (8367, 10830, "P\""),
    (8352, 10830, "CW"), (8370, 10830, "EC"), (8375, 10830, "PC"),
    (8519, 10840, "@down"), (8518, 10840, "@up"), (8517, 10840, "ST"),
    (8125, 10870, "@run"), (8140, 10870, "@stop"), (8141, 10870, "ER"), (8470, 10870, "@record"),
    (8471, 10870, "@stoprec"), (8482, 10870, "PS"), (8484, 10870, "SS"), (8410, 10870, "CS"),
    (8479, 10870, "CH"), (8155, 10870, "ED"), (8215, 10870, "@shell"),
    (8235, 10850, "DV"), (8240, 10850, "TM"), (8255, 10850, "EM"), (8285, 10850, "LG"),
    (8250, 10850, "TR"), (8270, 10850, "PH"), (8442, 10850, "BF"), (8286, 10850, "AM"),
    (8280, 10850, "WC"), (8260, 10850, "PR"), (8430, 10850, "KM"), (8441, 10850, "XL"),
    (8425, 0, "@exit"),
]


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c if len(c) == 4 else (c[0], c[1], c[2], 255)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            x = round(x0 + (x1 - x0) * i / n)
            y = round(y0 + (y1 - y0) * i / n)
            for dx in range(width):
                for dy in range(width):
                    self.set(x + dx, y + dy, c)

    def text(self, s, c, cx, cy):
        w = len(s) * 6 - 1
        x = cx - w // 2
        y = cy - 3
        for ch in s:
            g = FONT.get(ch.upper())
            if g:
                for r in range(7):
                    for k in range(5):
                        if g[r * 5 + k] == '1':
                            self.set(x + k, y + r, c)
            x += 6

    def png(self, path):
        raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in self.px)
        def chunk(t, d):
            return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
        data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(data)


def shade(c, f):
    return tuple(max(0, min(255, int(v * f))) for v in c)


WHITE = (255, 255, 255)
RED = (0xD0, 0x20, 0x20)
GREEN = (0x20, 0xA0, 0x30)


def pictogram(cv, name, m):
    """Draws a named symbol inside the tile; m is the tile's centre."""
    s = cv.w
    a, b = 5, s - 6
    if name == "connect":
        cv.line(a, m, b - 2, m, WHITE, 2)
        cv.line(b - 5, m - 4, b - 1, m, WHITE, 2)
        cv.line(b - 5, m + 4, b - 1, m, WHITE, 2)
    elif name in ("disconnect", "exit"):
        cv.line(a, a, b, b, WHITE, 2)
        cv.line(a, b, b, a, WHITE, 2)
    elif name in ("answer", "noanswer"):
        cv.rect(a, m - 1, b, m + 2, WHITE)
        cv.rect(a, m - 4, a + 3, m + 2, WHITE)
        cv.rect(b - 3, m - 4, b, m + 2, WHITE)
        if name == "noanswer":
            cv.line(a, b, b, a, RED, 2)
    elif name == "clearbuf":
        for y in (a, a + 3, a + 6):
            cv.line(a, y, b, y, WHITE)
        cv.line(a, b, b, b - 5, RED, 2)
    elif name in ("print", "noprint"):
        cv.rect(a + 2, a, b - 2, a + 3, WHITE)
        cv.rect(a, a + 4, b, b - 3, WHITE)
        cv.rect(a + 2, b - 3, b - 2, b, WHITE)
        if name == "noprint":
            cv.line(a, b, b, a, RED, 2)
    elif name == "paste":
        cv.rect(a + 1, a, b - 1, b, WHITE)
        cv.rect(m - 2, a - 1, m + 2, a + 1, shade(GROUP[10830], 0.6))
        for y in (a + 4, a + 7, a + 10):
            cv.line(a + 3, y, b - 3, y, shade(GROUP[10830], 0.6))
    elif name in ("down", "up"):
        cv.rect(m - 1, a, m + 1, b, WHITE)
        tip = b if name == "down" else a
        d = -1 if name == "down" else 1
        for i in range(5):
            cv.line(m - 4 + i, tip + d * (4 - i), m + 4 - i, tip + d * (4 - i), WHITE)
        cv.set(m, tip, WHITE)
    elif name == "run":
        half = (b - a) // 2
        for i in range(b - a):
            h = half - i // 2
            cv.line(a + 1 + i, m - h, a + 1 + i, m + h, WHITE)
    elif name == "stop":
        cv.rect(a + 1, a + 1, b - 1, b - 1, WHITE)
    elif name == "record":
        r = (b - a) / 2
        for y in range(s):
            for x in range(s):
                if (x - m) ** 2 + (y - m) ** 2 <= r * r:
                    cv.set(x, y, (0xFF, 0x60, 0x60))
    elif name == "stoprec":
        cv.rect(a + 1, a + 1, b - 1, b - 1, (0xFF, 0x60, 0x60))
    elif name == "shell":
        cv.text(">", WHITE, m - 3, m)
        cv.line(m, b - 2, b, b - 2, WHITE)


def button(cmd, group, spec, size):
    cv = Canvas(size, size)
    base = GROUP[group]
    # tile with a lighter top and a dark outline, corners cut
    for y in range(1, size - 1):
        f = 1.25 - 0.45 * y / size
        cv.line(1, y, size - 2, y, shade(base, f))
    dark = shade(base, 0.5)
    cv.line(2, 0, size - 3, 0, dark)
    cv.line(2, size - 1, size - 3, size - 1, dark)
    cv.line(0, 2, 0, size - 3, dark)
    cv.line(size - 1, 2, size - 1, size - 3, dark)
    for x, y in ((1, 1), (size - 2, 1), (1, size - 2), (size - 2, size - 2)):
        cv.set(x, y, dark)
    m = size // 2
    if spec.startswith("@"):
        pictogram(cv, spec[1:], m)
    else:
        cv.text(spec, WHITE, m, m)
    return cv


LAMPS = [  # picture 0..7: off/on pairs of red, green, blue and pink
    (0x60, 0x10, 0x10), (0xFF, 0x20, 0x20), (0x10, 0x50, 0x10), (0x20, 0xE0, 0x30),
    (0x10, 0x20, 0x60), (0x30, 0x60, 0xFF), (0x60, 0x30, 0x50), (0xFF, 0x80, 0xD0),
]


def lamp(c):
    cv = Canvas(15, 15)
    for y in range(15):
        for x in range(15):
            d = ((x - 7) ** 2 + (y - 7) ** 2) ** 0.5
            if d <= 6.8:
                glow = 1.35 - 0.08 * (((x - 5) ** 2 + (y - 5) ** 2) ** 0.5)
                cv.set(x, y, shade(c, max(0.55, glow)) if d <= 6.0 else (0x30, 0x30, 0x30))
    return cv


ICON_SIZES = (16, 32, 48, 64, 128, 256)
ICONS = os.path.join(os.path.dirname(OUT), "icons")


def icon(n):
    """The program icon at n x n: a window with a title bar and a green prompt, drawn on a
    256-unit grid like the SVG."""
    cv = Canvas(n, n)
    u = n / 256.0

    def box(x0, y0, x1, y1, c, r=0):
        X0, Y0, X1, Y1, R = (int(round(v * u)) for v in (x0, y0, x1, y1, r))
        for y in range(Y0, Y1):
            for x in range(X0, X1):
                dx = max(X0 + R - x - 0.5, x + 0.5 - (X1 - R), 0)
                dy = max(Y0 + R - y - 0.5, y + 0.5 - (Y1 - R), 0)
                if R == 0 or dx * dx + dy * dy <= R * R:
                    cv.set(x, y, c)

    box(16, 28, 240, 228, (0x2B, 0x34, 0x40), 22)
    box(16, 28, 240, 66, (0x46, 0x61, 0x7D), 22)
    box(16, 48, 240, 66, (0x46, 0x61, 0x7D))
    box(36, 39, 52, 55, (0xE0, 0xB3, 0x41), 8)
    box(62, 39, 78, 55, (0x7F, 0xBF, 0x5A), 8)
    box(30, 78, 226, 214, (0x0B, 0x1A, 0x10), 8)
    w = max(1, int(round(14 * u)))
    green = (0x59, 0xE3, 0x7A)
    cv.line(int(50 * u), int(112 * u), int(82 * u), int(134 * u), green, w)
    cv.line(int(82 * u), int(134 * u), int(50 * u), int(156 * u), green, w)
    box(98, 150, 158, 164, green)
    box(170, 100, 208, 108, (0x2F, 0x7D, 0x45))
    box(150, 118, 208, 126, (0x2F, 0x7D, 0x45))
    return cv


def main():
    os.makedirs(OUT, exist_ok=True)
    os.makedirs(ICONS, exist_ok=True)
    for n in ICON_SIZES:
        icon(n).png(os.path.join(ICONS, "tev-%d.png" % n))
    assert len(BUTTONS) == 49
    for cmd, group, spec in BUTTONS:
        button(cmd, group, spec, 20).png(os.path.join(OUT, "%d.png" % (cmd + 10000)))
        button(cmd, group, spec, 22).png(os.path.join(OUT, "%d.png" % cmd))
    for i, c in enumerate(LAMPS):
        lamp(c).png(os.path.join(OUT, "%d.png" % (20610 + i)))


if __name__ == "__main__":
    main()
