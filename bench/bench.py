#!/usr/bin/python3
"""Times `rastero pixelate` against the streaming floor (`dd bs=1M`) and Pillow.

Every command runs as a child process; the commands of one picture are interleaved over several
rounds, because the machines are shared and noisy. The tables report medians, ratios and peak
memory; PASS and FAIL lines name each target, and the exit status is 1 when one is missed.

Parts (--parts, comma-separated; all by default):
  table    one large picture per depth, region and whole picture, against the floors and Pillow;
           peak memory; linear growth
  regions  every region kind (one rectangle, one box, one fill, three mixed regions) on every
           8000 x 6000 picture, the variants only the tool reads included, against `dd bs=1M` of
           a file the size of the picture stored uncompressed at its depth (or of the output, if
           larger); peak memory
  batch  1,000 pictures of 1920 x 1080 in one `--list` job against `dd` copies run by `xargs -P`
         with the same parallelism, and where the time of a file goes (start-up, per-file costs)
  kept     every region kind on the 8000 x 6000 24-bit picture, the output keeping the input but its
           painted rows, against `dd bs=1M` of the picture on the same file system: the data
           folder's own and, as root with mkfs.xfs, a loop-mounted XFS with reflink (neither side
           syncs; `dd` of zeros into a new file of the same size shows what any unshared output
           costs at the least); peak memory

usage: bench.py RASTERO DATA_FOLDER [--rounds N] [--parts table,regions,batch,kept] [--pictures a.bmp,b.bmp]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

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
image.save(dst, "BMP")
"""

# The streamed jobs: name, width, height, depth. Target: at most 1.25 x the streaming floor.
PICTURES = [
    ("rgb24.bmp", 8000, 6000, 24),
    ("rgb32.bmp", 8000, 6000, 32),
    ("rgb16.bmp", 8000, 6000, 16),
    ("pal8.bmp", 8000, 6000, 8),
    ("pal4.bmp", 8000, 6000, 4),
    ("pal1.bmp", 8000, 6000, 1),
    ("photo24.bmp", 4000, 3000, 24),
    ("small24.bmp", 2000, 1500, 24),
]
# What only the tool reads, with the depth of the stored rows. They stream like the rest.
VARIANTS = [
    ("rle8.bmp", 8000, 6000, "RLE8", 8),
    ("rle4.bmp", 8000, 6000, "RLE4", 4),
    ("topdown24.bmp", 8000, 6000, "24, top-down", 24),
    ("masks32.bmp", 8000, 6000, "32, BI_BITFIELDS, masks ff000000 ff0000 ff00", 32),
    ("os2rgb24.bmp", 8000, 6000, "24, OS/2 1.x header", 24),
    ("pal2.bmp", 8000, 6000, "2-bit palette", 2),
    ("rgba64.bmp", 8000, 6000, "64 bits", 64),
]
CELL = 20
FLOOR_LIMIT = 1.25
# A job that keeps its input costs its region: against `dd bs=1M` of the whole file on the same
# file system, where the copy shares the input's blocks (reflink) and where the kernel copies them.
KEPT_REFLINK_LIMIT = 0.05
KEPT_COPY_LIMIT = 0.6
KEPT_PICTURE = ("rgb24.bmp", 8000, 6000)
ZERO_FLOOR = "dd of zeros"
# Like with like: neither side syncs its output (the tool writes no fsync; `dd` without conv=fsync),
# both write into the page cache from an input in the page cache, and every output is removed and
# written back before each command.
KEPT_NOTE = ("Both sides write into the page cache and neither syncs (no fsync by the tool, no conv=fsync for dd);"
             " each command starts with the outputs removed and written back. '%s' writes a new file of the"
             " picture's size from /dev/zero: the least any output costs that shares no blocks with its input."
             % ZERO_FLOOR)
BATCH_LIMIT = 1.25
# A streamed job holds about 1 MiB of buffers; the rest is the program itself and its libraries.
STREAMED_MEMORY = 16 * 2**20
BATCH_FILES = 1000
BATCH_BOX = 200
# /usr/bin/time forks before it runs the command, and the child's peak counts what the fork held
# (about 1 MiB there, against 10 to 12 MiB for a fork of this interpreter).
TIME_PROGRAM = "/usr/bin/time"


