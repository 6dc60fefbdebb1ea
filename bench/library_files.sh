#!/bin/bash
# Installs of many small files from one library against `bsdtar -x` of the same streams, in
# one run: 100, 1,000, 5,000 and 10,000 files of 4 KB (text, each its own), packed by
# `kaplib disks` onto one disk, into an empty C:\APP. The .lzh bsdtar reads holds the very
# lh5 streams of the library (bench/lib_to_lzh), so both expand the same data. Best wall time
# of five runs each (RUNS), the two tools taking turns. The installer gets the largest memory
# budget (1 MB), which holds a plan of up to 10,990 entries.
#
# Usage: bench/library_files.sh [BUILD_DIR]   (default: builds build-bench)
#        RUNS=1 COUNTS="100 1000" bench/library_files.sh ...
#        BASELINE=DIR bench/library_files.sh ...  (DIR/kaplore, an earlier build, takes its turn
#                                                  too: before and after in one run)
#        SYSCALLS=1 bench/library_files.sh ...    (one more run of each size under strace -f -c:
#                                                  the installer's system calls per file)
set -euo pipefail

source "$(dirname "$0")/common.sh"
build_dir_given_or_built "${1:-}" kaplore kaplib lib_to_lzh
kaplore=$build/kaplore kaplib=$build/kaplib to_lzh=$build/bench/lib_to_lzh
require_tools bsdtar bc python3
scratch_dir kaplore-library
keys="ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER"
counts=${COUNTS:-100 1000 5000 10000}

# `count` text files of 4 KB in $1/files, a one-disk set of them in $1/set, its .lzh in $1.lzh.
make_set() {
    local dir=$1 count=$2
    mkdir -p "$dir/files"
    python3 - "$dir/files" "$count" <<'PY'
import os, random, sys
out, n = sys.argv[1], int(sys.argv[2])
words = ("install disk file library member drive output directory copy expand table "
         "header stream block length match window symbol").split()
for i in range(n):
    rnd = random.Random(i)
    text = []
    while sum(map(len, text)) < 4096:
        text.append(" ".join(rnd.choice(words) for _ in range(rnd.randint(4, 12))) + " %d\r\n" % rnd.randint(0, 99999))
    with open(os.path.join(out, "F%05d.TXT" % i), "w") as f:
        f.write("".join(text)[:4096])
PY
    (cd "$dir/files" && "$kaplib" disks --out "$dir/set" --capacity 400000000 --product Many --version 1.0 \
        --script "$dir/disks.txt" F*.TXT >/dev/null)
    local disks; disks=$(ls -d "$dir"/set/DISK* | wc -l)
    (( disks == 1 )) || { echo "library_files.sh: the set of $count files took $disks disks" >&2; exit 1; }
    { printf '@DEFINEPROJECT\r\n@NAME = "Many"\r\n@VERSION = "1.0"\r\n@OUTDRIVE = C\r\n@SUBDIR = "\\\\APP"\r\n'
      printf '@ENDPROJECT\r\n'
      sed 's/$/\r/' "$dir/disks.txt"; } > "$dir/set/DISK1/KAPLORE.DAT"
    "$to_lzh" "$dir/set/DISK1/FILES.LIB" "$dir/files" "$dir.lzh"
}

fresh_target() {
    rm -rf "$1"
    mkdir -p "$1/APP"
    sync  # what earlier runs left to write back goes to disk now, not during the next timed run
}

# Both sources are read once untimed before each run, so both are timed from the page cache.
warm_sources() { cat "$1/set/DISK1/FILES.LIB" "$1/set/DISK1/KAPLORE.DAT" "$1.lzh" >/dev/null; }

printf 'memory_budget = 1048576\n' > "$work/machine.toml"

run_kaplore() {
    "$kaplore" --machine "$work/machine.toml" --drive "A=floppy:$1/set/DISK1" --drive "C=$2" --program 'A:\KAPLORE.EXE' \
        --keys "$keys" --screens "$work/screens.txt" >/dev/null 2>&1
}

run_before() { local kaplore=$before; run_kaplore "$@"; }

run_bsdtar() { bsdtar -xf "$1.lzh" -C "$2/APP"; }

before=""
if [[ -n "${BASELINE:-}" ]]; then
    before=$(readlink -f "$BASELINE/kaplore")
    [[ -x "$before" ]] || { echo "library_files.sh: no kaplore in $BASELINE" >&2; exit 2; }
fi
[[ -n "${SYSCALLS:-}" ]] && require_tools strace

