"""The tool reads what other programs read: every file of the BMP suite's g/ folder and every q/
file that Pillow reads goes through `rastero pixelate` from standard input (the decoded path) with
an empty rectangle and must come out with Pillow's pixels (within 7 a channel at 16 bits, where
Pillow replicates bits); with a rectangle, with the blocks the module paints on the same picture
stored as a 24-bit file it accepts. Those written files are uncompressed, bottom-up, with a 40-byte
header, at the depth the variant maps to. Read by name, every file but an RLE24 one comes out as
it went in when nothing is painted. b/ files give a clear refusal (status 1 and a message) or a picture,
never a crash.

usage: wide_suite_check.py RASTERO SUITE_DIR WORK_DIR
"""

import os
import struct
import subprocess
import sys

from PIL import Image

# Where the suite's own reference rendering stands in for Pillow: files Pillow cannot read, and
# run-length files, since the Pillow of Debian 12 (9.4) misplaces the pixels after an RLE4
# absolute run of odd length and fills the pixels an RLE8 file leaves unwritten with a colour of
# its own. The "-0" renderings fill them with palette entry 0, as the tool does.
REFERENCE_RENDERINGS = {
    "g/rgb32bf.bmp": "rgb24.png",
    "g/pal4rle.bmp": "pal4.png",
    # An OS/2 2.x header of 16 bytes, read by its true size; Pillow cannot read it.
    "q/pal8os2v2-16.bmp": "pal8.png",
    "q/pal4rlecut.bmp": "pal4rlecut-0.png",
    "q/pal4rletrns.bmp": "pal4rletrns-0.png",
    "q/pal8rlecut.bmp": "pal8rlecut-0.png",
    "q/pal8rletrns.bmp": "pal8rletrns-0.png",
}

# Depth written for each (bit count, compression) the tool converts; others keep their depth.
def written_depth(bits, storage):
    if storage in ("rle8",):
        return 8
    if storage == "rle4" or bits == 2:
        return 4
    if bits == 64:
        return 32
    return bits


# 16-bit files with narrow masks that Pillow cannot read: the tool's pixels must lie within 8 of
# the suite's reference rendering wherever that is opaque (the narrow channels scaled to the full
# range, wider ones keeping their top five bits, then written at 5-6-5).
NARROW_MASK_RENDERINGS = {
    "q/rgb16-231.bmp": "rgb16-231.png",
    "q/rgb16-3103.bmp": "rgb16-3103.png",
    "q/rgba16-1924.bmp": "rgba16-1924.png",
    "q/rgba16-4444.bmp": "rgba16-4444.png",
}


def header_facts(path):
    data = open(path, "rb").read(70)
    size = struct.unpack_from("<I", data, 14)[0]
    if size == 12:
        bits = struct.unpack_from("<H", data, 24)[0]
        compression = 0
    else:
        bits = struct.unpack_from("<H", data, 28)[0]
        compression = struct.unpack_from("<I", data, 30)[0]
    storage = "plain"
    if compression == 1:
        storage = "rle8"
    elif compression == 2:
        storage = "rle4"
    elif compression == 4 and 16 <= size <= 64 and size not in (40, 52, 56):
        storage = "rle24"
    return size, bits, storage


def pillow_pixels(path):
    with Image.open(path) as image:
        image.load()
        alpha = image.mode in ("RGBA", "LA") or (image.mode == "P" and "transparency" in image.info)
        return image.size, list(image.convert("RGB").getdata()), (list(image.convert("RGBA").getdata()) if alpha else None)


def our_alpha(path):
    """The fourth bytes of a 32-bit file as written (bottom-up, 40-byte header), top row first."""
    data = open(path, "rb").read()
    offset, _, width, height, _, bits = struct.unpack_from("<IIiiHH", data, 10)
    if bits != 32:
        return None
    rows = [data[offset + 4 * width * r: offset + 4 * width * (r + 1)] for r in range(height)]
    return [row[4 * x + 3] for row in reversed(rows) for x in range(width)]


def run(tool, *args):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=120)


def run_from_stdin(tool, source, *args):
    """Pixelate with INPUT - fed from `source`."""
    with open(source, "rb") as stdin:
        return subprocess.run([tool, "pixelate", "--allow-unpainted", "-", *args], stdin=stdin, capture_output=True, timeout=120)


def decoded(tool, source, out):
    """The picture as the tool reads it, written anew (--rewrite)."""
    return run_from_stdin(tool, source, out, "--rewrite", "0", "0", "0", "0")


def is_top_down(path):
    data = open(path, "rb").read(26)
    return struct.unpack_from("<I", data, 14)[0] != 12 and struct.unpack_from("<i", data, 22)[0] < 0


def is_rle24(path):
    """OS/2 RLE24 codes, which are written again as plain rows (RLE8 and RLE4 codes are kept)."""
    data = open(path, "rb").read(34)
    return struct.unpack_from("<I", data, 14)[0] >= 40 and struct.unpack_from("<HI", data, 28) == (24, 4)


