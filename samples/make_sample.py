#!/usr/bin/python3
"""Makes the project's sample picture, and the before/after picture of the README.

    make_sample.py photo OUT.bmp [ASTRONAUT.png]   the astronaut, 400 x 400, 24-bit, with a plate
    make_sample.py compare BEFORE AFTER OUT.png [LABEL]   the two side by side

The photograph is NASA's portrait of the astronaut Eileen Collins (NASA Great Images database,
https://flic.kr/p/r9qvLn), a work of the United States government and in the public domain. It is
taken from the data of scikit-image as Debian ships it (package python3-skimage,
skimage/data/astronaut.png, 512 x 512), scaled to 400 x 400. The licence plate held up on the
suit is drawn here: its characters are made up and belong to no vehicle. See SOURCE.md.

The same Pillow and the same astronaut.png give the same bytes. Needs Pillow (python3-pil); the
photograph needs python3-skimage only to make the sample again, never to build or test.
"""
import glob
import sys

from PIL import Image, ImageDraw, ImageFont

SIZE = 400
# The face and the plate, as the demo's boxes give them (WxH+X+Y).
FACE = (100, 100, 137, 55)
PLATE = (88, 44, 22, 338)
PLATE_TEXT = "RST 4821"


def font(size, bold=False):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    try:
        return ImageFont.truetype("/usr/share/fonts/truetype/dejavu/" + name, size)
    except OSError:
        return ImageFont.load_default()


def find_astronaut():
    found = sorted(glob.glob("/usr/lib/python3/dist-packages/skimage/data/astronaut.png"))
    if not found:
        sys.exit("astronaut.png not found: install python3-skimage, or give its path")
    return found[0]


def plate(draw):
    """A made-up licence plate, white with a dark border, held against the suit."""
    w, h, x, y = PLATE
    draw.rounded_rectangle((x, y, x + w - 1, y + h - 1), radius=5, fill=(236, 236, 228), outline=(30, 34, 60), width=2)
    for hole in (x + 10, x + w - 11):
        draw.ellipse((hole - 2, y + 5, hole + 2, y + 9), fill=(120, 120, 120))
    draw.text((x + w // 2, y + 10), "SAMPLE STATE", font=font(8, bold=True), fill=(160, 30, 40), anchor="mm")
    draw.text((x + w // 2, y + h // 2 + 7), PLATE_TEXT, font=font(15, bold=True), fill=(24, 30, 70), anchor="mm")


def photo(path, source=None):
    image = Image.open(source or find_astronaut()).convert("RGB")
    image = image.resize((SIZE, SIZE), Image.LANCZOS)
    plate(ImageDraw.Draw(image))
    image.save(path, format="BMP")


def compare(before, after, path, label_text="after: scripts/demo.sh"):
    left, right = Image.open(before).convert("RGB"), Image.open(after).convert("RGB")
    gap, label = 12, 22
    out = Image.new("RGB", (left.width + right.width + gap, max(left.height, right.height) + label), (255, 255, 255))
    out.paste(left, (0, label))
    out.paste(right, (left.width + gap, label))
    draw = ImageDraw.Draw(out)
    draw.text((4, 4), "before", font=font(13), fill=(40, 40, 40))
    draw.text((left.width + gap + 4, 4), label_text, font=font(13), fill=(40, 40, 40))
    out.save(path, format="PNG", optimize=True)


if __name__ == "__main__":
    if len(sys.argv) in (3, 4) and sys.argv[1] == "photo":
        photo(sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else None)
    elif len(sys.argv) in (5, 6) and sys.argv[1] == "compare":
        compare(*sys.argv[2:])
    else:
        sys.exit(__doc__)
