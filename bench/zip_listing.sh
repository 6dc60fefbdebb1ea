#!/bin/bash
# kaplib list on a zip of disk folders (DISK1/, DISK2/, ...), for growing numbers of files:
# the time should grow with the files, in proportion. Each disk folder holds a DISK.ID, a small
# library and plain files (what a distribution's disk holds beside its library).
#
# Usage: bench/zip_listing.sh [path/to/kaplib] [counts...]   (default: a Release kaplib; 1000 2000 4000 8000)
set -euo pipefail
source "$(dirname "$0")/common.sh"

kaplib=$(given_or_built "${1:-}" kaplib)
shift || true
counts=("$@")
[[ ${#counts[@]} -gt 0 ]] || counts=(1000 2000 4000 8000)
require_tools bsdtar bc
scratch_dir kaplib-zip

per_disk=500
printf '%-8s %-6s %10s %10s\n' FILES DISKS BYTES SECONDS
for files in "${counts[@]}"; do
    set_dir="$work/set-$files"
    mkdir -p "$set_dir"
    disks=$(( (files + per_disk - 1) / per_disk ))
    for d in $(seq "$disks"); do
        disk="$set_dir/DISK$d"
        mkdir -p "$disk"
        printf 'Bench\n1.0\nDisk %d\n' "$d" > "$disk/DISK.ID"
        echo "library of disk $d" > "$work/README.TXT"
        (cd "$work" && "$kaplib" pack "$disk/FILES.LIB" README.TXT >/dev/null)
        first=$(( (d - 1) * per_disk + 1 ))
        last=$(( d * per_disk < files ? d * per_disk : files ))
        for n in $(seq "$first" "$last"); do echo "file $n" > "$disk/F$n.TXT"; done
    done
    (cd "$set_dir" && bsdtar --format zip -cf "$work/set-$files.zip" DISK*)
    start=$(now)
    "$kaplib" list "$work/set-$files.zip" >/dev/null
    end=$(now)
    printf '%-8s %-6s %10s %10.3f\n' "$files" "$disks" "$(stat -c %s "$work/set-$files.zip")" "$(elapsed "$start" "$end")"
done
