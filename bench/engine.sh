#!/bin/bash
# The lh5 engine against its peers, in one run on one machine:
#   decoding: one stream per corpus class (the class's files joined into one): press_decode
#             (the engine expanding one sub-file to stdout, CRC checked, as the installer does)
#             and kaplib extract -O (which holds the library and the output in memory) against
#             bsdtar -xOf of jlha's archive of the same data, taking turns, best wall time of
#             9 (RUNS=N for another count);
#   encoding: CPU time (user + system of the whole process, all threads) per input byte of
#             kaplib pack at each level against jlha co5 over the whole corpus, and the stored
#             size of every file against jlha's;
#   the Google Benchmark figures of bench_press.
#
# Usage: bench/engine.sh [path/to/kaplib [path/to/bench_press [path/to/press_decode]]]
#        (default: builds them in build-bench)
# LEVELS="1 2 ..." picks the levels ("default" packs without --level); DECODE_ONLY=1 stops
# after the decoding table.
set -euo pipefail

source "$(dirname "$0")/common.sh"
kaplib=${1:-}
bench=${2:-}
decoder=${3:-}
if [[ -z "$kaplib" ]]; then
    build_release kaplib bench_press press_decode
    kaplib="$here/build-bench/kaplib"
    bench="$here/build-bench/bench/bench_press"
    decoder="$here/build-bench/bench/press_decode"
fi
kaplib=$(readlink -f "$kaplib")
[[ -n "$bench" ]] && bench=$(readlink -f "$bench")
[[ -n "$decoder" ]] && decoder=$(readlink -f "$decoder")
default_level=$("$kaplib" pack --help | sed -n 's/.*(default \([0-9]\);.*/\1/p')
levels=${LEVELS:-$("$kaplib" pack --help | sed -n 's/.*levels \([0-9]\) to \([0-9]\).*/\1 \2/p' | { read -r a b; seq "$a" "$b"; })}
require_tools jlha bsdtar bc
scratch_dir kaplib-engine
corpus="$work/corpus"
mkdir -p "$corpus"
source "$here/bench/corpus.sh"
build_corpus
cd "$corpus"
files=$(ls)
total=$(cat $files | wc -c)
echo "corpus: $(echo $files | wc -w) files, $total bytes"

wall() {  # wall seconds of one run of the command, output discarded
    local s e; s=$(now); "$@" >/dev/null; e=$(now); elapsed "$s" "$e"
}
runs=${RUNS:-9}
cpu_once() {  # user + system seconds of the command's process and all its threads
    local TIMEFORMAT='%3U %3S' t
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    echo "$t" | awk '{ printf "%.3f", $1 + $2 }'
}
cpu_seconds() {  # ARCHIVE COMMAND...: the lower of two runs, each writing ARCHIVE afresh
    local archive=$1 a b
    shift
    rm -f "$archive"; a=$(cpu_once "$@")
    rm -f "$archive"; b=$(cpu_once "$@")
    echo "$a $b" | awk '{ printf "%.3f", ($1 < $2 ? $1 : $2) }'
}
number() { if [[ "$2" =~ ^[0-9.]+$ ]]; then printf "%.$1f" "$2"; else echo "$2"; fi; }  # DIGITS VALUE-or-word
level_flag() { [[ "$1" == default ]] || echo "--level $1"; }

# ---- decoding: one stream per class ----
echo
echo "single-stream decode, best of $runs wall seconds (goal: at most 0.35 x bsdtar for TEXT and EXE)"
printf '%-8s %10s %9s %8s %9s %9s %8s %7s %7s\n' CLASS BYTES ENGINE MB/S KAPLIB-X BSDTAR MB/S ENGINE/B KAPLIB/B
mkdir "$work/streams"
for class in TEXT SRC EXE RANDOM; do
    (cd "$work/streams" && cat "$corpus"/$class* > "$class.DAT" &&
        "$kaplib" pack "$class.lib" "$class.DAT" >/dev/null && jlha co5 "$class.lzh" "$class.DAT" >/dev/null 2>&1)
    "$kaplib" extract -O "$work/streams/$class.lib" | cmp -s - "$work/streams/$class.DAT" ||
        { echo "engine.sh: kaplib extract -O of $class differs" >&2; exit 1; }
    # The decoders take turns, so a change in the machine's load falls on all of them; the best
    # of $runs runs of each counts.
    engine="stored" ratio="-" ours="" theirs=""
    engine_ok=false
    [[ -n "$decoder" ]] && "$decoder" "$work/streams/$class.lib" 2>/dev/null | cmp -s - "$work/streams/$class.DAT" &&
        engine_ok=true
    for _ in $(seq "$runs"); do
        if $engine_ok; then
            t=$(wall "$decoder" "$work/streams/$class.lib")
            if [[ "$engine" == stored ]] || (( $(echo "$t < $engine" | bc) )); then engine=$t; fi
        fi
        t=$(wall "$kaplib" extract -O "$work/streams/$class.lib")
        if [[ -z "$ours" ]] || (( $(echo "$t < $ours" | bc) )); then ours=$t; fi
        t=$(wall bsdtar -xOf "$work/streams/$class.lzh")
        if [[ -z "$theirs" ]] || (( $(echo "$t < $theirs" | bc) )); then theirs=$t; fi
    done
    [[ "$engine" != stored ]] && ratio=$(echo "scale=4; $engine / $theirs" | bc) && echo "$class $ratio" >> "$work/decode.ratios"
    bytes=$(stat -c %s "$work/streams/$class.DAT")
    rate() { [[ "$1" =~ ^[0-9.]+$ ]] && echo "scale=1; $bytes / $1 / 1000000" | bc || echo "-"; }  # MB/s of SECONDS
    printf '%-8s %10d %9s %8s %9.3f %9.3f %8s %7s %7.2f\n' "$class" "$bytes" "$(number 3 "$engine")" \
        "$(rate "$engine")" "$ours" "$theirs" "$(rate "$theirs")" "$(number 3 "$ratio")" \
        "$(echo "scale=4; $ours / $theirs" | bc)"
