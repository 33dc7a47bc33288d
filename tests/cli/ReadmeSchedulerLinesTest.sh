#!/bin/bash
# Runs the README's xargs -P and GNU parallel lines exactly as written, with the built tool ($1)
# as rastero, and checks that they write what one batch of the same jobs writes. The lines are
# read from the README ($2), so they cannot drift from what it shows.
set -euo pipefail
tool=$(realpath "$1")
readme=$2
command -v parallel >/dev/null || { echo "GNU parallel is missing (Debian package parallel)"; exit 1; }
mapfile -t lines < <(grep -E '^    (cd photos .*xargs -P|parallel rastero )' "$readme" | sed 's/^    //')
[ ${#lines[@]} -eq 2 ] || { echo "want the README's xargs and parallel lines, found ${#lines[@]}: ${lines[*]}"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/photos" "$work/reference"
ln -s "$tool" "$work/bin/rastero"
export PATH="$work/bin:$PATH"
cd "$work"
# Pictures the lines' box covers in part, at several sizes and depths, one name with spaces.
sample=$(dirname "$readme")/samples/astronaut.bmp
rastero rescale "$sample" "photos/a.bmp" W 300
rastero rescale "$sample" "photos/b c.bmp" W 180
rastero rescale "$sample" "photos/d.bmp" H 200
rastero pixelate --output-dir reference --box 88x96+176+48 --jobs 1 photos/*.bmp 2>/dev/null

failed=0
for line in "${lines[@]}"; do
    rm -rf hidden
    mkdir hidden
    (bash -c "$line") || { echo "failed: $line"; failed=1; continue; }
    if ! diff -r reference hidden >/dev/null; then
        echo "differs from one batch: $line"
        failed=1
    fi
done
exit $failed