def run(command, cwd=None):
    """Runs a command, returns its wall-clock seconds."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=cwd)
    _, status, _ = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("failed (%d): %s\n%s" % (code, " ".join(command), process.stderr.read().decode()))
    return elapsed


def peak_memory(command):
    """The command's own peak resident bytes."""
    if os.access(TIME_PROGRAM, os.X_OK):
        result = subprocess.run([TIME_PROGRAM, "-f", "peak %M"] + command, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, check=True)
        return int(re.findall(rb"peak (\d+)", result.stderr)[-1]) * 1024
    # Without it the fork of this interpreter is counted too, which overstates small jobs.
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.wait4(process.pid, 0)[2].ru_maxrss * 1024


def interleaved(jobs, rounds, before_each=None):
    """Median seconds of each command, the commands taking turns over the rounds."""
    times = {key: [] for key in jobs}
    for command in jobs.values():  # warm the page cache and the interpreter
        if before_each:
            before_each()
        run(command)
    for _ in range(rounds):
        for key, command in jobs.items():
            if before_each:
                before_each()
            times[key].append(run(command))
    return {key: statistics.median(values) for key, values in times.items()}


def scratch_folder(folder):
    """Where the outputs go: a memory file system when there is one. On a disk the kernel's
    write-back of earlier outputs throttles whichever command happens to run next, which swamps
    the differences being measured."""
    if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
        return "/dev/shm"
    return folder


def picture_commands(rastero, source, out, width, height, floors):
    left, top = width // 2 - 200, height // 2 - 200
    region = [str(v) for v in (left, top, left + 400, top + 400)]
    whole = ["0", "0", str(width), str(height)]
    pillow = ["/usr/bin/python3", "-c", PILLOW_RECIPE]
    jobs = {}
    if floors:
        jobs["stream floor"] = ["dd", "if=" + source, "of=" + out, "bs=1M", "status=none"]
        jobs["memory floor"] = ["dd", "if=" + source, "of=" + out, "bs=256M", "status=none"]
    jobs["rastero region"] = [rastero, "pixelate", source, out] + region
    jobs["rastero whole"] = [rastero, "pixelate", source, out] + whole
    jobs["pillow region"] = pillow + [source, out] + region + [str(CELL)]
    jobs["pillow whole"] = pillow + [source, out] + whole + [str(CELL)]
    return jobs


def growth_jobs(rastero, folder, scratch):
    """The whole-picture job and the streaming floor on the large and the small 24-bit picture,
    side by side. Each command has an output of its own: replacing a file of another size would
    charge one job for freeing the other's."""
    jobs = {}
    for name in ("rgb24.bmp", "small24.bmp"):
        width, height = next((w, h) for n, w, h, _ in PICTURES if n == name)
        source = os.path.join(folder, name)
        jobs["rastero " + name] = [rastero, "pixelate", source, os.path.join(scratch, "rastero-" + name),
                                   "0", "0", str(width), str(height)]
        jobs["floor " + name] = ["dd", "if=" + source, "of=" + os.path.join(scratch, "floor-" + name), "bs=1M",
                                 "status=none"]
    return jobs


def measure_table(rastero, folder, scratch, rounds):
    results = {}
    out = os.path.join(scratch, "out.bmp")
    for name, width, height, *_ in PICTURES:
        source = os.path.join(folder, name)
        jobs = picture_commands(rastero, source, out, width, height, floors=True)
        times = interleaved(jobs, rounds)
        memory = {key: peak_memory(jobs[key]) for key in ("rastero region", "rastero whole")}
        results[name] = (times, memory)
    # A ratio of ratios is noisier than a ratio; its jobs are short, so they get more rounds.
    results["growth"] = interleaved(growth_jobs(rastero, folder, scratch), 3 * rounds)
    return results