done

if [[ -n "${DECODE_ONLY:-}" ]]; then
    worst=$(grep -E '^(TEXT|EXE) ' "$work/decode.ratios" 2>/dev/null | sort -k2 -n | tail -1)
    echo "goal single-stream decode <= 0.35 x bsdtar (TEXT, EXE): worst ${worst:-none}"
    exit 0
fi

# ---- encoding: CPU time per byte and sizes ----
jlha_cpu=$(cpu_seconds "$work/jlha.lzh" jlha co5 "$work/jlha.lzh" $files)
bsdtar -tvf "$work/jlha.lzh" >/dev/null
lhasa_sizes() { lhasa v "$1" | awk '$1 ~ /^\[/ && NF >= 10 { print toupper($NF), $2 }' | sort; }
command -v lhasa >/dev/null && lhasa_sizes "$work/jlha.lzh" > "$work/jlha.sizes"
echo
echo "pack CPU time (user + system, the lower of two runs), whole corpus"
printf '%-8s %9s %9s %9s\n' PACKER SECONDS NS/BYTE VS-JLHA
printf '%-8s %9.3f %9.1f %9s\n' jlha "$jlha_cpu" "$(echo "scale=4; $jlha_cpu * 1000000000 / $total" | bc)" 1.00
header="FILE ORIGINAL JLHA"
for level in $levels; do
    cpu=$(cpu_seconds "$work/L$level.lib" "$kaplib" pack $(level_flag "$level") "$work/L$level.lib" $files)
    printf '%-8s %9.3f %9.1f %9.2f\n' "L$level" "$cpu" "$(echo "scale=4; $cpu * 1000000000 / $total" | bc)" \
        "$(echo "scale=4; $cpu / $jlha_cpu" | bc)"
    echo "$level $(echo "scale=4; $cpu / $jlha_cpu" | bc)" >> "$work/cpu.ratios"
    "$kaplib" list "$work/L$level.lib" | awk 'NR > 1 { print $1, $2 }' | sort > "$work/L$level.sizes"
    header="$header L$level"
done

echo
echo "stored sizes (bytes; * marks a file larger than jlha's)"
sizes="$work/jlha.sizes"
for level in $levels; do join "$sizes" "$work/L$level.sizes" > "$work/joined"; sizes="$work/joined.$level"; mv "$work/joined" "$sizes"; done
echo "$header" | awk '{ printf "%-12s", $1; for (i = 2; i <= NF; i++) printf " %10s", $i; print "" }'
while read -r name theirs rest; do
    printf '%-12s %10d %10d' "$name" "$(stat -c %s "$name")" "$theirs"
    for s in $rest; do
        mark=" "; (( s > theirs )) && mark="*"
        printf ' %9d%s' "$s" "$mark"
    done
    echo
done < "$sizes"
awk '{ for (i = 2; i <= NF; i++) t[i] += $i } END { printf "%-12s %10s", "TOTAL", ""; for (i = 2; i <= NF; i++) printf " %10d", t[i]; print "" }' "$sizes"
for level in $levels; do
    larger=$(join "$work/jlha.sizes" "$work/L$level.sizes" | awk '$3 > $2' | wc -l)
    echo "L$level: files larger than jlha's: $larger"
done

# ---- the goals ----
echo
worst=$(grep -E '^(TEXT|EXE) ' "$work/decode.ratios" 2>/dev/null | sort -k2 -n | tail -1)
echo "goal single-stream decode <= 0.35 x bsdtar (TEXT, EXE): worst ${worst:-none} -> $([[ -n "$worst" ]] && (( $(echo "${worst#* } <= 0.35" | bc) )) && echo met || echo NOT met)"
if [[ -n "$default_level" && -f "$work/L$default_level.sizes" ]]; then
    cpu_ratio=$(awk -v l="$default_level" '$1 == l { print $2 }' "$work/cpu.ratios")
    larger=$(join "$work/jlha.sizes" "$work/L$default_level.sizes" | awk '$3 > $2' | wc -l)
    met=$( (( $(echo "$cpu_ratio <= 1.0" | bc) )) && (( larger == 0 )) && echo met || echo NOT met)
    echo "goal default level L$default_level: CPU ${cpu_ratio} x jlha, files larger than jlha's $larger -> $met"
fi

# ---- Google Benchmark ----
if [[ -n "$bench" && -x "$bench" ]]; then
    echo
    "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '^(Benchmark|-|[a-z])'
fi
