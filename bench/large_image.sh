#!/bin/bash
# One small file installed onto a large hard-disk image that is mostly full, against the same
# install onto the same image while empty: a 2 GB FAT16 volume (32 KB clusters) holding one
# file of FILL_MB (1,500 MB unless told), and a plan that installs a 7-byte file to C:\APP.
# Best wall time of five runs each (RUNS), taking turns; the installed file is deleted between
# runs (mtools), so every run makes the same changes.
#
# A traced run of each (strace) then shows what the run puts beside the image: the largest
# file it writes other than the image (its journal), against the bytes the run wrote through
# it and the bytes that reached the image.
#
# Usage: bench/large_image.sh [path/to/kaplore]   (default: builds build-bench/kaplore)
#        FILL_MB=200 RUNS=1 bench/large_image.sh  (a smaller, quicker case)
set -euo pipefail

source "$(dirname "$0")/common.sh"
kaplore=$(given_or_built "${1:-}" kaplore)
require_tools mkfs.fat mcopy mdel bc strace python3
scratch_dir kaplore-large-image
runs=${RUNS:-5} fill_mb=${FILL_MB:-1500}
export MTOOLS_SKIP_CHECK=1
keys="ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER"

dist=$work/dist
mkdir -p "$dist"
printf 'Test Product\r\n1.0\r\nDisk 1\r\n' >"$dist/DISK.ID"
printf 'small\r\n' >"$dist/SMALL.TXT"
printf '@DEFINEPROJECT\r\n    @NAME = "Test Product"\r\n    @VERSION = "1.0"\r\n    @OUTDRIVE = C\r\n' >"$dist/KAPLORE.DAT"
printf '    @SUBDIR = "\\\\APP"\r\n@ENDPROJECT\r\n@DEFINEDISK\r\n@LABEL = "Disk 1"\r\n@FILE SMALL.TXT\r\n@ENDDISK\r\n' \
    >>"$dist/KAPLORE.DAT"

for name in empty full; do
    mkfs.fat -C -F 16 -s 64 "$work/$name.img" 2096128 >/dev/null
done
head -c "${fill_mb}M" /dev/urandom >"$work/fill.bin"
mcopy -i "$work/full.img" "$work/fill.bin" ::FILL.BIN
rm "$work/fill.bin"

install_once() {
    "$kaplore" --drive "A=floppy:$dist" --drive "C=image:$1" --program 'A:\KAPLORE.EXE' --keys "$keys" \
        >/dev/null 2>&1 || { echo "$bench_name: the install onto $1 failed" >&2; exit 1; }
}

# One install's wall time; the file it installed is deleted afterwards, outside the time.
timed() {
    local start end
    start=$(now)
    install_once "$1"
    end=$(now)
    mdel -i "$1" ::APP/SMALL.TXT
    elapsed "$start" "$end"
}

best_empty=999 best_full=999
for _ in $(seq "$runs"); do
    t=$(timed "$work/empty.img"); best_empty=$(echo "if ($t < $best_empty) $t else $best_empty" | bc)
    t=$(timed "$work/full.img"); best_full=$(echo "if ($t < $best_full) $t else $best_full" | bc)
done

# From a trace of pwrite64 and copy_file_range calls with their files' names (strace -y): the
# largest extent written to a file other than the image, the bytes written to it, and those the
# image got (copied into it from the journal, or written).
beside_the_image() {
    strace -f -y -e trace=pwrite64,copy_file_range -o "$work/trace.txt" "$kaplore" --drive "A=floppy:$dist" --drive "C=image:$1" \
        --program 'A:\KAPLORE.EXE' --keys "$keys" >/dev/null 2>&1
    mdel -i "$1" ::APP/SMALL.TXT
    python3 - "$work/trace.txt" "$(readlink -f "$1")" <<'PY'
import re, sys
image = sys.argv[2]
extent, through, reached = {}, 0, 0
for line in open(sys.argv[1]):
    c = re.search(r'copy_file_range\(\d+<[^>]*>(?:\(deleted\))?, \[\d+\], \d+<([^>]*)>, \[(\d+)\], \d+, \d+\) = (\d+)', line)
    if c:
        if c.group(1) == image:
            reached += int(c.group(3))
        continue
    m = re.search(r'pwrite64\(\d+<([^>]*)>(?:\(deleted\))?, .*, (\d+), (\d+)\) = (\d+)', line)
    if not m:
        continue
    path, count, offset = m.group(1), int(m.group(2)), int(m.group(3))
    if path == image:
        reached += count
    else:
        extent[path] = max(extent.get(path, 0), offset + count)
        through += count
largest = max(extent.values(), default=0)
print(f"{largest} {through} {reached}")
PY
}

printf '%-22s %10s %14s %16s %14s\n' image "best time" "largest beside" "written through" "reached image"
for name in empty full; do
    read -r largest through reached < <(beside_the_image "$work/$name.img")
    best=$best_empty; [ $name = full ] && best=$best_full
    printf '%-22s %9ss %13s B %15s B %12s B\n' "2 GB, $name" "$best" "$largest" "$through" "$reached"
done
echo "full / empty: $(echo "scale=2; $best_full / $best_empty" | bc)x  (image holds ${fill_mb} MB)"
