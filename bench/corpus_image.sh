#!/bin/bash
# The benchmark corpus (over 50 MB) installed from a set made by kaplib disks onto a folder and
# onto a fresh FAT16 hard-disk image of 160 MB (4 KB clusters, as mkfs.fat makes it): best wall
# time of five runs each (RUNS), taking turns. A traced run of each (strace -c -f) then counts
# the system calls, in all and per MB installed, and the reads and writes among them (the
# journal's copy into the image, copy_file_range, counts among all calls only). The image's
# files are checked against the corpus with mtools and fsck.fat -n, where installed.
#
# Usage: bench/corpus_image.sh [path/to/kaplore]   (default: builds build-bench/kaplore)
set -euo pipefail

source "$(dirname "$0")/common.sh"
kaplore=$(given_or_built "${1:-}" kaplore)
kaplib=$(given_or_built "" kaplib)
require_tools mkfs.fat bc
scratch_dir kaplore-corpus-image
runs=${RUNS:-5}
corpus=$work/corpus
mkdir -p "$corpus"
source "$here/bench/corpus.sh"
build_corpus
total=$(du -cb "$corpus"/* | tail -1 | cut -f1)
mb=$(echo "scale=2; $total / 1048576" | bc)

(cd "$corpus" && "$kaplib" disks --out "$work/set" --capacity 12000000 --product Bench --version 1 \
    --script "$work/disks.txt" * >/dev/null)
{ printf '@DEFINEPROJECT\r\n@NAME = "Bench"\r\n@VERSION = "1"\r\n@OUTDRIVE = C\r\n@SUBDIR = "\\\\BENCH"\r\n'
  printf '@ENDPROJECT\r\n'; sed 's/$/\r/' "$work/disks.txt"; } >"$work/set/DISK1/KAPLORE.DAT"
media=$(ls -d "$work"/set/DISK[0-9]* | sort -V | paste -sd, -)
disks=$(ls -d "$work"/set/DISK[0-9]* | wc -l)
keys="ENTER ENTER ENTER"
for _ in $(seq 2 "$disks"); do keys+=" CTRL-F4 ENTER"; done
keys+=" ENTER ENTER ENTER ENTER"

# A fresh target: an empty folder, or a new image.
fresh() {
    if [[ $1 == *.img ]]; then rm -f "$1"; mkfs.fat -C -F 16 "$1" 163840 >/dev/null; echo "image:$1"
    else rm -rf "$1"; mkdir -p "$1"; echo "$1"; fi
}

run_install() {  # $1 the C: drive; the rest: a command the install runs under
    local drive=$1; shift
    "$@" "$kaplore" --drive "A=floppy:$media" --drive "C=$drive" --program 'A:\KAPLORE.EXE' --keys "$keys" \
        >/dev/null 2>&1 || { echo "$bench_name: the install onto $drive failed" >&2; exit 1; }
}

timed() {
    local drive start end
    drive=$(fresh "$1")
    start=$(now)
    run_install "$drive"
    end=$(now)
    elapsed "$start" "$end"
}

check_installed() {  # the image's files equal the corpus (mtools, where installed)
    command -v mcopy >/dev/null || return 0
    local out=$work/back
    rm -rf "$out"; mkdir -p "$out"
    MTOOLS_SKIP_CHECK=1 mcopy -s -i "$work/c.img" ::BENCH "$out/"
    diff -r "$corpus" "$out/BENCH" >/dev/null || { echo "$bench_name: the image's files differ" >&2; exit 1; }
    if command -v fsck.fat >/dev/null; then fsck.fat -n "$work/c.img" >/dev/null || { echo "fsck.fat failed" >&2; exit 1; }; fi
}

best_folder=999 best_image=999
for _ in $(seq "$runs"); do
    t=$(timed "$work/c-folder"); best_folder=$(echo "if ($t < $best_folder) $t else $best_folder" | bc)
    t=$(timed "$work/c.img"); best_image=$(echo "if ($t < $best_image) $t else $best_image" | bc)
done
check_installed

echo "corpus: $(ls "$corpus" | wc -l) files, $total bytes ($mb MB) on $disks disks"
printf '%-8s %10s %10s %12s %10s %10s\n' target "best time" syscalls "calls / MB" reads writes
for target in c-folder c.img; do
    calls="-" per_mb="-" reads="-" writes="-"
    if command -v strace >/dev/null; then
        drive=$(fresh "$work/$target")
        run_install "$drive" strace -c -f -o "$work/counts.txt"
        calls=$(awk '$NF == "total" { print $4 }' "$work/counts.txt")
        count() { awk -v re="$1" '$NF ~ re { n += $4 } END { print n + 0 }' "$work/counts.txt"; }
        reads=$(count '^(read|pread64|readv|preadv)$')
        writes=$(count '^(write|pwrite64|writev|pwritev)$')
        per_mb=$(echo "scale=0; $calls / $mb" | bc)
    fi
    best=$best_folder; [[ $target == c.img ]] && best=$best_image
    printf '%-8s %9ss %10s %12s %10s %10s\n' "$target" "$best" "$calls" "$per_mb" "$reads" "$writes"
done
echo "image / folder: $(echo "scale=2; $best_image / $best_folder" | bc)x"
