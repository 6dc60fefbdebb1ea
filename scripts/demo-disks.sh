#!/usr/bin/env bash
# Makes the demo's three distribution disks from examples/demo with kaplib:
#     scripts/demo-disks.sh KAPLIB OUT     (OUT/DISK1, OUT/DISK2, OUT/DISK3; OUT is replaced)
# The order of the files and the sizes decide the layout the demo's script describes: the
# guide split over disks 1 and 2, the README and the samples on disk 3.
set -euo pipefail
kaplib=$1
[[ $kaplib == */* ]] && kaplib=$(realpath -m "$kaplib")
out=$(realpath -m "$2")
files=$(cd "$(dirname "$0")/../examples/demo" && pwd)
rm -rf "$out"
(cd "$files/files" && "$kaplib" disks --out "$out" --capacity 12288 --reserve-first 4400 \
    --product "KAPLORE Demo" --version "1.0" \
    LICENSE.TXT DEMO.BAT BLUE.CFG MONO.CFG GUIDE.TXT README.TXT VERSION.TXT SAMPLE1.TXT SAMPLE2.TXT SAMPLE3.TXT >/dev/null)
cp "$files/KAPLORE.DAT" "$out/DISK1/"
