#!/bin/bash
# Peak memory of kaplib list, test and extract on a large library (about 1.6 GB: stored and
# compressed members, the library made by repeating a smaller one back to back).
#
# Usage: bench/library_memory.sh [path/to/kaplib] [copies]   (default: build/kaplib, 6 copies)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
kaplib=$(readlink -f "${1:-$here/build/kaplib}")
copies=${2:-6}
[[ -x /usr/bin/time ]] || { echo "library_memory.sh: /usr/bin/time is not installed" >&2; exit 2; }

work=$(mktemp -d /tmp/kaplib-memory.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# One piece: 200 MB stored noise and 64 MB of compressible text.
head -c 200000000 /dev/urandom > NOISE.BIN
yes 'alpha beta gamma delta epsilon zeta eta theta iota kappa lambda' | head -c 64000000 > TEXT.TXT || true
"$kaplib" pack --store PIECE.LIB NOISE.BIN
"$kaplib" pack PIECE.LIB TEXT.TXT
rm NOISE.BIN TEXT.TXT
for _ in $(seq "$copies"); do cat PIECE.LIB; done > BIG.LIB
rm PIECE.LIB
echo "library: $(stat -c %s BIG.LIB) bytes, $(( 2 * copies )) members"

peak() {  # the command's maximum resident set size in KB, and its wall time
    /usr/bin/time -v "$@" 2> time.txt >/dev/null || true
    awk -F': ' '/Maximum resident set size/ { rss = $2 } /Elapsed \(wall clock\)/ { wall = $2 }
                END { printf "%8d KB  %s s\n", rss, wall }' time.txt
}
printf '%-8s %s\n' list "$(peak "$kaplib" list BIG.LIB)"
printf '%-8s %s\n' test "$(peak "$kaplib" test BIG.LIB)"
printf '%-8s %s\n' extract "$(peak "$kaplib" extract BIG.LIB -C out)"
printf '%-8s %s\n' stdout "$(peak "$kaplib" extract BIG.LIB -O 'noise.bin')"
