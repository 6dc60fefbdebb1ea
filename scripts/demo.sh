#!/usr/bin/env bash
# Builds, makes the demo's distribution disks from examples/demo, and runs the installer on
# them: A: is a floppy drive holding the three demo disks (Ctrl-F4 swaps them), C: a fresh
# hard disk. Extra arguments go to the installer (for example --keys "ENTER ESC" for a
# headless run).
set -euo pipefail
cd "$(dirname "$0")/.."
# KAPLORE and KAPLIB name programs already built (then nothing is installed or built), DEMO_DIR
# the directory for the disks and drive C: (default build/demo, replaced).
build_dir=${BUILD_DIR:-build}
[[ $build_dir == /* ]] || build_dir=$PWD/$build_dir
if [ -z "${KAPLORE:-}" ] || [ -z "${KAPLIB:-}" ]; then
    bash scripts/install-deps.sh
    bash scripts/build.sh >/dev/null
fi
kaplore=${KAPLORE:-$build_dir/kaplore}
kaplib=${KAPLIB:-$build_dir/kaplib}
demo=${DEMO_DIR:-$build_dir/demo}
rm -rf "$demo"
mkdir -p "$demo/C"
bash scripts/demo-disks.sh "$kaplib" "$demo/disks"
media=$(ls -d "$demo"/disks/DISK[0-9]* | paste -sd, -)
exec "$kaplore" --drive "A=floppy:$media" --drive "C=$demo/C" --program 'A:\KAPLORE.EXE' "$@"
