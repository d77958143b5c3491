#!/usr/bin/env python3
"""Draws the wizard's pictures: header and watermark bitmaps (256 and 16 colours) and the animation
of the install page (an uncompressed 8-bit AVI, which the Animate control plays).
Run from this folder; the files it writes are kept in the repository."""
import math
import struct

# ---- a small palette canvas -------------------------------------------------------------------------

class Canvas:
    def __init__(self, width, height, colour=0):
        self.w, self.h = width, height
        self.px = [[colour] * width for _ in range(height)]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.h, y1)):
            row = self.px[y]
            for x in range(max(0, x0), min(self.w, x1)):
                row[x] = colour

    def frame(self, x0, y0, x1, y1, colour):
        self.rect(x0, y0, x1, y0 + 1, colour)
        self.rect(x0, y1 - 1, x1, y1, colour)
        self.rect(x0, y0, x0 + 1, y1, colour)
        self.rect(x1 - 1, y0, x1, y1, colour)

    def disc(self, cx, cy, r, colour):
        for y in range(int(cy - r), int(cy + r) + 1):
            for x in range(int(cx - r), int(cx + r) + 1):
                if 0 <= x < self.w and 0 <= y < self.h and (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.px[y][x] = colour


def bmp(canvas, palette, bits):
    """A Windows bitmap file (bottom-up rows, each padded to 4 bytes)."""
    per_byte = 8 // bits
    stride = ((canvas.w * bits + 31) // 32) * 4
    data = bytearray()
    for y in range(canvas.h - 1, -1, -1):
        row = bytearray(stride)
        for x, c in enumerate(canvas.px[y]):
            if bits == 8:
                row[x] = c
            else:
                shift = (per_byte - 1 - x % per_byte) * bits
                row[x // per_byte] |= c << shift
        data += row
    colours = 1 << bits
    pal = bytearray()
    for i in range(colours):
        r, g, b = palette[i] if i < len(palette) else (0, 0, 0)
        pal += bytes((b, g, r, 0))
    header = struct.pack('<IiiHHIIiiII', 40, canvas.w, canvas.h, 1, bits, 0, len(data), 2835, 2835, colours, 0)
    offset = 14 + len(header) + len(pal)
    return struct.pack('<2sIHHI', b'BM', offset + len(data), 0, 0, offset) + header + pal + data


# ---- 256-colour pictures: a teal ramp plus a few fixed colours ---------------------------------------

RAMP = 200  # indices 0..199: from deep blue-green to light teal
def ramp_colour(t):
    a, b = (0, 64, 96), (96, 192, 192)
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))

PAL256 = [ramp_colour(i / (RAMP - 1)) for i in range(RAMP)]
WHITE, LIGHT, MID, DARK, YELLOW, BROWN, BLACK, GREEN = range(RAMP, RAMP + 8)
PAL256 += [(255, 255, 255), (224, 224, 224), (160, 160, 160), (80, 80, 80), (248, 208, 64), (176, 128, 32),
           (0, 0, 0), (64, 200, 96)]

def tape(c, x, y, scale, body, label):
    """A backup tape cartridge seen from the front."""
    w, h = 14 * scale, 9 * scale
    c.rect(x, y, x + w, y + h, body)
    c.frame(x, y, x + w, y + h, DARK)
    c.rect(x + 2 * scale, y + 2 * scale, x + w - 2 * scale, y + 5 * scale, label)
    c.disc(x + 4 * scale, y + 7 * scale, scale, DARK)
    c.disc(x + w - 4 * scale, y + 7 * scale, scale, DARK)

def watermark():
    c = Canvas(164, 314)
    for y in range(c.h):
        c.rect(0, y, c.w, y + 1, int((RAMP - 1) * (1 - y / (c.h - 1))))
    # A stack of tapes and a server, the suite's business.
    c.rect(38, 150, 126, 262, LIGHT)
    c.frame(38, 150, 126, 262, DARK)
    for i in range(5):
        c.rect(46, 160 + i * 14, 118, 170 + i * 14, MID)
        c.disc(110, 165 + i * 14, 2, GREEN)
    c.rect(30, 262, 134, 268, DARK)
    for i, (x, y) in enumerate(((34, 96), (62, 70), (90, 96))):
        tape(c, x, y, 3, BLACK if i == 1 else DARK, WHITE)
    return c

def header():
    c = Canvas(49, 49, WHITE)
    c.disc(24, 24, 22, RAMP // 2)
    c.disc(24, 24, 19, RAMP - 1)
    tape(c, 10, 16, 2, DARK, WHITE)
    # an arrow: the update
    c.rect(30, 30, 44, 34, YELLOW)
    for i in range(6):
        c.rect(40 + i // 2, 26 + i, 41 + i // 2, 38 - i, YELLOW)
    return c

# ---- 16-colour versions: the standard VGA palette -------------------------------------------------

VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
       (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
       (0, 255, 255), (255, 255, 255)]

def to16(canvas):
    """Nearest VGA colour of each pixel."""
    out = Canvas(canvas.w, canvas.h)
    cache = {}
    for y in range(canvas.h):
        for x in range(canvas.w):
            i = canvas.px[y][x]
            if i not in cache:
                r, g, b = PAL256[i]
                cache[i] = min(range(16), key=lambda k: (VGA[k][0] - r) ** 2 + (VGA[k][1] - g) ** 2 + (VGA[k][2] - b) ** 2)
            out.px[y][x] = cache[i]
    return out

# ---- the animation: a sheet flies from a folder into a computer ------------------------------------

def animation_frames(count=16, w=240, h=48):
    BACK = 0  # index 0 is the page colour: the control shows it transparent
    frames = []
    for f in range(count):
        c = Canvas(w, h, BACK)
        # folder on the left
        c.rect(8, 14, 22, 18, BROWN)
        c.rect(8, 17, 48, 42, YELLOW)
        c.frame(8, 17, 48, 42, BROWN)
        # computer on the right
        c.rect(186, 8, 228, 36, LIGHT)
        c.frame(186, 8, 228, 36, DARK)
        c.rect(190, 12, 224, 32, RAMP + 20 if f % 2 else RAMP + 21)
        c.rect(200, 36, 214, 40, MID)
        c.rect(192, 40, 222, 44, LIGHT)
        c.frame(192, 40, 222, 44, DARK)
        # the sheet, on an arc
        t = f / (count - 1)
        x = int(36 + (176 - 36) * t)
        y = int(26 - 20 * math.sin(math.pi * t))
        c.rect(x, y, x + 14, y + 18, WHITE)
        c.frame(x, y, x + 14, y + 18, DARK)
        for line in range(4):
            c.rect(x + 3, y + 4 + line * 3, x + 11, y + 5 + line * 3, MID)
        frames.append(c)
    return frames

def avi(frames, fps=10):
    w, h = frames[0].w, frames[0].h
    stride = ((w * 8 + 31) // 32) * 4
    size = stride * h
    pal = list(PAL256)
    pal[0] = (240, 240, 240)
    pal += [(0, 0, 0)] * (256 - len(pal))
    pal[RAMP + 20], pal[RAMP + 21] = (0, 96, 128), (0, 128, 160)

    def chunk(fourcc, data):
        pad = b'\0' if len(data) % 2 else b''
        return fourcc + struct.pack('<I', len(data)) + data + pad

    def lst(kind, data):
        return chunk(b'LIST', kind + data)

    avih = struct.pack('<14I', 1000000 // fps, size * fps, 0, 0x10, len(frames), 0, 1, size, w, h, 0, 0, 0, 0)
    strh = struct.pack('<4s4sIHHIIIIIIIIhhhh', b'vids', b'DIB ', 0, 0, 0, 0, 1, fps, 0, len(frames), size,
                       0xFFFFFFFF, 0, 0, 0, w, h)
    strf = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 8, 0, size, 0, 0, 256, 0)
    strf += b''.join(bytes((b, g, r, 0)) for r, g, b in pal)
    hdrl = lst(b'hdrl', chunk(b'avih', avih) + lst(b'strl', chunk(b'strh', strh) + chunk(b'strf', strf)))

    movi_data = bytearray()
    index = bytearray()
    for frame in frames:
        data = bytearray()
        for y in range(h - 1, -1, -1):
            row = bytearray(stride)
            row[:w] = bytes(frame.px[y])
            data += row
        index += struct.pack('<4sIII', b'00db', 0x10, 4 + len(movi_data), len(data))
        movi_data += chunk(b'00db', bytes(data))
    movi = lst(b'movi', bytes(movi_data))
    body = b'AVI ' + hdrl + movi + chunk(b'idx1', bytes(index))
    return b'RIFF' + struct.pack('<I', len(body)) + body


if __name__ == '__main__':
    wm, hd = watermark(), header()
    open('watermark256.bmp', 'wb').write(bmp(wm, PAL256, 8))   # 155
    open('header256.bmp', 'wb').write(bmp(hd, PAL256, 8))      # 134
    open('watermark16.bmp', 'wb').write(bmp(to16(wm), VGA, 4))  # 156
    open('header16.bmp', 'wb').write(bmp(to16(hd), VGA, 4))     # 130
    open('install.avi', 'wb').write(avi(animation_frames()))   # 149
