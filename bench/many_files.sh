#!/bin/bash
# Installs of many small files against `bsdtar -x` of the same files, in one run:
# 100, 1,000 and 5,000 files of 4 KB into an empty directory, and 100 files into a directory
# that already holds 5,000. The distributions are plain files on the floppy folder; the tar
# is made by bsdtar of the same files. Best wall time of five runs each (RUNS), the two tools
# taking turns.
#
# Usage: bench/many_files.sh [path/to/kaplore]   (default: builds build-bench/kaplore)
#        RUNS=1 bench/many_files.sh ...          (fewer runs, for a slow build)
set -euo pipefail

source "$(dirname "$0")/common.sh"
kaplore=$(given_or_built "${1:-}" kaplore)
require_tools bsdtar bc
scratch_dir kaplore-many
keys="ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER"


# A floppy folder with `count` files of 4 KB and a plan that installs them to C:\APP.
make_dist() {
    local dist=$1 count=$2
    mkdir -p "$dist"
    printf 'Test Product\r\n1.0\r\nDisk 1\r\n' > "$dist/DISK.ID"
    python3 - "$dist" "$count" <<'PY'
import os, sys
dist, n = sys.argv[1], int(sys.argv[2])
lines = ['@DEFINEPROJECT', '    @NAME = "Test Product"', '    @VERSION = "1.0"', '    @OUTDRIVE = C',
         '    @SUBDIR = "\\\\APP"', '@ENDPROJECT', '@DEFINEDISK', '@LABEL = "Disk 1"']
for i in range(n):
    name = 'F%05d.TXT' % i
    lines.append('@FILE ' + name)
    with open(os.path.join(dist, name), 'wb') as f:
        f.write(os.urandom(4096))
lines.append('@ENDDISK')
with open(os.path.join(dist, 'KAPLORE.DAT'), 'w') as f:
    f.write('\r\n'.join(lines) + '\r\n')
PY
    (cd "$dist" && bsdtar -cf "$work/$(basename "$dist").tar" F*.TXT)
}

# The target: an empty C:\APP, or one that already holds `existing` other files.
fresh_target() {
    local target=$1 existing=$2
    rm -rf "$target"
    mkdir -p "$target/APP"
    if (( existing > 0 )); then
        python3 -c "
import sys
for i in range(int(sys.argv[2])):
    open('%s/APP/G%05d.TXT' % (sys.argv[1], i), 'wb').write(b'x' * 4096)" "$target" "$existing"
    fi
    # What earlier runs left to write back goes to disk now, not during the next timed run.
    sync
}

# Both sources are read once untimed before each run: the tools are timed on files in the
# page cache, whatever else the host did to the cache meanwhile.
warm_sources() { cat "$1"/* "$work/$(basename "$1").tar" >/dev/null; }

run_kaplore() {
    local dist=$1 target=$2
    # Started as bsdtar is, without a subshell of its own around it.
    "$kaplore" --drive "A=floppy:$dist" --drive "C=$target" --program 'A:\KAPLORE.EXE' \
        --keys "$keys" --screens "$work/screens.txt" >/dev/null 2>&1
}

run_bsdtar() { bsdtar -xf "$work/$(basename "$1").tar" -C "$2/APP"; }

# One timed run of `tool` into a fresh target (made untimed), checked for its files.
timed_run() {
    local tool=$1 dist=$2 count=$3 existing=$4
    fresh_target "$work/target" "$existing"
    warm_sources "$dist"
    local s e
    s=$(now); "$tool" "$dist" "$work/target"; e=$(now)
    local got; got=$(ls "$work/target/APP" | wc -l)
    if (( got != count + existing )); then
        echo "many_files.sh: $tool left $got files, expected $((count + existing))" >&2; exit 1
    fi
    elapsed "$s" "$e"
}

min() { if [[ -z "$1" ]] || (( $(echo "$2 < $1" | bc) )); then echo "$2"; else echo "$1"; fi; }

# Best of $RUNS for each tool, their runs taken in turn so that both meet the same state of
# the machine (a shared host's speed drifts within a minute). Sets `ours` and `theirs`.
runs=${RUNS:-5}
best_of_both() {
    local dist=$1 count=$2 existing=$3
    ours="" theirs=""
    for (( run = 0; run < runs; ++run )); do
        ours=$(min "$ours" "$(timed_run run_kaplore "$dist" "$count" "$existing")")
        theirs=$(min "$theirs" "$(timed_run run_bsdtar "$dist" "$count" "$existing")")
    done
}

printf '%-22s %9s %9s %7s %12s %12s\n' CASE KAPLORE BSDTAR RATIO "MS/FILE" "BSDTAR MS/F"
first_per_file=""
for spec in 100:0 1000:0 5000:0 100:5000; do
    count=${spec%%:*} existing=${spec##*:}
    dist="$work/dist$count"
    [[ -d "$dist" ]] || make_dist "$dist" "$count"
    best_of_both "$dist" "$count" "$existing"
    label="$count files"
    (( existing > 0 )) && label="$count into $existing"
    per_file=$(echo "scale=4; $ours * 1000 / $count" | bc)
    printf '%-22s %9.3f %9.3f %7.2f %12.3f %12.3f\n' "$label" "$ours" "$theirs" \
        "$(echo "scale=4; $ours / $theirs" | bc)" "$per_file" "$(echo "scale=4; $theirs * 1000 / $count" | bc)"
    [[ -z "$first_per_file" ]] && first_per_file=$per_file
    last_per_file[$count$existing]=$per_file
done
echo
echo "time per file, 5,000 against 100: $(echo "scale=3; ${last_per_file[50000]} / $first_per_file" | bc)x"
