#!/usr/bin/env bash
# Configures and builds everything into build/ (or $BUILD_DIR). $CMAKE_ARGS goes to the configure
# step (for example -DKAPLORE_SANITIZE=ON), $JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
read -ra extra_args <<< "${CMAKE_ARGS:-}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "${extra_args[@]}" >/dev/null
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}"
