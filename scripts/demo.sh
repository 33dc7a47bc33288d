#!/usr/bin/env bash
# Builds the rastero tool and hides the face and the licence plate of the sample photograph in one
# run: the face under blocks kept exactly inside its box (--box), the plate under solid black
# (--fill), since a mosaic of text can be undone by trying candidates. Installs only what the
# build needs (scripts/demo-packages.txt: CMake, make and a C++ compiler), and only what is
# missing; builds the tool alone, no tests. Prints where the result went.
set -euo pipefail
cd "$(dirname "$0")/.."

# Tools already on the PATH will do, wherever they came from.
if ! { command -v cmake && command -v make && command -v c++; } >/dev/null 2>&1; then
  mapfile -t wanted < <(grep -v '^\s*#' scripts/demo-packages.txt | grep -v '^\s*$')
  missing=()
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi

echo "Building the rastero tool in build/demo ..."
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DRASTERO_BUILD_TESTS=OFF >/dev/null
cmake --build build/demo --target rastero_tool -j 2 >/dev/null

input=samples/astronaut.bmp
output=build/demo/astronaut-hidden.bmp
build/demo/cli/rastero pixelate "$input" "$output" --box 100x100+137+55 --fill black --box 88x44+22+338
echo "Hid the face of $input under blocks kept inside its box, and the licence plate under black."
echo "Result: $(pwd)/$output"
