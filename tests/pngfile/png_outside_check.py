"""Exits 0 when Pillow decodes INPUT and OUTPUT to the same pixels outside the painted areas.

    png_outside_check.py INPUT OUTPUT LEFT,TOP,RIGHT,BOTTOM...
"""
import sys

from PIL import Image


def main():
    before, after = Image.open(sys.argv[1]), Image.open(sys.argv[2])
    if before.size != after.size or before.mode != after.mode:
        print("size or mode differs:", before.size, before.mode, after.size, after.mode)
        return 1
    areas = [tuple(int(n) for n in a.split(",")) for a in sys.argv[3:]]
    width, height = before.size
    old, new = before.load(), after.load()
    for y in range(height):
        for x in range(width):
            painted = any(l <= x <= r and t <= y <= b for l, t, r, b in areas)
            if not painted and old[x, y] != new[x, y]:
                print("pixel", x, y, "differs:", old[x, y], new[x, y])
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
