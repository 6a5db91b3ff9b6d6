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
  # LeakSanitizer's own tracer can crash at a program's exit while Mesa's
  # threads wind down ("Tracer caught signal 11"), failing a test that passed:
  # under the sanitizers a failed test gets one more run. A test that fails
  # twice fails the run.
  repeat=()
  [ "$preset" = asan ] && repeat=(--repeat until-pass:2)
  ctest --preset "$preset" -j "$jobs" "${repeat[@]}"
done
