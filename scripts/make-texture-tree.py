#!/usr/bin/env python3
"""Writes a tree of PNG textures for measuring `zib pack`: COUNT images in folders of 20,
sides from 128 to 1024, smooth shapes with grain (compressible as real textures are).

Usage: scripts/make-texture-tree.py FOLDER [COUNT]
"""
import os
import struct
import sys
import zlib

import numpy as np


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def png(pixels):
    height, width, _ = pixels.shape
    rows = np.concatenate([np.zeros((height, 1), np.uint8), pixels.reshape(height, -1)], axis=1)
    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows.tobytes(), 6)) + chunk(b'IEND', b''))


def texture(rng, side):
    y, x = np.mgrid[0:side, 0:side] / side
    channels = []
    for _ in range(3):
        fx, fy, phase = rng.uniform(1, 12), rng.uniform(1, 12), rng.uniform(0, 6.3)
        wave = np.sin(2 * np.pi * (fx * x + fy * y) + phase) * 90 + 128
        channels.append(wave + rng.normal(0, 12, (side, side)))
    channels.append(np.full((side, side), 255.0))
    return np.clip(np.stack(channels, axis=2), 0, 255).astype(np.uint8)


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    rng = np.random.default_rng(7)
    for n in range(count):
        side = int(rng.choice([128, 256, 256, 512, 512, 1024]))
        path = os.path.join(folder, 'set%02d' % (n // 20), 'tex%03d.png' % n)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as out:
            out.write(png(texture(rng, side)))


main()
