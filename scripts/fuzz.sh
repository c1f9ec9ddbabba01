#!/bin/sh
# Builds the libFuzzer targets with clang and fuzzes one of them:
#   scripts/fuzz.sh TARGET [SECONDS]   fuzz TARGET for SECONDS (default 60; 0 = until stopped)
#   scripts/fuzz.sh --list             the targets
# The sample corpus fuzz/corpus/TARGET is read, never written; what a run learns
# goes to build-fuzz/corpus/TARGET and a crashing input to build-fuzz/artifacts/.
# FUZZ_BUILD_DIR moves the build folder, FUZZ_ARGS adds libFuzzer options.
set -eu
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}

targets() { sed -n 's/^quillex_fuzz_target(\([a-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt; }

if [ "${1:-}" = "--list" ]; then
  targets
  exit 0
fi
if [ $# -lt 1 ] || ! targets | grep -qx "$1"; then
  echo "usage: $0 TARGET [SECONDS] | --list; targets:" >&2
  targets >&2
  exit 2
fi
target=$1
seconds=${2:-60}

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLEX_BUILD_FUZZ=ON -DQUILLEX_BUILD_TESTS=OFF -DQUILLEX_BUILD_UI=OFF >/dev/null
fi
if ! cmake --build "$build" --target "fuzz_$target" >"$build/fuzz_$target.build.log" 2>&1; then
  cat "$build/fuzz_$target.build.log" >&2
  exit 1
fi

# The targets write files (settings hive, profiles) on every input: in memory
# it goes faster. The folder goes afterwards, also when an input crashed.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=/dev/shm
fi
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/quillex-fuzz.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
set -- -artifact_prefix="$build/artifacts/$target/" -timeout=10 -max_total_time="$seconds" \
  -print_final_stats=1
[ -f "fuzz/$target.dict" ] && set -- "$@" -dict="fuzz/$target.dict"
# A target without samples of its own starts from the learned corpus alone.
samples=
[ -d "fuzz/corpus/$target" ] && samples="fuzz/corpus/$target"
# shellcheck disable=SC2086
"$build/fuzz/fuzz_$target" "$@" ${FUZZ_ARGS:-} "$build/corpus/$target" $samples
