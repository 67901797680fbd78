#!/usr/bin/env python3
"""Which rows of a page's list carry text, in a picture of the page.

    pngrows.py FILE X0 X1 Y0 HEIGHT WANT

The list is a column of rows in the pages' design space (855 x 480, its
640 x 480 screen from x 107, scaled to the picture): X0..X1 across, the first
row from Y0, each HEIGHT high, as many rows as WANT has characters. A pixel is
text when it is far lighter than the pages' dark blues and the focus marker's
orange (white or the light blue of labels: its channels sum past 3 * 0x90); a
row carries text when at least 10 of its pixels are. WANT gives each row as
"x" (carries text) or "." (none). Prints the rows' text pixels; exits 0 when
every row is as WANT says, 1 when one is not, 2 for a file it cannot read.
"""
import os
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngshare import read_png  # noqa: E402

LEAST = 10


def main(argv):
    if len(argv) != 7 or not argv[6] or set(argv[6]) - set("x."):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path = argv[1]
    x0, x1, y0, height = (int(v) for v in argv[2:6])
    want = argv[6]
    try:
        width, tall, channels, rows = read_png(path)
    except (OSError, ValueError, zlib.error) as e:
        print(f"pngrows: {path}: {e}", file=sys.stderr)
        return 2
    xa = max(0, (x0 - 107) * width // 640)
    xb = min(width, (x1 - 107) * width // 640)
    counts = []
    for i in range(len(want)):
        ya = (y0 + height * i) * tall // 480
        yb = min(tall, (y0 + height * (i + 1)) * tall // 480)
        n = 0
        for y in range(ya, yb):
            line = rows[y]
            for x in range(xa, xb):
                at = x * channels
                n += line[at] + line[at + 1] + line[at + 2] > 3 * 0x90
        counts.append(n)
    seen = "".join("x" if n >= LEAST else "." for n in counts)
    print(f"{path}: rows {seen} (text pixels {' '.join(str(n) for n in counts)}), wanted {want}")
    return 0 if seen == want else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
