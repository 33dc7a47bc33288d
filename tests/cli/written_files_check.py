"""Files other programs write come through `rastero pixelate` by name with an empty rectangle as
they went in, byte for byte; and from standard input (the decoded path) with the pixels an
independent reading of them gives: Pillow's, or at 16 bits (where Pillow refuses most
masks) a plain reading of the masks here, each channel scaled as v x 255 / (2^n - 1), within 8
(the tool writes 5-6-5 and keeps five bits of a 5-bit channel as v x 8). Pillow's files are made
here; ImageMagick's, netpbm's and ffmpeg's are committed (tests/data/written/make-fixtures.sh made
them from source.png and source-alpha.png).

usage: written_files_check.py RASTERO DATA_DIR WORK_DIR
"""

import os
import struct
import subprocess
import sys

from PIL import Image

# Committed files made from source-alpha.png; the rest come from source.png.
FROM_ALPHA = {"im-alpha.bmp", "im-argb4444.bmp", "im-argb1555.bmp", "ffmpeg-bgra.bmp"}


def pixels(path, mode):
    with Image.open(path) as image:
        image.load()
        return list(image.convert(mode).getdata())


def read16(path):
    """An independent reading of a bottom-up 16-bit file with a 40-byte or larger header."""
    data = open(path, "rb").read()
    offset, size, width, height, _, bits, compression = struct.unpack_from("<IIiiHHI", data, 10)
    masks = [0x7C00, 0x03E0, 0x001F]
    if compression == 3:
        masks = list(struct.unpack_from("<III", data, 54))

    def channel(word, mask):
        if mask == 0:
            return 0
        shift = (mask & -mask).bit_length() - 1
        top = mask >> shift
        return ((word & mask) >> shift) * 255 // top

    stride = (width * 16 + 31) // 32 * 4
    out = []
    for row in range(height - 1, -1, -1):
        for x in range(width):
            word = struct.unpack_from("<H", data, offset + row * stride + 2 * x)[0]
            out.append(tuple(channel(word, m) for m in masks))
    return out


def written(path):
    """The header facts of a file the tool wrote, and its fourth bytes at 32 bits, top row first."""
    data = open(path, "rb").read()
    offset, size, width, height, _, bits, compression = struct.unpack_from("<IIiiHHI", data, 10)
    alpha = None
    if bits == 32:
        rows = [data[offset + 4 * width * r: offset + 4 * width * (r + 1)] for r in range(height)]
        alpha = [row[4 * x + 3] for row in reversed(rows) for x in range(width)]
    return size, height, bits, compression, alpha


def run_length(path):
    head = open(path, "rb").read(34)
    return struct.unpack_from("<I", head, 14)[0] != 12 and struct.unpack_from("<I", head, 30)[0] in (1, 2)


def main():
    tool, data, work = sys.argv[1:4]
    source = os.path.join(data, "source.png")
    source_alpha = os.path.join(data, "source-alpha.png")
    inputs = [(os.path.join(data, n), n in FROM_ALPHA) for n in sorted(os.listdir(data)) if n.endswith(".bmp")]

    # Pillow's own BMP files: 8-bit palette, 24 bits, 32 bits with alpha.
    with Image.open(source) as image:
        image.convert("P", palette=Image.ADAPTIVE, colors=256).save(os.path.join(work, "pillow-p.bmp"))
        image.convert("RGB").save(os.path.join(work, "pillow-rgb.bmp"))
    with Image.open(source_alpha) as image:
        image.save(os.path.join(work, "pillow-rgba.bmp"))
    inputs += [(os.path.join(work, "pillow-p.bmp"), False), (os.path.join(work, "pillow-rgb.bmp"), False),
               (os.path.join(work, "pillow-rgba.bmp"), True)]

    want_rgba = pixels(source_alpha, "RGBA")
    failures = []
    passed = 0
    for path, has_alpha in inputs:
        name = os.path.basename(path)
        out = os.path.join(work, "written-out.bmp")
        result = subprocess.run([tool, "pixelate", "--allow-unpainted", path, out, "0", "0", "0", "0"], capture_output=True, timeout=60)
        if result.returncode != 0 or open(out, "rb").read() != open(path, "rb").read():
            failures.append(f"{name}: status {result.returncode}, or the output is not the input")
            continue
        with open(path, "rb") as stdin:
            result = subprocess.run([tool, "pixelate", "--allow-unpainted", "-", out, "0", "0", "0", "0"], stdin=stdin,
                                    capture_output=True, timeout=60)
        # Plain rows from standard input are kept as a file's are; run-length codes are written whole.
        if result.returncode != 0 or (not run_length(path) and open(out, "rb").read() != open(path, "rb").read()):
            failures.append(f"{name}: from standard input, status {result.returncode}, or the output is not the input")
            continue
        # The picture as the tool reads it, written anew.
        with open(path, "rb") as stdin:
            result = subprocess.run([tool, "pixelate", "--allow-unpainted", "--rewrite", "-", out, "0", "0", "0", "0"],
                                    stdin=stdin, capture_output=True, timeout=60)
        if result.returncode != 0:
            failures.append(f"{name}: status {result.returncode}: {result.stderr.strip()}")
            continue
        size, height, bits, compression, alpha = written(out)
        if size != 40 or height <= 0 or compression not in (0, 3):
            failures.append(f"{name}: written with header {size}, height {height}, compression {compression}")
            continue
        with open(path, "rb") as f:
            head = f.read(32)
        in_bits = struct.unpack_from("<H", head, 24 if struct.unpack_from("<I", head, 14)[0] == 12 else 28)[0]
        tolerance = 8 if in_bits == 16 else 0
        reference = read16(path) if in_bits == 16 else pixels(path, "RGB")
        have = pixels(out, "RGB")
        bad = []
        for i, (h, w) in enumerate(zip(have, reference)):
            if max(abs(a - b) for a, b in zip(h, w)) > tolerance:
                bad.append(i)
        if len(have) != len(reference) or bad:
            i = bad[0] if bad else 0
            failures.append(f"{name}: {len(bad)} pixels differ, first {i}: have {have[i]}, want {reference[i]}")
            continue
        if has_alpha and alpha is not None and [a for a in alpha] != [w[3] for w in want_rgba]:
            failures.append(f"{name}: the alpha bytes differ")
            continue
        passed += 1

    for message in failures:
        print("FAIL", message)
    print(f"{passed} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
