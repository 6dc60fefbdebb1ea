#!/usr/bin/env bash
# Builds, makes the demo's distribution disks from examples/demo, and runs the installer on
# them: A: is a floppy drive holding the three demo disks (Ctrl-F4 swaps them), C: a fresh
# hard disk. Extra arguments go to the installer (for example --keys "ENTER ESC" for a
# headless run).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null
demo=$build_dir/demo
rm -rf "$demo"
mkdir -p "$demo/C"
bash scripts/demo-disks.sh "$PWD/$build_dir/kaplib" "$PWD/$demo/disks"
media=$(ls -d "$demo"/disks/DISK[0-9]* | paste -sd, -)
exec "$build_dir/kaplore" --drive "A=floppy:$media" --drive "C=$demo/C" --program 'A:\KAPLORE.EXE' "$@"
