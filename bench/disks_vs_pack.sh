#!/bin/bash
# kaplib disks on a 15-disk set against kaplib pack of the same files (best of 3 wall times each).
# The corpus is built at run time in a temporary directory and removed afterwards.
#
# Usage: bench/disks_vs_pack.sh [path/to/kaplib] [disks]   (default: build/kaplib, 15 disks)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
kaplib=$(readlink -f "${1:-$here/build/kaplib}")
want=${2:-15}
source "$here/bench/corpus.sh"

work=$(mktemp -d /tmp/kaplib-disks.XXXXXX)
trap 'rm -rf "$work"' EXIT
make_corpus "$work/corpus"
cd "$work/corpus"
files=$(ls)
echo "corpus: $(ls | wc -l) files, $(du -cb ./* | tail -1 | cut -f1) bytes"

now() { date +%s.%N; }
best_of() {  # best wall time of 3 runs of the command
    local best="" s e t
    for _ in 1 2 3; do
        rm -rf "$work/out" "$work/ours.lib"
        s=$(now); "$@" >/dev/null; e=$(now); t=$(echo "$e - $s" | bc)
        if [[ -z "$best" ]] || (( $(echo "$t < $best" | bc) )); then best=$t; fi
    done
    echo "$best"
}

pack=$(best_of "$kaplib" pack "$work/ours.lib" $files)
rm -f "$work/ours.lib"
"$kaplib" pack "$work/ours.lib" $files
# A capacity that spreads the packed library over the wanted number of disks.
capacity=$(( ($(stat -c %s "$work/ours.lib") * 2 / (2 * want - 1) + 511) / 512 * 512 ))
disks=$(best_of "$kaplib" disks --out "$work/out" --capacity "$capacity" --product Bench --version 1 $files)
rm -rf "$work/out"
"$kaplib" disks --out "$work/out" --capacity "$capacity" --product Bench --version 1 $files
made=$(ls -d "$work"/out/DISK* | wc -l)
echo "pack:  ${pack}s"
echo "disks: ${disks}s ($made disks of $capacity bytes)"
echo "ratio: $(echo "scale=2; $disks / $pack" | bc)"
