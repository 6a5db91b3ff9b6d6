#!/usr/bin/env bash
# Builds everything and runs every test: the default build, then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer. JOBS sets how
# many compilers and tests run at once (default: one per processor).
# Both presets run to the end, whatever fails in one; the script then prints
# one line per preset and fails if either did.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh || exit
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "test.sh: JOBS must be a whole number above 0, not '$jobs'" >&2
  exit 2
fi

summaries=()
failed=0
for preset in default asan; do
  echo "== $preset"
  start=$SECONDS
  log=$(mktemp)
  outcome=""
  if ! cmake --preset "$preset" >/dev/null; then
    outcome="configure failed"
    failed=1
  elif ! cmake --build --preset "$preset" -j "$jobs"; then
    outcome="build failed"
    failed=1
  else
    ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    # "100% tests passed, 0 tests failed out of 412"
    counts=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\2 \1/p' "$log" | tail -n 1)
    if [ -n "$counts" ]; then
      read -r run bad <<<"$counts"
      outcome="$run tests run, $bad failed"
    else
      outcome="no test summary"
    fi
    [ "$status" -eq 0 ] || outcome+=" (ctest exit $status)"
    [ "$status" -eq 0 ] || failed=1
  fi
  rm -f "$log"
  elapsed=$((SECONDS - start))
  summaries+=("$(printf '%-8s %s, %dm%02ds' "$preset:" "$outcome" $((elapsed / 60)) $((elapsed % 60)))")
done

echo "== summary"
printf '%s\n' "${summaries[@]}"
exit "$failed"
