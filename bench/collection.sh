#!/usr/bin/env bash
# kaplib catalog on a generated collection: peak memory and sets per second, with one job and
# with every core, on 1,000 sets and on all of them (memory must not grow with the sets).
#
#     bench/collection.sh [path/to/kaplib] [sets]   (default: a Release kaplib, 10000 sets)
#
# The collection is made now by kaplib disks, in a scratch folder removed at the end: each set
# two or three folder disks of small files (a text, a table, some noise; one file split across
# disks), 100 sets a folder (coll/NN/SETNNNNN).
set -euo pipefail
source "$(dirname "$0")/common.sh"
kaplib=$(given_or_built "${1:-}" kaplib)
sets=${2:-10000}
require_tools /usr/bin/time xargs
scratch_dir kaplib-collection
cores=$(nproc)

mkdir -p "$work/in"
for i in $(seq 0 9); do
    yes "line $i of a readme that says the same thing again" | head -c $((3000 + i * 400)) > "$work/in/README$i.TXT" || true
    seq $((i * 1000)) $((i * 1000 + 700)) | paste -sd, > "$work/in/TABLE$i.CSV"
    head -c $((7000 + i * 300)) /dev/urandom > "$work/in/NOISE$i.BIN"
done

# One set: its number picks the product, the version and which of the files it holds.
make_set() {
    local n=$1 i=$(( $1 % 10 )) dir
    dir=$work/coll/$(printf '%02d' $(( n / 100 % 100 )))/SET$(printf '%05d' "$n")
    "$kaplib" disks --out "$dir" --product "Product $n" --version "1.$i" --capacity 9000 --level 1 \
        --timestamps none "$work/in/README$i.TXT" "$work/in/NOISE$i.BIN" "$work/in/TABLE$i.CSV" >/dev/null
}
export -f make_set
export kaplib work
start=$(now)
seq 0 $((sets - 1)) | xargs -P "$cores" -n 1 bash -c 'make_set "$0"'
echo "made $sets sets with kaplib disks in $(elapsed "$start" "$(now)") s" \
     "($(find "$work/coll" -name DISK.ID | wc -l) disks, $(du -sh "$work/coll" | cut -f1))"

# Peak resident memory (KB), wall time and sets per second of one catalog run (the sets with
# a problem make it end with 1; every set must have its line).
measure() {
    local jobs=$1; shift
    /usr/bin/time -f '%M %e' -o "$work/time.txt" "$kaplib" catalog --jobs "$jobs" "$@" > "$work/out.jsonl" || true
    local lines rss wall
    lines=$(wc -l < "$work/out.jsonl")
    read -r rss wall < <(tail -n 1 "$work/time.txt")  # after the exit status line, if any
    printf '%8s %6s %9s KB %8s s %10s\n' "$lines" "$jobs" "$rss" "$wall" \
        "$(echo "scale=0; $lines / ($wall + 0.005)" | bc)"
}

printf '%8s %6s %12s %10s %10s\n' sets jobs "peak memory" wall sets/s
# The first 1,000 sets again, hard-linked into a tree of the same shape: the memory of the two
# sizes is then comparable.
mkdir -p "$work/first"
for d in "$work"/coll/0[0-9]; do cp -al "$d" "$work/first/"; done
measure 1 "$work/first"
measure "$cores" "$work/first"
measure 1 "$work/coll"
measure "$cores" "$work/coll"
