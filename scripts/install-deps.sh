#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need (only what is missing);
# given package names, those instead.
set -euo pipefail
packages=("$@")
[ ${#packages[@]} -gt 0 ] || packages=(cmake bc ninja-build g++ pkg-config libncurses-dev libtomlplusplus-dev libcli11-dev
          libgtest-dev libgmock-dev libbenchmark-dev tmux lhasa jlha-utils libarchive-tools
          libpng-dev zlib1g-dev console-data man-db bash-completion nlohmann-json3-dev
          libarchive-dev mtools dosfstools dosbox nasm bsdutils libxml2-dev libssl-dev libxml2-utils
          libarchive-zip-perl strace)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