def table_checks(results):
    checks = []
    for name, width, height, _ in PICTURES:
        times, memory = results[name]
        floor = times["stream floor"]
        for job in ("region", "whole"):
            ours = times["rastero " + job]
            checks.append(("%s %s: %.2f x the streaming floor (target %.2f)" % (name, job, ours / floor, FLOOR_LIMIT),
                           ours <= FLOOR_LIMIT * floor))
        peak = max(memory.values())
        checks.append(("%s peak memory %.1f MiB (streamed, budget %.0f MiB)" % (name, peak / 2**20, STREAMED_MEMORY / 2**20),
                       peak <= STREAMED_MEMORY))
    # Moving the bytes alone does not cost 16 times as much for 16 times the pixels here: a process
    # has a fixed cost, and the kernel moves large files for less a byte than small ones. So our
    # growth is measured against the streaming floor's growth, both taken side by side. Only faster
    # growth is a fault: a whole-picture job reads just the rows its blocks sample, so its cost a
    # pixel is below the floor's and its fixed cost weighs more on the small picture.
    growth = results["growth"]
    ours = growth["rastero rgb24.bmp"] / growth["rastero small24.bmp"]
    floor = growth["floor rgb24.bmp"] / growth["floor small24.bmp"]
    ratio = ours / floor
    checks.append(("linear growth: 2000x1500 to 8000x6000 (16 x the pixels) costs %.1f x, the streaming floor "
                   "%.1f x: %.2f x the floor's growth (target at most 1.20)" % (ours, floor, ratio),
                   ratio <= 1.2))
    return checks


def picture_table(results):
    keys = ["stream floor", "memory floor", "rastero region", "rastero whole", "pillow region", "pillow whole"]
    lines = ["| picture | " + " | ".join(keys) +
             " | ours / stream floor (region, whole) | ours / Pillow (region, whole) | peak MiB |",
             "|---" * (len(keys) + 4) + "|"]
    for name, _, _, _ in PICTURES:
        times, memory = results[name]
        floor = times["stream floor"]
        cells = ["%.3f s" % times[k] for k in keys]
        label = name
        ratios_floor = "%.2f, %.2f" % (times["rastero region"] / floor, times["rastero whole"] / floor)
        ratios_pillow = "%.2f, %.2f" % (times["rastero region"] / times["pillow region"],
                                        times["rastero whole"] / times["pillow whole"])
        peak = max(memory.values()) / 2**20
        lines.append("| %s | %s | %s | %s | %.1f |" % (label, " | ".join(cells), ratios_floor, ratios_pillow, peak))
    return "\n".join(lines)


# --- every region kind on every variant ------------------------------------------------------

