#!/usr/bin/env bash
# Fails when an installer folder under src/ includes a header from a folder above it.
# The order is the numbered list of src/README.md: a folder may include its own headers and
# those of folders listed before it. src/host is the front end: it may include any folder.
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
mapfile -t order < <(sed -nE 's/^[0-9]+\. `([a-z_]+)`.*/\1/p' "$src/README.md")
[ ${#order[@]} -gt 0 ] || { echo "no folder order found in $src/README.md"; exit 1; }
declare -A floor
for i in "${!order[@]}"; do floor[${order[$i]}]=$i; done
status=0
for dir in "$src"/*/; do
    name=$(basename "$dir")
    [ "$name" = host ] && continue
    if [ -z "${floor[$name]+set}" ]; then
        echo "src/$name is not in the order of src/README.md"; status=1; continue
    fi
    while IFS=: read -r file line text; do
        target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
        [ "$target" = "$text" ] && continue
        if [ -z "${floor[$target]+set}" ] || [ "${floor[$target]}" -gt "${floor[$name]}" ]; then
            echo "${file#"$src"/}:$line: $name includes $target, which is above it"; status=1
        fi
    done < <(grep -Hn '^#include "' "$dir"*.[ch]pp 2>/dev/null || true)
done
[ $status -eq 0 ] && echo "includes follow the order: ${order[*]}"
exit $status
