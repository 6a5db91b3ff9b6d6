#!/usr/bin/env bash
# Builds every benchmark program in the release configuration, runs each one
# and prints one table of their figures. Arguments go to every program (for
# example --benchmark_filter=Frame or --benchmark_repetitions=5); JOBS sets how
# many compilers run at once (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "bench.sh: JOBS must be a whole number above 0, not '$jobs'" >&2
  exit 2
fi
cmake --preset release >/dev/null
cmake --build --preset release --target benchmarks -j "$jobs"

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
failed=()
outputs=()
while read -r name program; do
  echo "== $name" >&2
  # Headless: the programs draw offscreen and open no window.
  if ! ZELVO_HEADLESS=1 "$program" --benchmark_format=json "$@" </dev/null >"$results/$name.json" 2>"$results/$name.err"; then
    failed+=("$name")
    cat "$results/$name.err" >&2
  fi
  outputs+=("$results/$name.json")
done <build/release/benchmarks.txt

status=0
python3 scripts/bench_table.py "${outputs[@]}" || status=1
if ((${#failed[@]})); then
  echo "bench.sh: these programs failed: ${failed[*]}" >&2
  status=1
fi
((status == 0)) || echo "bench.sh: a benchmark's own check failed (see the error rows above)" >&2
exit "$status"
