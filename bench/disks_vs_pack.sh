#!/bin/bash
# kaplib disks on a 15-disk set against kaplib pack of the same files: best wall time and best
# CPU time (user + system) of 5 rounds, the two commands taking turns so that both see the same
# load. The corpus is built at run time in a temporary directory and removed afterwards.
#
# Both pack at the same level (disks' default, the best, unless told).
#
# Usage: bench/disks_vs_pack.sh [path/to/kaplib] [disks] [level]   (default: build/kaplib, 15, 5)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
kaplib=$(readlink -f "${1:-$here/build/kaplib}")
want=${2:-15}
level=${3:-5}
rounds=5
source "$here/bench/corpus.sh"
[[ -x /usr/bin/time ]] || { echo "disks_vs_pack.sh: /usr/bin/time is not installed" >&2; exit 2; }

work=$(mktemp -d /tmp/kaplib-disks.XXXXXX)
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"
mkdir -p "$corpus"
build_corpus
cd "$corpus"
files=$(ls)
echo "corpus: $(ls | wc -l) files, $(du -cb ./* | tail -1 | cut -f1) bytes"

pack() { rm -f "$work/ours.lib"; timed "$kaplib" pack --level "$level" "$work/ours.lib" $files; }
disks() {
    rm -rf "$work/out"
    timed "$kaplib" disks --level "$level" --out "$work/out" --capacity "$capacity" --product Bench --version 1 \
        $files
}
timed() {  # wall and CPU seconds (user + system) of one run of the command
    /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" >/dev/null
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time.txt"
}

# The largest capacity (in steps of 1 %) that spreads the set over the wanted number of disks.
pack >/dev/null
capacity=$(( $(stat -c %s "$work/ours.lib") * 2 / (2 * want - 3) / 512 * 512 ))
for _ in $(seq 30); do
    disks >/dev/null
    (( $(ls -d "$work"/out/DISK* | wc -l) >= want )) && break
    capacity=$(( capacity * 99 / 100 / 512 * 512 ))
done
made=$(ls -d "$work"/out/DISK* | wc -l)

best() { sort -g | head -1; }
: > "$work/pack.txt"
: > "$work/disks.txt"
for _ in $(seq "$rounds"); do
    pack >> "$work/pack.txt"
    disks >> "$work/disks.txt"
done
pack_wall=$(cut -d' ' -f1 "$work/pack.txt" | best); pack_cpu=$(cut -d' ' -f2 "$work/pack.txt" | best)
disks_wall=$(cut -d' ' -f1 "$work/disks.txt" | best); disks_cpu=$(cut -d' ' -f2 "$work/disks.txt" | best)
echo "pack:  wall ${pack_wall}s, CPU ${pack_cpu}s"
echo "disks: wall ${disks_wall}s, CPU ${disks_cpu}s ($made disks of $capacity bytes)"
echo "ratio: wall $(echo "scale=2; $disks_wall / $pack_wall" | bc), CPU $(echo "scale=2; $disks_cpu / $pack_cpu" | bc)"
