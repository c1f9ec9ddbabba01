#!/bin/sh
# Installs what the tests need (build tools and the real peers), builds and runs
# the whole suite: a plain build, then AddressSanitizer + UndefinedBehaviorSanitizer,
# then ThreadSanitizer for the servers, then a short run of every fuzz target.
# Debian 12, as root: ./scripts/test.sh
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --test

echo "== formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run -Werror

run_suite() { # build-dir label cmake-args...
  dir=$1; label=$2; shift 2
  echo "== $dir"
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir"
  if [ -n "$label" ]; then
    ctest --test-dir "$dir" --output-on-failure -j2 -L "$label"
  else
    ctest --test-dir "$dir" --output-on-failure -j2
  fi
}

run_suite build "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLEX_BUILD_BENCH=ON
run_suite build-asan "" -DCMAKE_BUILD_TYPE=Debug -DQUILLEX_SANITIZE=address,undefined
run_suite build-tsan server -DCMAKE_BUILD_TYPE=Debug -DQUILLEX_SANITIZE=thread

# Every fuzz target replays its sample corpus and fuzzes for a few seconds
# (FUZZ_SECONDS); scripts/fuzz.sh runs one for longer.
echo "== build-fuzz"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLEX_BUILD_FUZZ=ON -DQUILLEX_BUILD_TESTS=OFF -DQUILLEX_BUILD_UI=OFF
cmake --build build-fuzz --target fuzz_targets
fuzz_failed=0
for target in $(./scripts/fuzz.sh --list); do
  log=build-fuzz/$target.log
  if ./scripts/fuzz.sh "$target" "${FUZZ_SECONDS:-10}" >"$log" 2>&1; then
    echo "fuzz $target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, no finding"
  else
    echo "fuzz $target: FAILED"
    tail -n 60 "$log"
    fuzz_failed=1
  fi
done
[ "$fuzz_failed" = 0 ]
echo "== all tests passed"
