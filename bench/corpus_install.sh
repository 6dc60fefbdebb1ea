#!/bin/bash
# Installs the 60 MB corpus (bench/corpus.sh) from one library against `bsdtar -x` of the same
# lh5 streams (bench/lib_to_lzh), in one run: onto a folder and onto a FAT16 hard-disk image
# (mkfs.fat), with decoding ahead on other cores and without it (KAPLORE_DECODE_AHEAD=0). Best
# wall time of five runs each (RUNS), the tools taking turns; the first run of each case checks
# every byte against the originals. Where strace is installed, a traced run of each case then
# counts the system calls per MB installed (in all, and the reads, writes and copies among them).
#
# Usage: bench/corpus_install.sh [BUILD_DIR]   (default: builds build-bench)
#        RUNS=1 bench/corpus_install.sh ...
set -euo pipefail

source "$(dirname "$0")/common.sh"
build_dir_given_or_built "${1:-}" kaplore kaplib lib_to_lzh
kaplore=$build/kaplore kaplib=$build/kaplib to_lzh=$build/bench/lib_to_lzh
require_tools bsdtar bc mkfs.fat mcopy
scratch_dir kaplore-corpus
corpus="$work/corpus"
mkdir -p "$corpus"
source "$here/bench/corpus.sh"
build_corpus
count=$(ls "$corpus" | wc -l)
total=$(du -cb "$corpus"/* | tail -1 | cut -f1)
echo "corpus: $count files, $total bytes"

set_dir=$work/set
(cd "$corpus" && "$kaplib" disks --out "$set_dir" --capacity 400000000 --product Corpus --version 1.0 \
    --script "$work/disks.txt" * >/dev/null)
{ printf '@DEFINEPROJECT\r\n@NAME = "Corpus"\r\n@VERSION = "1.0"\r\n@OUTDRIVE = C\r\n@SUBDIR = "\\\\APP"\r\n'
  printf '@ENDPROJECT\r\n'
  sed 's/$/\r/' "$work/disks.txt"; } > "$set_dir/DISK1/KAPLORE.DAT"
"$to_lzh" "$set_dir/DISK1/FILES.LIB" "$corpus" "$work/corpus.lzh"
keys="ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER"
image_mb=$(( total / 1000000 * 3 / 2 + 16 ))

# A fresh target: a folder with an empty APP, or an image of `image_mb` MB.
fresh_target() {
    rm -rf "$work/target" "$work/target.img"
    if [[ $1 == image ]]; then
        mkfs.fat -C -F 16 "$work/target.img" $(( image_mb * 1024 )) >/dev/null
    else
        mkdir -p "$work/target/APP"
    fi
    sync
}
warm_sources() { cat "$set_dir/DISK1/FILES.LIB" "$set_dir/DISK1/KAPLORE.DAT" "$work/corpus.lzh" >/dev/null; }

run_kaplore() {  # TARGET AHEAD
    local drive=$work/target
    [[ $1 == image ]] && drive=image:$work/target.img
    KAPLORE_DECODE_AHEAD=$2 "$kaplore" --drive "A=floppy:$set_dir/DISK1" --drive "C=$drive" \
        --program 'A:\KAPLORE.EXE' --keys "$keys" >/dev/null 2>&1
}
run_bsdtar() { bsdtar -xf "$work/corpus.lzh" -C "$work/target/APP"; }

timed() {  # one timed run of the command into a fresh target (folder or image)
    local target=$1 s e
    shift
    fresh_target "$target"
    warm_sources
    s=$(now); "$@"; e=$(now)
    elapsed "$s" "$e"
}

check() {  # TARGET: the installed files are the corpus
    if [[ $1 == image ]]; then
        rm -rf "$work/back"; mkdir "$work/back"
        mcopy -s -i "$work/target.img" ::APP/* "$work/back/"
        diff -r "$corpus" "$work/back" >/dev/null
    else
        diff -r "$corpus" "$work/target/APP" >/dev/null
    fi || { echo "corpus_install.sh: the install onto the $1 wrote other bytes than the originals" >&2; exit 1; }
}

min() { if [[ -z "$1" ]] || (( $(echo "$2 < $1" | bc) )); then echo "$2"; else echo "$1"; fi; }
runs=${RUNS:-5}
declare -A best
cases="folder:1 folder:0 image:1 image:0"
for c in $cases; do
    timed "${c%:*}" run_kaplore "${c%:*}" "${c#*:}" >/dev/null
    check "${c%:*}"
done
timed folder run_bsdtar >/dev/null
check folder
for (( run = 0; run < runs; ++run )); do
    for c in $cases; do best[$c]=$(min "${best[$c]:-}" "$(timed "${c%:*}" run_kaplore "${c%:*}" "${c#*:}")"); done
    best[bsdtar]=$(min "${best[bsdtar]:-}" "$(timed folder run_bsdtar)")
done

printf '%-34s %9s %7s\n' CASE SECONDS "X BSDTAR"
printf '%-34s %9.3f %7.2f\n' "bsdtar -x (folder)" "${best[bsdtar]}" 1
for c in $cases; do
    name="kaplore onto ${c%:*}"; [[ ${c#*:} == 0 ]] && name="$name, one thread"
    printf '%-34s %9.3f %7.2f\n' "$name" "${best[$c]}" "$(echo "scale=4; ${best[$c]} / ${best[bsdtar]}" | bc)"
done
echo
for target in folder image; do
    ratio=$(echo "scale=4; ${best[$target:1]} / ${best[bsdtar]}" | bc)
    echo "goal onto a $target at most 0.35 x bsdtar: $ratio -> $( (( $(echo "$ratio <= 0.35" | bc) )) && echo met || echo NOT met)"
done
for ahead in 1 0; do
    ratio=$(echo "scale=4; ${best[image:$ahead]} / ${best[folder:$ahead]}" | bc)
    echo "goal onto an image at most 1.1 x onto a folder (decode ahead $ahead): $ratio -> $( (( $(echo "$ratio <= 1.1" | bc) )) && echo met || echo NOT met)"
done

command -v strace >/dev/null || exit 0
echo
printf '%-34s %9s %9s %14s\n' CASE CALLS "CALLS/MB" "I/O CALLS/MB"
for c in $cases; do
    fresh_target "${c%:*}"
    KAPLORE_DECODE_AHEAD=${c#*:} strace -c -f -o "$work/calls.txt" "$kaplore" --drive "A=floppy:$set_dir/DISK1" \
        --drive "C=$( [[ ${c%:*} == image ]] && echo "image:$work/target.img" || echo "$work/target")" \
        --program 'A:\KAPLORE.EXE' --keys "$keys" >/dev/null 2>&1
    calls=$(awk '$NF == "total" { print $4 }' "$work/calls.txt")
    io=$(awk '$NF ~ /^(read|pread64|readv|preadv|write|pwrite64|writev|pwritev|copy_file_range)$/ { n += $4 } END { print n + 0 }' "$work/calls.txt")
    name="kaplore onto ${c%:*}"; [[ ${c#*:} == 0 ]] && name="$name, one thread"
    printf '%-34s %9s %9s %14s\n' "$name" "$calls" "$(echo "$calls * 1000000 / $total" | bc)" "$(echo "$io * 1000000 / $total" | bc)"
done
