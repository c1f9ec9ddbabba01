#!/bin/sh
# Installs what the tests need (build tools and the real peers), builds and runs
# the whole suite: a plain build, then AddressSanitizer + UndefinedBehaviorSanitizer,
# then ThreadSanitizer for the servers. Debian 12, as root: ./scripts/test.sh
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
echo "== all tests passed"
