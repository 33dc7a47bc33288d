#!/usr/bin/env python3
"""Loads the review sheet of a 20-job batch in headless Chromium.

A batch with a failed job, a copied job (a line added to the report by hand), a hostile file name
and pictures of several depths is reviewed; a copy of the sheet with a small script of the test's
own reports how many pictures the browser decoded (the sheet itself has no script), and a
screenshot of the sheet must not be blank. Exits 77 (skipped) when Chromium or Pillow is missing.

usage: review_browser_check.py TOOL SAMPLES_FOLDER WORK_FOLDER
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
BROWSER_SECONDS = 60

try:
    from PIL import Image
except ImportError:
    print("Pillow is not installed; skipped")
    sys.exit(SKIPPED)

COUNTER = """<script>
window.addEventListener('load', function () {
  var images = document.images, undecoded = 0;
  for (var i = 0; i < images.length; ++i) if (!images[i].complete || images[i].naturalWidth === 0) ++undecoded;
  var p = document.createElement('p');
  p.id = 'decoded';
  p.textContent = 'images ' + images.length + ' undecoded ' + undecoded;
  document.body.appendChild(p);
});
</script>
"""


def browser():
    for name in ("chromium", "chromium-browser"):
        if shutil.which(name):
            return shutil.which(name)
    return None


def run_browser(program, profile, arguments):
    command = [program, "--headless", "--disable-gpu", "--no-sandbox", "--no-first-run", "--hide-scrollbars",
               "--disable-dev-shm-usage", "--user-data-dir=" + profile] + arguments
    return subprocess.run(command, capture_output=True, text=True, timeout=BROWSER_SECONDS)


def make_batch(tool, samples, work):
    """Writes the pictures and the list; returns the list's path and how many pictures the sheet shows."""
    modes = ["1", "P", "L", "RGB", "RGBA"]
    lines = []
    for job in range(1, 21):
        name = '<b onclick="x">&\'%d.bmp' % job if job == 7 else "in%d.bmp" % job
        path = os.path.join(work, name)
        if job == 1:
            shutil.copy(os.path.join(samples, "astronaut.bmp"), path)
        elif job != 4:
            picture = Image.new("RGB", (60 + 29 * job, 40 + 31 * job))
            picture.putdata([((x * 7 + job) % 256, (y * 5) % 256, (x * y) % 256)
                             for y in range(picture.height) for x in range(picture.width)])
            picture.convert(modes[job % 5]).save(path, "BMP")
        quoted = '"%s"' % path.replace("\\", "\\\\").replace('"', '\\"')
        lines.append("%s %s --box 40x30+10+12 --fill black --box 20x20+50+5\n"
                     % (quoted, os.path.join(work, "out%d.bmp" % job)))
    with open(os.path.join(work, "jobs.txt"), "w", encoding="utf-8") as jobs:
        jobs.writelines(lines)
    report = os.path.join(work, "report.jsonl")
    batch = subprocess.run([tool, "pixelate", "-q", "--list", os.path.join(work, "jobs.txt"), "--report", report],
                           capture_output=True, text=True, timeout=60)
    if batch.returncode != 1:
        sys.exit("the batch should fail for its missing input, not exit %d: %s" % (batch.returncode, batch.stderr))
    with open(report, "a", encoding="utf-8") as lines_out:
        lines_out.write(json.dumps({"job": 21, "input": os.path.join(work, "in2.bmp"),
                                    "output": os.path.join(work, "in2.bmp"), "status": "copied", "exitCode": 0,
                                    "warnings": 0, "messages": [], "painted": [], "milliseconds": 0.1}) + "\n")
    # 19 written jobs show their input and output, the copied one its output.
    return report, 2 * 19 + 1


def main():
    tool, samples, work_root = sys.argv[1:4]
    program = browser()
    if program is None:
        print("chromium is not installed; skipped")
        return SKIPPED
    os.makedirs(work_root, exist_ok=True)
    work = tempfile.mkdtemp(dir=work_root)
    try:
        report, pictures = make_batch(tool, samples, work)
        sheet = os.path.join(work, "sheet.html")
        review = subprocess.run([tool, "review", report, "-o", sheet], capture_output=True, text=True, timeout=60)
        if review.returncode != 0:
            print("review exited %d: %s" % (review.returncode, review.stderr))
            return 1
        with open(sheet, encoding="utf-8") as page:
            html = page.read()
        counted = os.path.join(work, "counted.html")
        with open(counted, "w", encoding="utf-8") as page:
            page.write(html.replace("</body>", COUNTER + "</body>"))

        profile = os.path.join(work, "profile")
        dom = run_browser(program, profile, ["--virtual-time-budget=5000", "--dump-dom", "file://" + counted])
        found = re.search(r'<p id="decoded">images (\d+) undecoded (\d+)</p>', dom.stdout)
        if found is None:
            print("the browser gave no count of pictures (exit %d): %s" % (dom.returncode, dom.stderr[-2000:]))
            return 1
        shown, undecoded = int(found.group(1)), int(found.group(2))
        failures = []
        if shown != pictures:
            failures.append("the browser found %d pictures, want %d" % (shown, pictures))
        if undecoded != 0:
            failures.append("%d pictures did not decode" % undecoded)
        if "<b onclick" in dom.stdout:
            failures.append("the hostile name became markup")

        screenshot = os.path.join(work, "sheet.png")
        run_browser(program, profile, ["--window-size=1200,1600", "--screenshot=" + screenshot, "file://" + sheet])
        if not os.path.exists(screenshot):
            failures.append("the browser made no screenshot")
        else:
            with Image.open(screenshot) as shot:
                colours = shot.convert("RGB").getcolors(maxcolors=1 << 20)
                if colours is None or len(colours) < 200:
                    failures.append("the screenshot is blank or nearly (%s colours)"
                                    % ("many" if colours is None else len(colours)))
        for failure in failures:
            print(failure)
        return 1 if failures else 0
    except subprocess.TimeoutExpired as timeout:
        print("timed out: %s" % timeout)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
