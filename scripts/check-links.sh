#!/usr/bin/env bash
# Fails when an object file of an installer folder needs a symbol that only a folder above it
# defines: the link-time twin of check-layers.sh, which sees only includes. The order is the
# numbered list of src/README.md; the objects are those a build directory holds for src/.
#     check-links.sh SRC BUILD
set -euo pipefail
src=$1 build=$2
mapfile -t order < <(sed -nE 's/^[0-9]+\. `([a-z_]+)`.*/\1/p' "$src/README.md")
[ ${#order[@]} -gt 0 ] || { echo "no folder order found in $src/README.md"; exit 1; }
command -v nm >/dev/null || { echo "nm is missing (Debian package binutils)"; exit 1; }
declare -A floor
for i in "${!order[@]}"; do floor[${order[$i]}]=$i; done
# Every object of a folder: .../src/FOLDER/NAME.cpp.o under any target of the build.
objects_of() { find "$build" -path "*/src/$1/*.cpp.o" -not -path "*/fuzz/*" 2>/dev/null; }
defined=$(mktemp)
trap 'rm -f "$defined"' EXIT
for name in "${order[@]}"; do
    while read -r object; do
        nm --defined-only -P "$object" 2>/dev/null | awk -v f="${floor[$name]}" '$2 ~ /[TWVDBR]/ {print $1, f}'
    done < <(objects_of "$name")
done | sort -u >"$defined"
[ -s "$defined" ] || { echo "no objects of src/ under $build"; exit 1; }
# Each object's undefined symbols against the lowest floor defining them, in one pass.
status=0
for name in "${order[@]}"; do
    while read -r object; do
        nm --undefined-only -P "$object" 2>/dev/null | awk -v o="src/$name/$(basename "${object%.o}")" '{print $1, o}'
    done < <(objects_of "$name") | awk -v here="${floor[$name]}" '{print $0, here}'
done >"$defined.needs"
trap 'rm -f "$defined" "$defined.needs"' EXIT
while read -r symbol object lowest; do
    echo "$object needs $(c++filt "$symbol"), defined only on the floor of src/${order[$lowest]}"
    status=1
done < <(awk 'NR == FNR { if (!($1 in low) || $2 < low[$1]) low[$1] = $2; next }
              ($1 in low) && low[$1] > $3 { print $1, $2, low[$1] }' "$defined" "$defined.needs")
[ $status -eq 0 ] && echo "links follow the order: ${order[*]}"
exit $status
