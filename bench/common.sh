# Shared by the benchmark scripts (sourced): the repository's top, a Release build of the
# tools, a check for the peers a script needs, a scratch directory removed on exit, and the
# wall clock. Sets `here`; scratch_dir sets `work`.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_name=$(basename "$0")

# Builds TARGET... in the Release tree build-bench.
build_release() {
    cmake -S "$here" -B "$here/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    ninja -C "$here/build-bench" "$@" >/dev/null
}

# The tool GIVEN on the command line, else TARGET built now in build-bench; an absolute path.
given_or_built() {
    local given=$1 target=$2
    if [[ -z "$given" ]]; then
        build_release "$target"
        given="$here/build-bench/$target"
    fi
    readlink -f "$given"
}

# Sets `build` to the build directory GIVEN on the command line, else to build-bench with
# TARGET... built in it now; an absolute path.
build_dir_given_or_built() {
    local given=$1
    shift
    if [[ -n "$given" ]]; then
        build=$(readlink -f "$given")
    else
        build_release "$@"
        build="$here/build-bench"
    fi
}

# Ends the script (exit 2) naming the first TOOL that is not installed.
require_tools() {
    local tool
    for tool; do
        command -v "$tool" >/dev/null || { echo "$bench_name: $tool is not installed" >&2; exit 2; }
    done
}

# A fresh directory under /tmp named after PREFIX, in `work`, removed when the script ends.
scratch_dir() {
    work=$(mktemp -d "/tmp/$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
}

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