def region_kinds(width, height):
    """The arguments of each region kind, a face-sized area in the middle."""
    x, y = width // 2 - 200, height // 2 - 200
    box = "400x400+%d+%d" % (x, y)
    return {
        "rectangle": [str(x), str(y), str(x + 400), str(y + 400)],
        "box": ["--box", box],
        "fill": ["--fill", "black", "--box", box],
        "three mixed": ["--rect", "%d,%d,%d,%d" % (x // 2, y // 2, x // 2 + 300, y // 2 + 300), "--box", box,
                        "--fill", "black", "--box", "300x60+%d+%d" % (x + 50, y + 300)],
    }


def region_pictures(names):
    """(name, width, height, label, depth) of the 8000 x 6000 pictures and the variants, or of the
    ones named."""
    pictures = [(n, w, h, "%d bits" % d, d) for n, w, h, d in PICTURES if w == 8000] + VARIANTS
    return [p for p in pictures if not names or p[0] in names]


def floor_file(rastero, source, width, height, depth, scratch):
    """A file the size of the picture stored uncompressed at its depth, or of the tool's output
    if that is larger (the output of run-length input is uncompressed, of 2 bits is 4 bits)."""
    stride = (width * depth + 31) // 32 * 4
    palette = 4 << depth if depth <= 8 else 0
    out = os.path.join(scratch, "floor-out.bmp")
    run([rastero, "pixelate", source, out, "0", "0", "1", "1"])
    size = max(54 + palette + stride * height, os.path.getsize(out))
    floor = os.path.join(scratch, "floor.bin")
    shutil.copyfile(out, floor)
    with open(floor, "ab") as file:
        left = size - os.path.getsize(out)
        while left > 0:
            chunk = min(left, 2**24)
            file.write(b"\x5a" * chunk)
            left -= chunk
    os.unlink(out)
    return floor


def measure_regions(rastero, folder, scratch, rounds, names):
    results = {}
    out = os.path.join(scratch, "out.bmp")
    for name, width, height, _, depth in region_pictures(names):
        source = os.path.join(folder, name)
        floor = floor_file(rastero, source, width, height, depth, scratch)
        jobs = {"floor": ["dd", "if=" + floor, "of=" + out, "bs=1M", "status=none"]}
        for kind, arguments in region_kinds(width, height).items():
            jobs[kind] = [rastero, "pixelate", source, out] + arguments
        times = interleaved(jobs, rounds)
        memory = {kind: peak_memory(jobs[kind]) for kind in jobs if kind != "floor"}
        results[name] = (times, memory)
        os.unlink(floor)
    return results


def region_table(results, names):
    kinds = list(region_kinds(8000, 6000))
    lines = ["| picture | dd floor | " + " | ".join(kinds) + " | / floor (" + ", ".join(kinds) + ") | peak MiB |",
             "|---" * (len(kinds) + 4) + "|"]
    for name, _, _, label, _ in region_pictures(names):
        times, memory = results[name]
        floor = times["floor"]
        cells = ["%.3f s" % times[k] for k in kinds]
        ratios = ", ".join("%.2f" % (times[k] / floor) for k in kinds)
        lines.append("| %s (%s) | %.3f s | %s | %s | %.1f |" % (name, label, floor, " | ".join(cells), ratios,
                                                                 max(memory.values()) / 2**20))
    return "\n".join(lines)


def region_checks(results, names):
    checks = []
    for name, *_ in region_pictures(names):
        times, memory = results[name]
        for kind in region_kinds(8000, 6000):
            ratio = times[kind] / times["floor"]
            checks.append(("%s %s: %.2f x dd of the uncompressed size (target %.2f)" % (name, kind, ratio, FLOOR_LIMIT),
                           ratio <= FLOOR_LIMIT))
            checks.append(("%s %s: peak memory %.1f MiB (budget %.0f MiB)"
                           % (name, kind, memory[kind] / 2**20, STREAMED_MEMORY / 2**20), memory[kind] <= STREAMED_MEMORY))
    return checks


# --- outputs that keep their input --------------------------------------------------------------

class LoopXfs:
    """A loop-mounted XFS with reflink in a file of `folder`, for the life of the `with` block; None
    as the value when this is not root or has no mkfs.xfs."""

    def __init__(self, folder, size):
        self.folder, self.size, self.mount_point, self.image = folder, size, None, None

    def __enter__(self):
        if os.geteuid() != 0 or not shutil.which("mkfs.xfs"):
            return None
        self.image = os.path.join(self.folder, "kept-xfs.img")
        with open(self.image, "wb") as image:
            image.truncate(self.size)
        self.mount_point = tempfile.mkdtemp(dir=self.folder)
        subprocess.run(["mkfs.xfs", "-q", "-f", "-m", "reflink=1", self.image], check=True)
        subprocess.run(["mount", "-o", "loop", self.image, self.mount_point], check=True)
        return self.mount_point

    def __exit__(self, *_):
        if self.mount_point:
            subprocess.run(["umount", self.mount_point])
            os.rmdir(self.mount_point)
        if self.image:
            os.unlink(self.image)


def kept_jobs(rastero, source, folder, width, height):
    """`dd bs=1M` of the picture and each region kind, all writing in `folder`."""
    out = os.path.join(folder, "kept-out.bmp")
    jobs = {"dd": ["dd", "if=" + source, "of=" + os.path.join(folder, "dd-out.bmp"), "bs=1M", "status=none"],
            # Writing a new file of the picture's size from zeros, reading nothing: what any output that
            # shares no blocks with its input costs at the least.
            ZERO_FLOOR: ["dd", "if=/dev/zero", "of=" + os.path.join(folder, "dd-out.bmp"), "bs=1M", "status=none",
                         "count=%d" % (os.path.getsize(source) // 2**20 + 1)]}
    for kind, arguments in region_kinds(width, height).items():
        jobs[kind] = [rastero, "pixelate", source, out] + arguments
    return jobs


def removed(folder):
    """Removes the outputs and writes back what is dirty before each command, so that none is
    charged for freeing or writing back another's blocks."""
    def clean():
        for name in ("kept-out.bmp", "dd-out.bmp"):
            path = os.path.join(folder, name)
            if os.path.exists(path):
                os.unlink(path)
        os.sync()
    return clean


def measure_kept(rastero, folder, rounds):
    name, width, height = KEPT_PICTURE
    picture = os.path.join(folder, name)
    if not os.path.isfile(picture):
        sys.exit("missing %s (bench/run.sh makes it)" % picture)
    results = {}
    own = tempfile.mkdtemp(dir=folder)
    try:
        source = os.path.join(own, name)
        shutil.copyfile(picture, source)
        jobs = kept_jobs(rastero, source, own, width, height)
        results["own file system"] = (interleaved(jobs, rounds, removed(own)),
                                      {k: peak_memory(c) for k, c in jobs.items() if k not in ("dd", ZERO_FLOOR)}, KEPT_COPY_LIMIT)
    finally:
        shutil.rmtree(own, ignore_errors=True)
    with LoopXfs(folder, 4 * os.path.getsize(picture) + 2**28) as xfs:
        if xfs:
            source = os.path.join(xfs, name)
            shutil.copyfile(picture, source)
            jobs = kept_jobs(rastero, source, xfs, width, height)
            results["XFS with reflink (loop)"] = (interleaved(jobs, rounds, removed(xfs)),
                                                  {k: peak_memory(c) for k, c in jobs.items() if k not in ("dd", ZERO_FLOOR)},
                                                  KEPT_REFLINK_LIMIT)
            removed(xfs)()
            os.unlink(source)
    return results


def kept_table(results):
    kinds = list(region_kinds(8000, 6000))
    columns = kinds + [ZERO_FLOOR]
    lines = [KEPT_NOTE, "", "| %s, output keeps the input | dd bs=1M | " % KEPT_PICTURE[0] + " | ".join(columns) +
             " | / dd (" + ", ".join(columns) + ") | peak MiB |", "|---" * (len(columns) + 4) + "|"]
    for place, (times, memory, _) in results.items():
        cells = ["%.4f s" % times[k] for k in columns]
        ratios = ", ".join("%.3f" % (times[k] / times["dd"]) for k in columns)
        lines.append("| %s | %.4f s | %s | %s | %.1f |" % (place, times["dd"], " | ".join(cells), ratios,
                                                           max(memory.values()) / 2**20))
    return "\n".join(lines)


def kept_checks(results):
    checks = []
    for place, (times, memory, limit) in results.items():
        for kind in region_kinds(8000, 6000):
            ratio = times[kind] / times["dd"]
            checks.append(("kept output on the %s, %s: %.3f x dd (target %.2f)" % (place, kind, ratio, limit),
                           ratio <= limit))
        peak = max(memory.values())
        checks.append(("kept output on the %s: peak memory %.1f MiB (budget %.0f MiB)"
                       % (place, peak / 2**20, STREAMED_MEMORY / 2**20), peak <= STREAMED_MEMORY))
    return checks


# --- many files -----------------------------------------------------------------------------

def tiny_bmp():
    """A 1 x 1 24-bit picture."""
    pixels = bytes([10, 20, 30, 0])
    info = (40).to_bytes(4, "little") + (1).to_bytes(4, "little") + (1).to_bytes(4, "little") + \
        (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(4) + len(pixels).to_bytes(4, "little") + \
        (3780).to_bytes(4, "little") * 2 + bytes(8)
    return b"BM" + (54 + len(pixels)).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little") + info + pixels


def write_lists(inputs, outputs, scratch, stem, regions):
    """A job list for the tool and an argument file for `xargs dd` over the same files."""
    job_list = os.path.join(scratch, stem + ".list")
    dd_args = os.path.join(scratch, stem + ".dd")
    with open(job_list, "w") as jobs, open(dd_args, "w") as args:
        for source, out, region in zip(inputs, outputs, regions):
            jobs.write('"%s" "%s" %d %d %d %d\n' % ((source, out) + region))
            args.write("if=%s\nof=%s\n" % (source, out))
    return job_list, dd_args


def batch_commands(rastero, job_list, dd_args, threads):
    return {
        "dd copies": ["xargs", "-d", "\\n", "-a", dd_args, "-P", str(threads), "-n", "2", "dd", "bs=1M", "status=none"],
        "rastero batch": [rastero, "pixelate", "--list", job_list, "--jobs", str(threads)],
    }


def emptied(folder):
    """A function that empties `folder` (outputs are not left to be replaced: replacing costs the
    freeing of the old file, which neither side should be charged for)."""
    def empty():
        shutil.rmtree(folder, ignore_errors=True)
        os.mkdir(folder)
    return empty


def syscalls_per_file(command, files, scratch):
    """System calls of `command` per file, from strace's summary, or {} without strace."""
    strace = shutil.which("strace")
    if not strace:
        return {}
    summary = os.path.join(scratch, "strace.txt")
    subprocess.run([strace, "-f", "-c", "-o", summary] + command, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    counts = {}
    with open(summary) as text:
        for line in text:
            fields = line.split()
            # % time, seconds, usecs/call, calls, [errors,] syscall
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3]) / files
    return counts


def measure_batch(rastero, folder, scratch, rounds):
    many = os.path.join(folder, "many")
    inputs = [os.path.join(many, "%04d.bmp" % i) for i in range(BATCH_FILES)]
    missing = [path for path in inputs if not os.path.isfile(path)]
    if missing:
        sys.exit("missing %d inputs, e.g. %s (bench/run.sh makes them)" % (len(missing), missing[0]))
    threads = os.cpu_count() or 1
    # Both sides write every output once before it is emptied again.
    needed = sum(os.path.getsize(path) for path in inputs) + 64 * 2**20
    outputs_in = scratch
    if shutil.disk_usage(scratch).free < needed:
        outputs_in = folder
        print("note: too little room in %s for the batch's outputs, written under %s instead"
              % (scratch, folder), flush=True)
        if shutil.disk_usage(folder).free < needed:
            sys.exit("the batch needs %.1f GiB free for its outputs" % (needed / 2**30))

    results = {"threads": threads}
    out_folder = os.path.join(outputs_in, "many-out")
    outputs = [os.path.join(out_folder, "%04d.bmp" % i) for i in range(BATCH_FILES)]
    regions = []
    for i in range(BATCH_FILES):
        x, y = (i * 97) % (1920 - BATCH_BOX), (i * 53) % (1080 - BATCH_BOX)
        regions.append((x, y, x + BATCH_BOX, y + BATCH_BOX))
    job_list, dd_args = write_lists(inputs, outputs, scratch, "many", regions)
    try:
        results["many"] = interleaved(batch_commands(rastero, job_list, dd_args, threads), rounds,
                                      emptied(out_folder))
    finally:
        shutil.rmtree(out_folder, ignore_errors=True)

    # Where a file's time goes, on pictures of one pixel, where nothing but the fixed costs is left.
    tiny_folder = os.path.join(scratch, "tiny")
    os.mkdir(tiny_folder)
    tiny = tiny_bmp()
    tiny_inputs = [os.path.join(tiny_folder, "%04d.bmp" % i) for i in range(BATCH_FILES)]
    for path in tiny_inputs:
        with open(path, "wb") as file:
            file.write(tiny)
    tiny_out_folder = os.path.join(scratch, "tiny-out")
    tiny_outputs = [os.path.join(tiny_out_folder, "%04d.bmp" % i) for i in range(BATCH_FILES)]
    tiny_list, tiny_dd = write_lists(tiny_inputs, tiny_outputs, scratch, "tiny", [(0, 0, 1, 1)] * BATCH_FILES)
    one_out = os.path.join(scratch, "one.bmp")
    single = {
        "process (/bin/true)": ["/bin/true"],
        "rastero --version": [rastero, "--version"],
        "dd, 1 x 1 file": ["dd", "if=" + tiny_inputs[0], "of=" + one_out, "bs=1M", "status=none"],
        "rastero, 1 x 1 file": [rastero, "pixelate", tiny_inputs[0], one_out, "0", "0", "1", "1"],
    }
    results["single"] = interleaved(single, 5 * rounds)
    results["tiny"] = interleaved(batch_commands(rastero, tiny_list, tiny_dd, 1), rounds, emptied(tiny_out_folder))
    emptied(tiny_out_folder)()
    results["syscalls"] = syscalls_per_file(batch_commands(rastero, tiny_list, tiny_dd, 1)["rastero batch"],
                                            BATCH_FILES, scratch)
    shutil.rmtree(tiny_out_folder, ignore_errors=True)
    shutil.rmtree(tiny_folder, ignore_errors=True)
    return results


def batch_checks(results):
    many = results["many"]
    ratio = many["rastero batch"] / many["dd copies"]
    return [("batch of %d pictures of 1920 x 1080, --jobs %d: %.2f x the dd copies (target %.2f)"
             % (BATCH_FILES, results["threads"], ratio, BATCH_LIMIT), ratio <= BATCH_LIMIT)]


def batch_tables(results):
    many, single, tiny = results["many"], results["single"], results["tiny"]
    threads = results["threads"]
    lines = ["| %d files of 1920 x 1080 x 24, %d at a time | total | a file (total x %d / %d) | ours / dd |"
             % (BATCH_FILES, threads, threads, BATCH_FILES),
             "|---|---|---|---|"]
    for key in ("dd copies", "rastero batch"):
        lines.append("| %s | %.2f s | %.2f ms | %.2f |" % (key, many[key], 1000 * many[key] * threads / BATCH_FILES,
                                                           many[key] / many["dd copies"]))
    lines += ["", "| where the time of a file goes | time |", "|---|---|"]
    for key, seconds in single.items():
        lines.append("| %s | %.2f ms |" % (key, 1000 * seconds))
    start = single["rastero, 1 x 1 file"]
    lines.append("| rastero batch of %d 1 x 1 files, --jobs 1: per file beyond one start-up | %.3f ms |"
                 % (BATCH_FILES, 1000 * (tiny["rastero batch"] - start) / (BATCH_FILES - 1)))
    lines.append("| dd per 1 x 1 file through xargs -P 1 (a process each) | %.3f ms |"
                 % (1000 * tiny["dd copies"] / BATCH_FILES))
    calls = results["syscalls"]
    if calls:
        shown = sorted(((n, name) for name, n in calls.items() if n >= 0.5), reverse=True)
        lines.append("| system calls per file in that batch (strace -c) | %s |"
                     % ", ".join("%s %.1f" % (name, n) for n, name in shown))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("rastero")
    parser.add_argument("folder")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--parts", default="table,regions,batch")
    parser.add_argument("--pictures", default="", help="the regions part on these pictures only")
    args = parser.parse_args()
    parts = set(args.parts.split(","))
    if not parts or parts - {"table", "regions", "batch", "kept"}:
        parser.error("--parts takes table, regions, batch, kept or several")
    names = set(filter(None, args.pictures.split(",")))
    rastero, folder = os.path.abspath(args.rastero), os.path.abspath(args.folder)
    checks = []
    with tempfile.TemporaryDirectory(dir=scratch_folder(folder)) as scratch:
        if "kept" in parts:
            results = measure_kept(rastero, folder, args.rounds)
            print(kept_table(results) + "\n", flush=True)
            checks += kept_checks(results)
        if "table" in parts:
            results = measure_table(rastero, folder, scratch, args.rounds)
            print(picture_table(results) + "\n", flush=True)
            checks += table_checks(results)
        if "regions" in parts:
            results = measure_regions(rastero, folder, scratch, args.rounds, names)
            print(region_table(results, names) + "\n", flush=True)
            checks += region_checks(results, names)
        if "batch" in parts:
            results = measure_batch(rastero, folder, scratch, args.rounds)
            print(batch_tables(results) + "\n", flush=True)
            checks += batch_checks(results)
    for text, ok in checks:
        print("%s %s" % ("PASS" if ok else "FAIL", text))
    passed = all(ok for _, ok in checks)
    print("\n%s: %d of %d targets met" % ("PASS" if passed else "FAIL", sum(ok for _, ok in checks), len(checks)))
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
