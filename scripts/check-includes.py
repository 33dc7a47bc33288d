#!/usr/bin/env python3
"""Fails on an #include that crosses the layers' allowed direction (the table in the README).

    check-includes.py [ROOT]     checks the tree (default: the repository this script lies in)
    check-includes.py --self-test
                                 plants bad includes in a scratch tree and fails unless each one
                                 is caught and a clean tree passes

Every C/C++ file is judged by its top folder. Quoted includes are spelled from the repository root
("ops/FileMosaic.h"); public headers are included as <rastero/...> from include/. A quoted include
that names no file of the tree is an error too, so a misspelt layer cannot slip through.
"""
import os
import re
import sys
import tempfile

LOWER = {"platform", "image", "bmpfile", "jpegfile", "pngfile", "ops"}
# Who may include whom. include/rastero (the public headers) may be included by everyone, and
# itself includes only public headers. The image's file members are declared in the public
# BmpImage.h and defined in bmpfile/, so image needs nothing of bmpfile at compile time.
ALLOWED = {
    "include": {"include"},
    "platform": {"platform"},
    "image": {"image", "platform"},
    "bmpfile": {"bmpfile", "image", "platform"},
    # JPEG and PNG files through libjpeg and libpng: the layers beside platform/ that include a
    # library's headers.
    "jpegfile": {"jpegfile", "image", "platform"},
    "pngfile": {"pngfile", "image", "platform"},
    "ops": {"ops", "bmpfile", "jpegfile", "pngfile", "image", "platform"},
    # The tool parses, words and runs jobs; it reaches the decoder and the writer through ops/ and
    # the public headers, so it makes no decoding decisions of its own.
    "cli": {"cli", "ops", "image", "platform"},
    "boundary": {"boundary"} | LOWER,
    "fuzz": {"fuzz"} | LOWER,
    "bench": {"bench"} | LOWER,
    "examples": set(),
    # Tests look inside every layer; only fuzz/ and bench/ are not theirs to include.
    "tests": {"tests", "cli", "boundary"} | LOWER,
}
# Above the platform layer, the C++ standard library (and the C headers it keeps) is all a layer
# may use; the compiler's SIMD intrinsics count as part of the language.
STANDARD_ONLY = {"include", "image", "bmpfile", "ops", "cli"}
STANDARD_HEADERS = set("""
algorithm any array atomic bit bitset cassert ccomplex cctype cerrno cfenv cfloat charconv chrono
cinttypes ciso646 climits clocale cmath codecvt complex condition_variable csetjmp csignal cstdarg
cstdbool cstddef cstdint cstdio cstdlib cstring ctgmath ctime cuchar cwchar cwctype deque exception
execution filesystem forward_list fstream functional future initializer_list iomanip ios iosfwd
iostream istream iterator limits list locale map memory memory_resource mutex new numeric optional
ostream queue random ratio regex scoped_allocator set shared_mutex sstream stack stdexcept streambuf
string string_view system_error thread tuple type_traits typeindex typeinfo unordered_map
unordered_set utility valarray variant vector
assert.h ctype.h errno.h float.h inttypes.h limits.h math.h stddef.h stdint.h stdio.h stdlib.h
string.h uchar.h wchar.h
emmintrin.h immintrin.h arm_neon.h
""".split())
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inl")
SKIPPED_DIRS = {".git", ".ci", "data", "corpus", "golden", "__pycache__"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(relative):
    top = relative.split("/", 1)[0]
    return top if top in ALLOWED else None


def sources(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root).replace(os.sep, "/")


def check(root):
    problems = []
    for relative in sources(root):
        layer = layer_of(relative)
        if layer is None:
            problems.append(f"{relative}: source outside every layer (add its folder to the table)")
            continue
        with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                delimiter, name = m.groups()
                closing = ">" if delimiter == "<" else '"'
                where = f"{relative}:{number}: #include {delimiter}{name}{closing}"
                if delimiter == "<":
                    if name.startswith("rastero/"):
                        if not os.path.isfile(os.path.join(root, "include", name)):
                            problems.append(f"{where}: no such public header")
                    elif layer in STANDARD_ONLY and name not in STANDARD_HEADERS:
                        problems.append(f"{where}: beyond the standard library; it belongs in platform/")
                    continue
                if name.startswith("rastero/"):
                    problems.append(f"{where}: public headers are included as <rastero/...>")
                    continue
                if not os.path.isfile(os.path.join(root, name)):
                    # Same-folder includes of a layer's own files (examples, generated code).
                    sibling = os.path.normpath(os.path.join(os.path.dirname(relative), name))
                    if os.path.isfile(os.path.join(root, sibling)):
                        name = sibling.replace(os.sep, "/")
                    else:
                        problems.append(f"{where}: names no file of the tree (spell it from the root)")
                        continue
                target = layer_of(name)
                if target not in ALLOWED[layer]:
                    problems.append(f"{where}: {layer}/ may not include {target or name.split('/')[0]}/")
    return problems


def self_test():
    planted = {
        # file: (contents, should fail)
        "include/rastero/Api.h": ('#pragma once\n#include <vector>\n', False),
        "platform/Files.h": ('#pragma once\n#include <unistd.h>\n', False),
        "image/Image.cpp": ('#include <rastero/Api.h>\n#include "platform/Files.h"\n', False),
        "bmpfile/Reader.cpp": ('#include "image/Image.cpp"\n', False),
        "ops/Op.h": ('#pragma once\n#include "bmpfile/Reader.cpp"\n', False),
        "cli/Tool.cpp": ('#include "ops/Op.h"\n#include "platform/Files.h"\n', False),
        "boundary/Export.cpp": ('#include "ops/Op.h"\n', False),
        "tests/OpTest.cpp": ('#include "cli/Tool.cpp"\n#include "boundary/Export.cpp"\n', False),
        "fuzz/Fuzz.cpp": ('#include "ops/Op.h"\n', False),
        "examples/host/Host.c": ('#include <rastero/Api.h>\n', False),
    }
    bad = {
        "image/Up.cpp": '#include "ops/Op.h"\n',
        "image/Sideways.cpp": '#include "bmpfile/Reader.cpp"\n',
        "platform/Up.cpp": '#include "image/Image.cpp"\n',
        "ops/Tool.cpp": '#include "cli/Tool.cpp"\n',
        "cli/Export.cpp": '#include "boundary/Export.cpp"\n',
        "cli/Decoding.cpp": '#include "bmpfile/Reader.cpp"\n',
        "bmpfile/Test.cpp": '#include "tests/OpTest.cpp"\n',
        "fuzz/Fixture.cpp": '#include "tests/OpTest.cpp"\n',
        "include/rastero/Leak.h": '#pragma once\n#include "ops/Op.h"\n',
        "include/rastero/Quoted.h": '#pragma once\n#include "rastero/Api.h"\n',
        "ops/Missing.cpp": '#include "opz/Op.h"\n',
        "ops/NoSuchPublic.cpp": '#include <rastero/Nothing.h>\n',
        "image/System.cpp": '#include <unistd.h>\n',
        "include/rastero/Windows.h": '#pragma once\n#include <windows.h>\n',
        "examples/host/Internal.c": '#include "ops/Op.h"\n',
        "stray/Loose.cpp": '// a folder outside every layer\n',
    }
    failures = []
    with tempfile.TemporaryDirectory() as root:
        def write(relative, text):
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        for relative, (text, _) in planted.items():
            write(relative, text)
        clean = check(root)
        if clean:
            failures.append("clean tree flagged:\n  " + "\n  ".join(clean))
        for relative, text in bad.items():
            write(relative, text)
            found = [p for p in check(root) if p.startswith(relative + ":")]
            if not found:
                failures.append(f"not caught: {relative}: {text.strip()}")
            os.remove(os.path.join(root, relative))
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"self-test: {len(bad) - len(failures)} of {len(bad)} planted includes caught"
          + ("" if not failures else ", FAILED"))
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(os.path.abspath(root))
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"include check: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