def main():
    tool, suite, work = sys.argv[1:4]
    failures = []
    checked = 0

    def fail(message):
        failures.append(message)

    names = sorted("g/" + n for n in os.listdir(os.path.join(suite, "g")) if n.endswith(".bmp"))
    names += sorted("q/" + n for n in os.listdir(os.path.join(suite, "q")) if n.endswith(".bmp"))
    for name in names:
        source = os.path.join(suite, name)
        reference = os.path.join(suite, "html", REFERENCE_RENDERINGS[name]) if name in REFERENCE_RENDERINGS else source
        try:
            size, want, want_alpha = pillow_pixels(reference)
        except Exception:
            if name.startswith("g/"):
                fail(f"{name}: no independent reading")
            continue
        out = os.path.join(work, "wide-out.bmp")
        kept = run(tool, "pixelate", "--allow-unpainted", source, out, "0", "0", "0", "0")
        if kept.returncode != 0:
            fail(f"{name}: status {kept.returncode}: {kept.stderr.strip()}")
            continue
        if not is_rle24(source) and open(out, "rb").read() != open(source, "rb").read():
            fail(f"{name}: nothing painted, yet the output is not the input")
        in_size, in_bits, storage = header_facts(source)
        # Plain bottom-up rows from standard input are kept as a file's are.
        piped = run_from_stdin(tool, source, out, "0", "0", "0", "0")
        if piped.returncode != 0:
            fail(f"{name}: from standard input, status {piped.returncode}: {piped.stderr.strip()}")
            continue
        if storage == "plain" and not is_top_down(source) and open(out, "rb").read() != open(source, "rb").read():
            fail(f"{name}: nothing painted from standard input, yet the output is not the input")
        result = decoded(tool, source, out)
        if result.returncode != 0:
            fail(f"{name}: status {result.returncode}: {result.stderr.strip()}")
            continue
        head = open(out, "rb").read(54)
        out_size, out_width, out_height, _, out_bits, out_compression = struct.unpack_from("<IiiHHI", head, 14)
        if out_size != 40 or out_height <= 0 or out_compression not in (0, 3) or (out_compression == 3) != (out_bits == 16):
            fail(f"{name}: written with header {out_size}, height {out_height}, compression {out_compression}")
        if out_bits != written_depth(in_bits, storage):
            fail(f"{name}: written at {out_bits} bits, want {written_depth(in_bits, storage)}")
        have_size, have, _ = pillow_pixels(out)
        if have_size != size:
            fail(f"{name}: size {have_size}, want {size}")
            continue
        tolerance = 7 if in_bits == 16 else 0
        bad = [i for i, (h, w) in enumerate(zip(have, want)) if max(abs(a - b) for a, b in zip(h, w)) > tolerance]
        if bad:
            i = bad[0]
            fail(f"{name}: {len(bad)} pixels differ, first ({i % size[0]}, {i // size[0]}): have {have[i]}, want {want[i]}")
            continue
        if want_alpha is not None and out_bits == 32:
            alpha = our_alpha(out)
            wrong = [i for i, a in enumerate(alpha) if a != want_alpha[i][3]]
            if wrong:
                fail(f"{name}: {len(wrong)} alpha bytes differ from Pillow's")
                continue
        # A rectangle paints what the module paints on the same picture in a file it accepts.
        plain = os.path.join(work, "wide-plain.bmp")
        with Image.open(reference) as image:
            image.convert("RGB").save(plain)
        rect = ("5", "7", "100", "50")
        mosaic = os.path.join(work, "wide-mosaic.bmp")
        module_mosaic = os.path.join(work, "wide-module-mosaic.bmp")
        mosaic_decoded = os.path.join(work, "wide-mosaic-decoded.bmp")
        first = run_from_stdin(tool, source, mosaic, *rect)
        second = run(tool, "pixelate", plain, module_mosaic, *rect)
        third = decoded(tool, mosaic, mosaic_decoded)
        if first.returncode != 0 or second.returncode != 0 or third.returncode != 0:
            fail(f"{name}: mosaic status {first.returncode}, {second.returncode}, {third.returncode}")
            continue
        _, have, _ = pillow_pixels(mosaic_decoded)
        _, want, _ = pillow_pixels(module_mosaic)
        bad = [i for i, (h, w) in enumerate(zip(have, want)) if max(abs(a - b) for a, b in zip(h, w)) > tolerance]
        if bad:
            fail(f"{name}: mosaic differs in {len(bad)} pixels")
            continue
        checked += 1

    for name, rendering in NARROW_MASK_RENDERINGS.items():
        out = os.path.join(work, "wide-narrow.bmp")
        result = decoded(tool, os.path.join(suite, name), out)
        if result.returncode != 0:
            fail(f"{name}: status {result.returncode}: {result.stderr.strip()}")
            continue
        with Image.open(os.path.join(suite, "html", rendering)) as image:
            want = list(image.convert("RGBA").getdata())
        _, have, _ = pillow_pixels(out)
        worst = max(max(abs(a - b) for a, b in zip(h, w[:3])) for h, w in zip(have, want) if w[3] == 255)
        if worst > 8:
            fail(f"{name}: up to {worst} from the suite's reference rendering")
            continue
        checked += 1

    for entry in sorted(os.listdir(os.path.join(suite, "b"))):
        if not entry.endswith(".bmp"):
            continue
        name = "b/" + entry
        result = run(tool, "pixelate", os.path.join(suite, name), os.path.join(work, "wide-bad.bmp"), "0", "0", "30", "30")
        if result.returncode == 0:
            checked += 1
        elif result.returncode == 1 and "cannot load" in result.stderr:
            checked += 1
        else:
            fail(f"{name}: status {result.returncode}: {result.stderr.strip()}")

    for message in failures:
        print("FAIL", message)
    print(f"{checked} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
