#!/usr/bin/env bash
# Installs the Debian packages the fuzz build needs (clang and its libFuzzer runtime), only what is missing.
set -euo pipefail
bash "$(dirname "$0")/install-deps.sh" clang-14 libclang-rt-14-dev
