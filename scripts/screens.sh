#!/usr/bin/env bash
# Makes the README's pictures of the demo: runs the demo headless with the keys of
# examples/demo/demo.keys, has every screen drawn as a PNG picture (8x16 console font of
# Debian's console-data) and keeps the ones the README shows, under stable names:
#     scripts/screens.sh [OUT]      (default docs/screens; replaced picture by picture)
# KAPLORE and KAPLIB name programs already built; without them the packages are installed
# and build/ is built first.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screens}
build_dir=${BUILD_DIR:-build}
if [ -z "${KAPLORE:-}" ] || [ -z "${KAPLIB:-}" ]; then
    bash scripts/install-deps.sh   # the font comes from console-data
    bash scripts/build.sh >/dev/null
fi
kaplore=${KAPLORE:-$PWD/$build_dir/kaplore}
kaplib=${KAPLIB:-$PWD/$build_dir/kaplib}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash scripts/demo-disks.sh "$kaplib" "$work/disks"
mkdir -p "$work/C"
"$kaplore" --drive "A=floppy:$work/disks/DISK1,$work/disks/DISK2,$work/disks/DISK3" --drive "C=$work/C" \
    --program 'A:\KAPLORE.EXE' --keys @examples/demo/demo.keys --screenshots "$work/all" >/dev/null

# Transcript screen number and the picture's name.
pictures=(
    "1 01-welcome"
    "2 02-drive"
    "3 03-directory"
    "7 04-parts"
    "9 05-colours"
    "10 06-name"
    "11 07-disk"
    "15 08-autoexec"
    "18 09-config"
    "20 10-finish"
)
mkdir -p "$out"
for entry in "${pictures[@]}"; do
    read -r number name <<<"$entry"
    cp "$work/all/$(printf 'screen-%03d.png' "$number")" "$out/$name.png"
done
