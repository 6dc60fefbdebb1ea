#!/usr/bin/env bash
# Builds, makes the demo's distribution disks from examples/demo, and runs the installer on
# them: A: is a floppy drive holding the demo disks (Ctrl-F4 swaps them), C: a fresh hard disk.
# Extra arguments go to the installer (for example --keys "ENTER ESC" for a headless run).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null
demo=$build_dir/demo
rm -rf "$demo"
mkdir -p "$demo/C"
"$build_dir/kaplib" disks --out "$demo/disks" --capacity 12288 --reserve-first 2048 --product "KAPLORE Demo" --version "1.0" \
    examples/demo/files/README.TXT examples/demo/files/LICENSE.TXT examples/demo/files/DEMO.BAT \
    examples/demo/files/GUIDE.TXT >/dev/null
cp examples/demo/KAPLORE.DAT "$demo/disks/DISK1/"
media=$(ls -d "$demo"/disks/DISK[0-9]* | paste -sd, -)
exec "$build_dir/kaplore" --drive "A=floppy:$media" --drive "C=$demo/C" --program 'A:\KAPLORE.EXE' "$@"
