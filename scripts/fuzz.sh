#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 20) on seed corpora made from the tests and the
# examples; fails on any finding (a crash, a sanitizer report, a leak, a timeout). The fuzz
# build (clang, -DKAPLORE_FUZZ=ON) lives in its own directory (KAPLORE_FUZZ_BUILD_DIR, default
# build-fuzz); findings are kept in it under findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
build="${KAPLORE_FUZZ_BUILD_DIR:-build-fuzz}"
targets=(fuzz_script fuzz_library fuzz_sysfiles fuzz_diskid fuzz_profile fuzz_keys fuzz_fat fuzz_encoder)

if [ -z "${KAPLORE_FUZZ_NO_BUILD:-}" ]; then
    bash scripts/install-fuzz-deps.sh
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAPLORE_FUZZ=ON \
          -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
    cmake --build "$build" -j "${KAPLORE_FUZZ_JOBS:-6}" --target "${targets[@]}" fuzz_seeds
fi

seeds="$build/seeds"
rm -rf "$seeds"
"$build/fuzz/fuzz_seeds" "$seeds"
mkdir -p "$build/findings" "$build/corpus"
failed=()
for t in "${targets[@]}"; do
    corpus="$build/corpus/$t"
    mkdir -p "$corpus"
    echo "== $t: ${seconds}s"
    if ! (cd "$build/findings" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
          "../fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
          -print_final_stats=1 "../corpus/$t" "../seeds/$t" 2>"../$t.log"); then
        failed+=("$t")
        tail -n 40 "$build/$t.log"
    fi
    grep -E "^stat::(number_of_executed_units|peak_rss_mb)|cov:" "$build/$t.log" | tail -n 3 || true
    echo "   corpus: $(ls "$corpus" | wc -l) inputs"
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in ${failed[*]} (reproducers in $build/findings)" >&2
    exit 1
fi
echo "fuzz: no findings"
