#!/bin/bash
# Compares kaplib's lh5 engine with independent LHA implementations on one machine, in one run:
#   encoding: kaplib pack against jlha (-lh5-), file by file sizes and total time;
#   decoding: kaplib extract -O against bsdtar -xOf and lhasa pq on jlha's archive.
# The corpus (text, source code, executables, random data; over 50 MB) is built at run time
# in a temporary directory and removed afterwards.
#
# Usage: bench/compare.sh [path/to/kaplib]   (default: builds build-bench/kaplib)
set -euo pipefail

source "$(dirname "$0")/common.sh"
kaplib=$(given_or_built "${1:-}" kaplib)
require_tools jlha bsdtar lhasa
scratch_dir kaplib-bench
corpus="$work/corpus"
mkdir -p "$corpus"

# ---- the corpus ----
source "$here/bench/corpus.sh"
build_corpus
total=$(du -cb "$corpus"/* | tail -1 | cut -f1)
files=$(ls "$corpus")
echo "corpus: $(ls "$corpus" | wc -l) files, $total bytes"
(( total >= 50000000 )) || echo "warning: corpus below 50 MB"

best_of() {  # best wall time of 3 runs of the command
    local best=""
    for _ in 1 2 3; do
        local s e t; s=$(now); "$@" >/dev/null; e=$(now); t=$(elapsed "$s" "$e")
        if [[ -z "$best" ]] || (( $(echo "$t < $best" | bc) )); then best=$t; fi
    done
    echo "$best"
}

cd "$corpus"
# ---- encoding ----
s=$(now); "$kaplib" pack "$work/ours.lib" $files; e=$(now); ours_pack=$(elapsed "$s" "$e")
s=$(now); jlha co5 "$work/theirs.lzh" $files >/dev/null 2>&1; e=$(now); jlha_pack=$(elapsed "$s" "$e")

"$kaplib" list "$work/ours.lib" | awk 'NR > 1 { print $1, $2, $4 }' | sort > "$work/ours.sizes"
lhasa v "$work/theirs.lzh" | awk '$1 ~ /^\[/ && NF >= 10 { print toupper($NF), $2, $5 }' | sort > "$work/theirs.sizes"

echo
printf '%-12s %10s %10s %7s %10s %7s %8s\n' FILE ORIGINAL KAPLIB TECH JLHA METHOD DIFF
join "$work/ours.sizes" "$work/theirs.sizes" | while read -r name ours tech theirs method; do
    orig=$(stat -c %s "$name")
    printf '%-12s %10d %10d %7s %10d %7s %+7.2f%%\n' "$name" "$orig" "$ours" "$tech" "$theirs" "$method" \
        "$(echo "scale=4; ($ours - $theirs) * 100 / $theirs" | bc)"
done
ours_total=$(awk '{ s += $2 } END { print s }' "$work/ours.sizes")
theirs_total=$(awk '{ s += $2 } END { print s }' "$work/theirs.sizes")
larger=$(join "$work/ours.sizes" "$work/theirs.sizes" | awk '$2 > $4' | wc -l)
echo
echo "stored data total: kaplib $ours_total, jlha $theirs_total ($(echo "scale=2; ($ours_total - $theirs_total) * 100 / $theirs_total" | bc)%)"
echo "archive files:     kaplib $(stat -c %s "$work/ours.lib"), jlha $(stat -c %s "$work/theirs.lzh")"
echo "files larger than jlha's: $larger"
echo "encoding time:     kaplib pack ${ours_pack}s, jlha co5 ${jlha_pack}s"

# ---- decoding ----
"$kaplib" extract -O "$work/ours.lib" | cmp - <(cat $files) >/dev/null && echo "kaplib extract -O: output checked"
ours_x=$(best_of "$kaplib" extract -O "$work/ours.lib")
bsd_x=$(best_of bsdtar -xOf "$work/theirs.lzh")
lhasa_x=$(best_of lhasa pq "$work/theirs.lzh")
echo "decoding time (best of 3): kaplib extract -O ${ours_x}s, bsdtar -xOf ${bsd_x}s, lhasa pq ${lhasa_x}s"
