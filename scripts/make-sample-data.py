#!/usr/bin/env python3
"""Writes the small sample textures under examples/data/: a few PNG and DDS files of our own
making, a few KiB each, for the demo and for trying the zib tool. Only the standard library.

usage: python3 scripts/make-sample-data.py [OUTPUT_DIR]
"""
import os
import struct
import sys
import zlib


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, width, height, color_type, rows):
    """rows: one bytes object per row, already in the color type's layout (8 bits)."""
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    ihdr = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(png_chunk(b"IHDR", ihdr))
        f.write(png_chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(png_chunk(b"IEND", b""))


DDSD_CAPS, DDSD_HEIGHT, DDSD_WIDTH, DDSD_PIXELFORMAT = 0x1, 0x2, 0x4, 0x1000
DDSD_MIPMAPCOUNT, DDSD_LINEARSIZE, DDSD_PITCH = 0x20000, 0x80000, 0x8
DDPF_ALPHAPIXELS, DDPF_FOURCC, DDPF_RGB = 0x1, 0x4, 0x40
DDSCAPS_COMPLEX, DDSCAPS_TEXTURE, DDSCAPS_MIPMAP = 0x8, 0x1000, 0x400000


def write_dds(path, width, height, levels, pixel_format, pitch_flag, first_pitch, dx10=None):
    """levels: bytes per mip level, level 0 first. pixel_format: the 32-byte DDS_PIXELFORMAT."""
    flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT | pitch_flag
    caps = DDSCAPS_TEXTURE | (DDSCAPS_COMPLEX | DDSCAPS_MIPMAP if len(levels) > 1 else 0)
    header = struct.pack("<7I", 124, flags, height, width, first_pitch, 0, len(levels))
    header += b"\x00" * 44 + pixel_format + struct.pack("<5I", caps, 0, 0, 0, 0)
    assert len(header) == 124
    with open(path, "wb") as f:
        f.write(b"DDS " + header)
        if dx10 is not None:
            f.write(struct.pack("<5I", *dx10))
        for level in levels:
            f.write(level)


def pixel_format(flags, four_cc=b"\x00\x00\x00\x00", bits=0, masks=(0, 0, 0, 0)):
    return struct.pack("<II4sI4I", 32, flags, four_cc, bits, *masks)


def halve_rgba(pixels, width, height):
    """A 2 x 2 box filter of an RGBA8 image with even sides."""
    out = bytearray()
    for y in range(height // 2):
        for x in range(width // 2):
            for c in range(4):
                total = sum(pixels[((2 * y + dy) * width + 2 * x + dx) * 4 + c]
                            for dy in (0, 1) for dx in (0, 1))
                out.append((total + 2) // 4)
    return bytes(out)


def checker_png(path):
    rows = []
    for y in range(64):
        row = bytearray()
        for x in range(64):
            dark = ((x // 8) + (y // 8)) % 2
            row += bytes((40, 60, 160, 255)) if dark else bytes((230, 200, 80, 128 + y * 2))
        rows.append(bytes(row))
    write_png(path, 64, 64, 6, rows)


def gradient_png(path):
    rows = [bytes(v for x in range(48) for v in (x * 5, y * 8, 255 - x * 5)) for y in range(32)]
    write_png(path, 48, 32, 2, rows)


def ring_png(path):
    rows = []
    for y in range(40):
        row = bytearray()
        for x in range(40):
            d2 = (x - 19.5) ** 2 + (y - 19.5) ** 2
            row.append(255 if 100 <= d2 <= 260 else 20)
        rows.append(bytes(row))
    write_png(path, 40, 40, 0, rows)


def bricks_dds(path):
    side = 32
    level = bytearray()
    for y in range(side):
        for x in range(side):
            shift = 4 if (y // 4) % 2 else 0
            mortar = y % 4 == 3 or (x + shift) % 8 == 7
            level += bytes((200, 200, 190, 255)) if mortar else bytes((150 + (x * y) % 40, 60, 40, 255))
    levels = [bytes(level)]
    while side > 1:
        levels.append(halve_rgba(levels[-1], side, side))
        side //= 2
    fmt = pixel_format(DDPF_RGB | DDPF_ALPHAPIXELS, bits=32,
                       masks=(0xFF, 0xFF00, 0xFF0000, 0xFF000000))
    write_dds(path, 32, 32, levels, fmt, DDSD_PITCH, 32 * 4)


def noise_bc1_dds(path):
    seed = 12345
    levels = []
    side = 64
    while side >= 1:
        blocks = max(1, (side + 3) // 4) ** 2
        data = bytearray()
        for _ in range(blocks * 8):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            data.append(seed >> 16 & 0xFF)
        levels.append(bytes(data))
        side //= 2
    write_dds(path, 64, 64, levels, pixel_format(DDPF_FOURCC, b"DXT1"), DDSD_LINEARSIZE,
              len(levels[0]))


def height_r8_dds(path):
    side = 32
    levels = []
    while side >= 1:
        levels.append(bytes((x * 8 + y * 3) & 0xFF for y in range(side) for x in range(side)))
        side //= 2
    r8_unorm, texture_2d = 61, 3
    write_dds(path, 32, 32, levels, pixel_format(DDPF_FOURCC, b"DX10"), DDSD_PITCH, 32,
              dx10=(r8_unorm, texture_2d, 0, 1, 0))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "examples", "data")
    os.makedirs(out, exist_ok=True)
    checker_png(os.path.join(out, "checker.png"))
    gradient_png(os.path.join(out, "gradient.png"))
    ring_png(os.path.join(out, "ring.png"))
    bricks_dds(os.path.join(out, "bricks.dds"))
    noise_bc1_dds(os.path.join(out, "noise.dds"))
    height_r8_dds(os.path.join(out, "height.dds"))


if __name__ == "__main__":
    main()
