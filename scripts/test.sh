#!/usr/bin/env bash
# Builds everything and runs every test: the default build, then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer. JOBS sets how
# many compilers and tests run at once (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "test.sh: JOBS must be a whole number above 0, not '$jobs'" >&2
  exit 2
fi
for preset in default asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
