#!/usr/bin/env python3
"""The share of a picture's pixels near a colour, inside a rectangle.

    pngshare.py FILE X0 Y0 X1 Y1 RRGGBB MIN

X0..X1 and Y0..Y1 are fractions of the picture's width and height; a pixel
counts when each of its channels lies within 24 of the colour's. Exits 0 when
the share reaches MIN (a fraction), 1 when it does not, 2 for a file it cannot
read (8-bit RGB or RGBA, not interlaced, is what the game writes).
"""
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at = 8
    width = height = None
    channels = 0
    packed = b""
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length:
            raise ValueError("chunk runs past the file")
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                raise ValueError("only 8-bit RGB or RGBA, not interlaced")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            packed += body
        elif kind == b"IEND":
            break
        at += 12 + length
    if not width or not height:
        raise ValueError("no header")
    raw = zlib.decompress(packed)
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise ValueError("pixel data of the wrong size")
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[x] = (line[x] + pred) & 0xFF
            elif kind != 0:
                raise ValueError("unknown filter")
        rows.append(line)
        previous = line
    return width, height, channels, rows


def main(argv):
    if len(argv) != 8:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path = argv[1]
    x0, y0, x1, y1 = (float(v) for v in argv[2:6])
    colour = int(argv[6], 16)
    want = ((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF)
    least = float(argv[7])
    try:
        width, height, channels, rows = read_png(path)
    except (OSError, ValueError, zlib.error) as e:
        print(f"pngshare: {path}: {e}", file=sys.stderr)
        return 2
    xa, xb = int(x0 * width), max(int(x0 * width) + 1, int(x1 * width))
    ya, yb = int(y0 * height), max(int(y0 * height) + 1, int(y1 * height))
    near = total = 0
    for y in range(ya, min(yb, height)):
        line = rows[y]
        for x in range(xa, min(xb, width)):
            p = line[x * channels:x * channels + 3]
            total += 1
            if all(abs(p[i] - want[i]) <= 24 for i in range(3)):
                near += 1
    share = near / total if total else 0.0
    print(f"{path}: {share:.3f} of {total} pixels near #{argv[6]}")
    return 0 if share >= least else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
