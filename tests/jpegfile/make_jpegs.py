#!/usr/bin/env python3
"""Makes the JPEG files the jpegfile tests read, with Pillow, into the folder given.

    make_jpegs.py FOLDER

A picture of noise and edges (so every block has AC coefficients) at each sampling, baseline and
progressive, arithmetic-coded (through cjpeg), in CMYK; files with every kind of metadata segment, Exif in both byte orders; and hostile
files: cut short, a size beyond the limits, thousands of scans.
"""
import io
import os
import random
import struct
import subprocess
import sys
import tempfile

from PIL import Image

WIDTH, HEIGHT = 61, 45  # not a multiple of any MCU, so the edge MCUs are partial


def picture(mode):
    rng = random.Random(7)
    image = Image.new("RGB", (WIDTH, HEIGHT))
    image.putdata([((x * 9 + rng.randrange(60)) % 256, (y * 11 + rng.randrange(60)) % 256, (x * y + rng.randrange(90)) % 256)
                   for y in range(HEIGHT) for x in range(WIDTH)])
    return image.convert(mode)


def encoded(image, **options):
    out = io.BytesIO()
    image.save(out, "JPEG", quality=85, **options)
    return out.getvalue()


def cjpeg(image, *options):
    """The picture through libjpeg-turbo's cjpeg, for what Pillow cannot ask for (arithmetic coding)."""
    with tempfile.TemporaryDirectory() as folder:
        ppm = os.path.join(folder, "in.ppm")
        image.save(ppm)
        return subprocess.run(["cjpeg", "-quality", "85", *options, ppm], check=True, capture_output=True).stdout


def segment(code, payload):
    return bytes([0xFF, code]) + struct.pack(">H", len(payload) + 2) + payload


def tiff(order, orientation, with_gps, thumbnail):
    """An Exif TIFF: IFD0 with the orientation (and a GPS pointer), a GPS IFD, and IFD1 pointing at a thumbnail."""
    e = "<" if order == "II" else ">"
    entries0 = [(0x0112, 3, 1, struct.pack(e + "HH", orientation, 0))]
    ifd0_size = 2 + 12 * (len(entries0) + (1 if with_gps else 0)) + 4
    gps_at = 8 + ifd0_size
    gps_ifd = struct.pack(e + "H", 1) + struct.pack(e + "HHI", 0x0002, 2, 16) + struct.pack(e + "I", 0) if with_gps else b""
    # A GPS latitude tag whose value is a marker string, so its survival is easy to spot.
    gps_value = b"SECRET-GPS-SPOT\0" if with_gps else b""
    if with_gps:
        gps_ifd = struct.pack(e + "H", 1) + struct.pack(e + "HHII", 0x0002, 2, 16, gps_at + 18) + struct.pack(e + "I", 0)
        entries0.append((0x8825, 4, 1, struct.pack(e + "I", gps_at)))
    ifd1_at = gps_at + len(gps_ifd) + len(gps_value)
    thumb_at = ifd1_at + 2 + 12 * 2 + 4
    ifd0 = struct.pack(e + "H", len(entries0))
    for tag, kind, count, value in sorted(entries0):
        ifd0 += struct.pack(e + "HHI", tag, kind, count) + value
    ifd0 += struct.pack(e + "I", ifd1_at if thumbnail else 0)
    ifd1 = struct.pack(e + "H", 2) + struct.pack(e + "HHII", 0x0201, 4, 1, thumb_at) + \
        struct.pack(e + "HHII", 0x0202, 4, 1, len(thumbnail)) + struct.pack(e + "I", 0)
    body = order.encode() + struct.pack(e + "HI", 42, 8) + ifd0 + gps_ifd + gps_value
    if thumbnail:
        body += ifd1 + thumbnail
    return b"Exif\0\0" + body


def with_segments(jpeg, segments):
    return jpeg[:2] + b"".join(segments) + jpeg[2:]


def metadata_file(order):
    # The thumbnail carries a marker string in a comment, so any copy of it is easy to find.
    thumbnail = with_segments(encoded(picture("RGB").resize((8, 6))), [segment(0xFE, b"SECRET-THUMBNAIL")])
    xmp = b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta>creator</x:xmpmeta>"
    photoshop = b"Photoshop 3.0\0" + b"8BIM\x04\x04\0\0\0\0\0\x04IPTC"
    icc = bytes(range(256)) * 300  # 76800 bytes: two ICC_PROFILE chunks
    base = encoded(picture("RGB"), icc_profile=icc)
    return with_segments(base, [segment(0xE1, tiff(order, 6, True, thumbnail)), segment(0xE1, xmp),
                                segment(0xFE, b"a comment"), segment(0xED, photoshop)])


def first_scan(jpeg):
    """The file cut into its head (up to the first SOS), its first scan (SOS and data) and the rest."""
    at = 2
    while jpeg[at + 1] != 0xDA:
        at += 2 + struct.unpack(">H", jpeg[at + 2:at + 4])[0]
    end = at + 2 + struct.unpack(">H", jpeg[at + 2:at + 4])[0]
    while not (jpeg[end] == 0xFF and jpeg[end + 1] not in (0x00, *range(0xD0, 0xD8))):
        end += 1
    return jpeg[:at], jpeg[at:end], jpeg[end:]


def with_size(jpeg, width, height):
    at = jpeg.index(b"\xff\xc0")
    return jpeg[:at + 5] + struct.pack(">HH", height, width) + jpeg[at + 9:]


def main(folder):
    files = {}
    for mode, name in (("RGB", "rgb"), ("L", "grey")):
        image = picture(mode)
        for sampling, label in ((0, "444"), (1, "422"), (2, "420")) if mode == "RGB" else ((None, ""),):
            options = {} if sampling is None else {"subsampling": sampling}
            files[f"{name}{label}-baseline.jpg"] = encoded(image, **options)
            files[f"{name}{label}-progressive.jpg"] = encoded(image, progressive=True, **options)
    files["rgb420-arithmetic.jpg"] = cjpeg(picture("RGB"), "-arithmetic", "-sample", "2x2", "-restart", "1")
    files["rgb422-arithmetic-progressive.jpg"] = cjpeg(picture("RGB"), "-arithmetic", "-progressive", "-sample", "2x1")
    files["cmyk-baseline.jpg"] = encoded(picture("CMYK"))
    files["metadata-II.jpg"] = metadata_file("II")
    files["metadata-MM.jpg"] = metadata_file("MM")
    baseline = files["rgb420-baseline.jpg"]
    files["truncated.jpg"] = baseline[:len(baseline) * 2 // 3]
    files["header-only.jpg"] = baseline[:baseline.index(b"\xff\xda")]
    files["huge.jpg"] = with_size(baseline, 60000, 60000)
    # The DC scan again and again: libjpeg warns of each repeat and reads on.
    head, scan, rest = first_scan(files["rgb420-progressive.jpg"])
    files["many-scans.jpg"] = head + scan * 2000 + rest
    files["not-jpeg.jpg"] = b"\xff\xd8\xff\xe0 this is no JPEG file at all"
    for name, data in files.items():
        with open(f"{folder}/{name}", "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