# The installer's system calls per file, from one run under strace (its threads counted too).
calls_per_file() {
    local program=$1 dir=$2 count=$3
    fresh_target "$work/target"
    strace -f -c -o "$work/strace.txt" "$program" --machine "$work/machine.toml" --drive "A=floppy:$dir/set/DISK1" \
        --drive "C=$work/target" --program 'A:\KAPLORE.EXE' --keys "$keys" --screens "$work/screens.txt" >/dev/null 2>&1
    local total; total=$(awk '$NF == "total" { print $4 }' "$work/strace.txt")
    echo "scale=1; $total / $count" | bc
}

# One timed run of `tool` into a fresh target, checked for its files.
timed_run() {
    local tool=$1 dir=$2 count=$3
    fresh_target "$work/target"
    warm_sources "$dir"
    local s e
    s=$(now); "$tool" "$dir" "$work/target"; e=$(now)
    local got; got=$(ls "$work/target/APP" | wc -l)
    (( got == count )) || { echo "library_files.sh: $tool left $got files, expected $count" >&2; exit 1; }
    elapsed "$s" "$e"
}

# The first run of each count also checks every byte against the originals.
check_run() {
    local tool=$1 dir=$2 count=$3
    timed_run "$tool" "$dir" "$count" >/dev/null
    diff -r "$dir/files" "$work/target/APP" >/dev/null ||
        { echo "library_files.sh: $tool wrote other bytes than the originals" >&2; exit 1; }
}

min() { if [[ -z "$1" ]] || (( $(echo "$2 < $1" | bc) )); then echo "$2"; else echo "$1"; fi; }

runs=${RUNS:-5}
best_of_both() {  # sets `ours` and `theirs`, and `earlier` with a baseline
    local dir=$1 count=$2
    ours="" theirs="" earlier=""
    for (( run = 0; run < runs; ++run )); do
        [[ -n "$before" ]] && earlier=$(min "$earlier" "$(timed_run run_before "$dir" "$count")")
        ours=$(min "$ours" "$(timed_run run_kaplore "$dir" "$count")")
        theirs=$(min "$theirs" "$(timed_run run_bsdtar "$dir" "$count")")
    done
}

printf '%-14s %9s %9s %7s %10s %12s' CASE KAPLORE BSDTAR RATIO "US/FILE" "BSDTAR US/F"
[[ -n "$before" ]] && printf ' %9s %8s' BEFORE "B.RATIO"
[[ -n "${SYSCALLS:-}" ]] && printf ' %10s' "CALLS/FILE"
[[ -n "${SYSCALLS:-}" && -n "$before" ]] && printf ' %8s' "BEFORE"
echo
worst_ratio=0 first="" last="" thousand=""
for count in $counts; do
    dir="$work/set$count"
    make_set "$dir" "$count"
    check_run run_kaplore "$dir" "$count"
    check_run run_bsdtar "$dir" "$count"
    best_of_both "$dir" "$count"
    ratio=$(echo "scale=4; $ours / $theirs" | bc)
    per_file=$(echo "scale=2; $ours * 1000000 / $count" | bc)
    printf '%-14s %9.3f %9.3f %7.2f %10.1f %12.1f' "$count files" "$ours" "$theirs" "$ratio" "$per_file" \
        "$(echo "scale=2; $theirs * 1000000 / $count" | bc)"
    [[ -n "$before" ]] && printf ' %9.3f %8.2f' "$earlier" "$(echo "scale=4; $earlier / $theirs" | bc)"
    [[ -n "${SYSCALLS:-}" ]] && printf ' %10.1f' "$(calls_per_file "$kaplore" "$dir" "$count")"
    [[ -n "${SYSCALLS:-}" && -n "$before" ]] && printf ' %8.1f' "$(calls_per_file "$before" "$dir" "$count")"
    echo
    (( $(echo "$ratio > $worst_ratio" | bc) )) && worst_ratio=$ratio
    [[ -z "$first" ]] && first=$per_file
    (( count == 1000 )) && thousand=$per_file
    last=$per_file
    rm -rf "$dir" "$dir.lzh"
done
echo
flat=$(echo "scale=3; $last / $first" | bc)
echo "goal each within 1.0 x bsdtar: worst $worst_ratio -> $( (( $(echo "$worst_ratio <= 1.0" | bc) )) && echo met || echo NOT met)"
echo "goal time per file flat within 1.2 (largest set against the smallest): ${flat}x -> $( (( $(echo "$flat <= 1.2" | bc) )) && echo met || echo NOT met)"
# The smallest set's time is mostly the start of the program; against 1,000 files the growth shows.
[[ -n "$thousand" ]] && echo "time per file, largest set against 1,000 files: $(echo "scale=3; $last / $thousand" | bc)x"
