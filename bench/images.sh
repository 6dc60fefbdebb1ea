#!/usr/bin/env bash
# Installing from and to disk images against the same install from and to folders:
#     bench/images.sh [BUILD_DIR]      (default build; needs mtools and dosfstools)
# Two distributions: the demo (three small disks) and a 20 MB one (ten disks of 2 MB made by
# kaplib disks). Each installs headless from folders onto a folder, and from floppy images
# (mtools) onto a fresh 32 MB FAT16 hard-disk image (mkfs.fat); best wall time of five runs.
# A third, many small files, installs from its folder onto a folder and onto the image.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
kaplore=$build/kaplore kaplib=$build/kaplib
for tool in mformat mcopy mkfs.fat; do
    command -v $tool >/dev/null || { echo "bench/images.sh needs $tool (mtools, dosfstools)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Folder disks in $1 -> floppy images $1.img/DISKn.img of the smallest geometry that holds them.
to_images() {
    mkdir -p "$1.img"
    for disk in "$1"/DISK[0-9]*; do
        local image=$1.img/$(basename "$disk").img kb
        kb=$(( $(du -sk --apparent-size "$disk" | cut -f1) + 64 ))
        local size=1440; [ $kb -gt 1400 ] && size=2880
        mformat -C -f $size -i "$image" ::
        mcopy -i "$image" "$disk"/* ::
    done
}

# The demo: its own disks and key file.
bash scripts/demo-disks.sh "$kaplib" "$work/demo" >/dev/null
to_images "$work/demo"
demo_keys=@$(realpath examples/demo/demo.keys)

# 20 MB: 80 files of 256 KB, half text-like, half random, on disks of 2 MB.
mkdir -p "$work/big-files"
for i in $(seq -w 1 80); do
    if [ $((10#$i % 2)) -eq 0 ]; then head -c 262144 /dev/urandom >"$work/big-files/F$i.BIN"
    else head -c 262144 < <(yes "line $i of a text file that repeats itself") >"$work/big-files/F$i.TXT"; fi
done
(cd "$work/big-files" && "$kaplib" disks --out "$work/big" --capacity 2400000 --product "Big" --version "1.0" \
    --script "$work/big-disks.txt" * >/dev/null)
{ printf '@DEFINEPROJECT\r\n@NAME = "Big"\r\n@VERSION = "1.0"\r\n@OUTDRIVE = C\r\n@SUBDIR = "\\\\BIG"\r\n@ENDPROJECT\r\n'
  sed 's/$/\r/' "$work/big-disks.txt"; } >"$work/big/DISK1/KAPLORE.DAT"
to_images "$work/big"
big_disks=$(ls -d "$work"/big/DISK[0-9]* | wc -l)
big_keys="ENTER ENTER ENTER"
for _ in $(seq 2 "$big_disks"); do big_keys+=" CTRL-F4 ENTER"; done
big_keys+=" ENTER ENTER ENTER ENTER"

# Many small files: 2,000 files of 4 KB on one folder disk, all into C:\APP (one directory of
# 2,000 entries on the image). Its source is the folder in both columns: only the target differs.
mkdir -p "$work/many/DISK1"
printf 'Many\r\n1.0\r\nDisk 1\r\n' >"$work/many/DISK1/DISK.ID"
{ printf '@DEFINEPROJECT\r\n@NAME = "Many"\r\n@VERSION = "1.0"\r\n@OUTDRIVE = C\r\n@SUBDIR = "\\\\APP"\r\n'
  printf '@ENDPROJECT\r\n@DEFINEDISK\r\n@LABEL = "Disk 1"\r\n'
  for i in $(seq -w 1 2000); do
      head -c 4096 /dev/urandom >"$work/many/DISK1/F$i.DAT"
      printf '@FILE F%s.DAT\r\n' "$i"
  done
  printf '@ENDDISK\r\n'; } >"$work/many/DISK1/KAPLORE.DAT"
many_keys="ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER"

media() { ls -d "$1"/DISK[0-9]* | sort -V | paste -sd, -; }

# One install; prints its wall time in seconds. $1 media, $2 target (folder or image), $3 keys.
install_once() {
    local target=$3 drive
    if [[ $target == *.img ]]; then rm -f "$target"; mkfs.fat -C -F 16 "$target" 32768 >/dev/null; drive=image:$target
    else rm -rf "$target"; mkdir -p "$target"; drive=$target; fi
    local start end
    start=$(date +%s%N)
    "$kaplore" --drive "A=floppy:$1" --drive "C=$drive" --program 'A:\KAPLORE.EXE' --keys "$2" >/dev/null 2>&1 ||
        { echo "the install onto $target failed" >&2; exit 1; }
    end=$(date +%s%N)
    echo "scale=4; ($end - $start) / 1000000000" | bc
}

best_of_five() {
    local best=999
    for _ in 1 2 3 4 5; do
        local t; t=$(install_once "$@")
        best=$(echo "if ($t < $best) $t else $best" | bc)
    done
    echo "$best"
}

printf '%-10s %12s %12s %8s\n' distribution folders images ratio
for name in demo big many; do
    keys=$demo_keys; [ $name = big ] && keys=$big_keys; [ $name = many ] && keys=$many_keys
    folders=$(best_of_five "$(media "$work/$name")" "$keys" "$work/c-folder")
    sources=$(media "$work/$name")
    [ $name != many ] && sources=$(ls "$work/$name.img"/DISK*.img | sort -V | paste -sd, -)
    images=$(best_of_five "$sources" "$keys" "$work/c.img")
    printf '%-10s %11ss %11ss %7sx\n' $name "$folders" "$images" "$(echo "scale=2; $images / $folders" | bc)"
done
