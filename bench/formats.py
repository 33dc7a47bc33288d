#!/usr/bin/python3
"""Times a region job on an 8000 x 6000 JPEG and PNG through the library's entry against the floors.

JPEG: against `jpegtran -copy all` of the same file (a lossless rewrite through the same coefficient
interface, the least any such job costs) and Pillow's decode, paint and save at quality 95 (what a
Python user would do); the mean absolute difference of the pixels outside the region, MCU-snapped,
for ours (must be 0) and Pillow's; peak memory. PNG: against Pillow's decode, paint and save; the
pixels outside the region (must be identical); peak memory (a streamed job's budget).
The commands take turns over the rounds (bench.interleaved). The inputs are made once with Pillow
from a photo-like picture: smooth light, shapes, textured noise and grain; the JPEG at quality 90,
4:2:0.

usage: formats.py REDACT_PROGRAM DATA_FOLDER [--rounds N]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402

WIDTH, HEIGHT = 8000, 6000
# Off the 16-pixel MCU grid on purpose: the JPEG job snaps it outward.
REGION = (1003, 2001, 3011, 3507)
CELL = 20
JPEG_LIMIT = 1.25
INPUTS = "photo 8000x6000 q90 4:2:0, 2"

PILLOW_RECIPE = r"""
import sys
from PIL import Image
src, dst, left, top, right, bottom, cell = sys.argv[1:8]
left, top, right, bottom, cell = map(int, (left, top, right, bottom, cell))
image = Image.open(src)
image.load()
box = (left, top, right, bottom)
region = image.crop(box)
small = region.resize((max(1, region.width // cell), max(1, region.height // cell)), Image.NEAREST)
image.paste(small.resize(region.size, Image.NEAREST), box)
if dst.endswith(".jpg"):
    image.save(dst, quality=95)
else:
    image.save(dst)
"""

MAKE_PICTURE = r"""
import sys
from PIL import Image, ImageDraw, ImageFilter
width, height = int(sys.argv[3]), int(sys.argv[4])
size = (width, height)
# Smooth light over the frame.
red = Image.linear_gradient("L").resize(size, Image.BICUBIC)
green = Image.radial_gradient("L").resize(size, Image.BICUBIC)
blue = Image.linear_gradient("L").rotate(90).resize(size, Image.BICUBIC)
picture = Image.merge("RGB", (red, green, blue))
# Objects with soft edges.
draw = ImageDraw.Draw(picture)
state = 12345
def draw_number(limit):
    global state
    state = (state * 1103515245 + 12345) % 2**31
    return state % limit
for _ in range(400):
    x, y = draw_number(width), draw_number(height)
    w, h = 40 + draw_number(900), 40 + draw_number(700)
    colour = (draw_number(256), draw_number(256), draw_number(256))
    (draw.ellipse if draw_number(1000) < 500 else draw.rectangle)((x, y, x + w, y + h), fill=colour)
picture = picture.filter(ImageFilter.GaussianBlur(3))
# Texture: noise at a quarter of the size, brought up smoothly; then a little grain at full size.
texture = Image.effect_noise((width // 4, height // 4), 60).resize(size, Image.BICUBIC)
picture = Image.blend(picture, Image.merge("RGB", (texture, texture, texture)), 0.25)
grain = Image.effect_noise(size, 12)
picture = Image.blend(picture, Image.merge("RGB", (grain, grain, grain)), 0.1)
picture.save(sys.argv[1], quality=90, subsampling=2)
picture.save(sys.argv[2])
"""

# The mean absolute difference of two pictures' samples outside a box, in Pillow's RGB.
MEAN_OUTSIDE = r"""
import sys
from PIL import Image, ImageChops, ImageStat
first, second = (Image.open(path).convert("RGB") for path in sys.argv[1:3])
left, top, right, bottom = map(int, sys.argv[3:7])
difference = ImageChops.difference(first, second)
total = sum(ImageStat.Stat(difference).sum)
inside = sum(ImageStat.Stat(difference.crop((left, top, right, bottom))).sum)
inside_count = (right - left) * (bottom - top)
outside_count = first.width * first.height - inside_count
print("%.6f %.6f" % ((total - inside) / (3 * outside_count), inside / (3 * inside_count)))
"""


def make_inputs(folder):
    marker = os.path.join(folder, ".complete")
    jpeg, png = os.path.join(folder, "photo.jpg"), os.path.join(folder, "photo.png")
    if open(marker).read().strip() != INPUTS if os.path.exists(marker) else True:
        os.makedirs(folder, exist_ok=True)
        subprocess.run([sys.executable, "-c", MAKE_PICTURE, jpeg, png, str(WIDTH), str(HEIGHT)], check=True)
        with open(marker, "w") as out:
            out.write(INPUTS + "\n")
    return jpeg, png


def painted_area(redact, source, out):
    """The stored pixels our job paints (the JPEG's region snapped to its MCUs)."""
    printed = subprocess.run([redact, source, out] + [str(v) for v in REGION] + [str(CELL)], check=True,
                             stdout=subprocess.PIPE).stdout.decode()
    return tuple(int(v) for v in re.findall(r"painted (-?\d+) (-?\d+) (-?\d+) (-?\d+)", printed)[0])


def mean_outside(first, second, area):
    """Mean absolute differences outside and inside the painted area (right and bottom inclusive)."""
    left, top, right, bottom = area
    printed = subprocess.run([sys.executable, "-c", MEAN_OUTSIDE, first, second, str(left), str(top), str(right + 1),
                              str(bottom + 1)], check=True, stdout=subprocess.PIPE).stdout.decode()
    return tuple(float(v) for v in printed.split())


def block_decoded(jpeg, scratch):
    """A JPEG decoded block by block (`djpeg -nosmooth`): smoothed chroma upsampling would blend the
    chroma of painted blocks into the pixels next to them, which no rewrite of the blocks changes."""
    out = os.path.join(scratch, os.path.basename(jpeg) + ".ppm")
    subprocess.run(["djpeg", "-nosmooth", "-outfile", out, jpeg], check=True)
    return out


def measure_jpeg(redact, source, scratch, rounds):
    ours, floor, pillow = (os.path.join(scratch, name) for name in ("ours.jpg", "jpegtran.jpg", "pillow.jpg"))
    area = painted_area(redact, source, ours)
    jobs = {
        "ours": [redact, source, ours] + [str(v) for v in REGION] + [str(CELL)],
        "jpegtran -copy all": ["jpegtran", "-copy", "all", "-outfile", floor, source],
        "Pillow q95": [sys.executable, "-c", PILLOW_RECIPE, source, pillow] + [str(v) for v in REGION] + [str(CELL)],
    }
    times = bench.interleaved(jobs, rounds)
    memory = {key: bench.peak_memory(command) for key, command in jobs.items()}
    decoded = block_decoded(source, scratch)
    differences = {key: mean_outside(decoded, block_decoded(path, scratch), area)
                   for key, path in (("ours", ours), ("Pillow q95", pillow))}
    return {"times": times, "memory": memory, "area": area, "differences": differences,
            "sizes": {key: os.path.getsize(path) for key, path in (("input", source), ("ours", ours),
                                                                   ("jpegtran -copy all", floor), ("Pillow q95", pillow))}}


def measure_png(redact, source, scratch, rounds):
    ours, pillow = os.path.join(scratch, "ours.png"), os.path.join(scratch, "pillow.png")
    area = painted_area(redact, source, ours)
    jobs = {
        "ours": [redact, source, ours] + [str(v) for v in REGION] + [str(CELL)],
        "Pillow": [sys.executable, "-c", PILLOW_RECIPE, source, pillow] + [str(v) for v in REGION] + [str(CELL)],
    }
    times = bench.interleaved(jobs, rounds)
    memory = {key: bench.peak_memory(command) for key, command in jobs.items()}
    differences = {"ours": mean_outside(source, ours, area), "Pillow": mean_outside(source, pillow, area)}
    return {"times": times, "memory": memory, "area": area, "differences": differences,
            "sizes": {key: os.path.getsize(path) for key, path in (("input", source), ("ours", ours),
                                                                   ("Pillow", pillow))}}


def table(title, results):
    lines = ["%s, region %s painted as %s (cell %d)" % (title, REGION, results["area"], CELL),
             "| job | median s | peak MiB | output MB | mean diff outside | mean diff inside |", "|---" * 6 + "|"]
    for key, seconds in results["times"].items():
        outside, inside = results["differences"].get(key, (float("nan"), float("nan")))
        lines.append("| %s | %.2f | %.1f | %.1f | %.4f | %.2f |" % (key, seconds, results["memory"][key] / 2**20,
                                                                  results["sizes"][key] / 1e6, outside, inside))
    return "\n".join(lines)


def checks(jpeg, png):
    t = jpeg["times"]
    ratio = t["ours"] / t["jpegtran -copy all"]
    ours_out, pillow_out = jpeg["differences"]["ours"][0], jpeg["differences"]["Pillow q95"][0]
    png_out = png["differences"]["ours"][0]
    png_peak = png["memory"]["ours"]
    return [
        ("JPEG %dx%d region: %.2f s = %.2f x jpegtran -copy all (%.2f s; target %.2f x); Pillow q95 %.2f s"
         % (WIDTH, HEIGHT, t["ours"], ratio, t["jpegtran -copy all"], JPEG_LIMIT, t["Pillow q95"]), ratio <= JPEG_LIMIT),
        ("JPEG %dx%d mean difference outside the snapped region: ours %.4f (target 0), Pillow q95 %.4f"
         % (WIDTH, HEIGHT, ours_out, pillow_out), ours_out == 0 and pillow_out > 0),
        ("PNG %dx%d region: pixels outside identical (mean difference %.4f); %.2f s = %.2f x Pillow"
         % (WIDTH, HEIGHT, png_out, png["times"]["ours"], png["times"]["ours"] / png["times"]["Pillow"]), png_out == 0),
        ("PNG %dx%d peak memory %.1f MiB (streamed, budget %.0f MiB)"
         % (WIDTH, HEIGHT, png_peak / 2**20, bench.STREAMED_MEMORY / 2**20), png_peak <= bench.STREAMED_MEMORY),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("redact")
    parser.add_argument("folder")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    redact, folder = os.path.abspath(args.redact), os.path.abspath(os.path.join(args.folder, "formats"))
    jpeg_input, png_input = make_inputs(folder)
    with tempfile.TemporaryDirectory(dir=bench.scratch_folder(folder)) as scratch:
        jpeg = measure_jpeg(redact, jpeg_input, scratch, args.rounds)
        print(table("JPEG %d x %d, quality 90, 4:2:0" % (WIDTH, HEIGHT), jpeg) + "\n", flush=True)
        png = measure_png(redact, png_input, scratch, args.rounds)
        print(table("PNG %d x %d, RGB 8 bits" % (WIDTH, HEIGHT), png) + "\n", flush=True)
    results = checks(jpeg, png)
    for text, ok in results:
        print("%s %s" % ("PASS" if ok else "FAIL", text))
    passed = all(ok for _, ok in results)
    print("\n%s: %d of %d targets met" % ("PASS" if passed else "FAIL", sum(ok for _, ok in results), len(results)))
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
