#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 20) on seed corpora made from the tests and the
# examples; fails on any finding (a crash, a sanitizer report, a leak, a timeout). The fuzz
# build (clang, -DKAPLORE_FUZZ=ON) lives in its own directory (KAPLORE_FUZZ_BUILD_DIR, default
# build-fuzz); findings are kept in it under findings/. Each target has its own input limit
# (never below its largest seed, so no seed is cut) and its own timeout (above what its slowest
# inputs take in the instrumented build). KAPLORE_FUZZ_PARALLEL runs that many targets at once.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
build="${KAPLORE_FUZZ_BUILD_DIR:-build-fuzz}"
parallel="${KAPLORE_FUZZ_PARALLEL:-1}"
# target, input limit in bytes, timeout in seconds
limits=(
    "fuzz_script 65536 10"
    "fuzz_library 65536 10"
    "fuzz_sysfiles 65536 10"
    "fuzz_diskid 4096 10"
    "fuzz_profile 65536 10"
    "fuzz_keys 65536 10"
    "fuzz_fat 800000 20"
    "fuzz_encoder 65536 30"
    "fuzz_archive 65536 20"
    "fuzz_dosbox_conf 16384 10"
    "fuzz_answers 16384 10"
    "fuzz_overlay 2048 20"
    "fuzz_fat_write 800000 20"
    "fuzz_plan 16384 10"
    "fuzz_diff 65536 10"
)
targets=()
for line in "${limits[@]}"; do targets+=("${line%% *}"); done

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

largest_seed() { find "$1" -type f -printf '%s\n' | sort -n | tail -n 1; }

# Runs one target; its log is $build/$t.log, and its status the target's exit status.
run_target() {
    local t="$1" max_len="$2" timeout="$3"
    local corpus="$build/corpus/$t" seed_max
    mkdir -p "$corpus"
    seed_max="$(largest_seed "$seeds/$t")"
    [ -n "$seed_max" ] && [ "$seed_max" -gt "$max_len" ] && max_len="$seed_max"
    (cd "$build/findings" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        "../fuzz/$t" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -max_len="$max_len" \
        -print_final_stats=1 "../corpus/$t" "../seeds/$t" 2>"../$t.log")
}

summary() {
    local t="$1"
    echo "== $t"
    grep -E "^stat::(number_of_executed_units|peak_rss_mb)|cov:" "$build/$t.log" | tail -n 3 || true
    echo "   corpus: $(ls "$build/corpus/$t" | wc -l) inputs"
}

echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $parallel at a time"
failed=()
declare -A pids
for line in "${limits[@]}"; do
    read -r t max_len timeout <<<"$line"
    run_target "$t" "$max_len" "$timeout" &
    pids[$t]=$!
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
done
for t in "${targets[@]}"; do
    if ! wait "${pids[$t]}"; then
        failed+=("$t")
        tail -n 40 "$build/$t.log"
    fi
    summary "$t"
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in ${failed[*]} (reproducers in $build/findings)" >&2
    exit 1
fi
echo "fuzz: no findings"
