#!/usr/bin/env bash
# Runs every test that opens a window, a pseudo-terminal or a child program
# (the CTest labels "window" and "child") ROUNDS times in a row while the
# machine is loaded, and prints how often each passed.
#
#   scripts/stress-tests.sh [preset...]       (default: default asan)
#
# ROUNDS      rounds per preset (default 20)
# PARALLEL    tests run at once within a round (default: half the processors)
# BURNERS     CPU burners started for the load (default: one per processor;
#             0 runs on an idle machine)
# LABELS      CTest label expression (default: window|child)
# TESTS       regular expression of the tests to run among them (ctest -R)
# EXCLUDE     regular expression of tests left out (ctest -E; default none)
# BUILD       0 runs what is built without building the presets first
# Logs: build/<preset>/stress/round-N.log.
set -uo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
((${#presets[@]})) || presets=(default asan)
rounds=${ROUNDS:-20}
cpus=$(nproc)
parallel=${PARALLEL:-$(((cpus + 1) / 2))}
burners=${BURNERS:-$cpus}
labels=${LABELS:-window|child}
exclude=${EXCLUDE:-}
tests=${TESTS:-}
for setting in "ROUNDS=$rounds" "PARALLEL=$parallel" "BURNERS=$burners"; do
  if ! [[ ${setting#*=} =~ ^[0-9]+$ ]]; then
    echo "stress-tests.sh: ${setting%%=*} must be a whole number, not '${setting#*=}'" >&2
    exit 2
  fi
done
((rounds > 0 && parallel > 0)) || { echo "stress-tests.sh: ROUNDS and PARALLEL must be above 0" >&2; exit 2; }

load=()
stop_load() {
  ((${#load[@]})) && kill "${load[@]}" 2>/dev/null
  ((${#load[@]})) && wait "${load[@]}" 2>/dev/null
  load=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM

for preset in "${presets[@]}"; do
  [ "${BUILD:-1}" = 0 ] && break
  echo "== building $preset"
  if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset" -j "$cpus" >/dev/null; then
    echo "stress-tests.sh: the $preset build failed" >&2
    exit 1
  fi
done

# The load: one busy loop per burner, on the processors this script may use.
for ((i = 0; i < burners; i++)); do
  bash -c 'while :; do :; done' &
  load+=($!)
done
echo "== load: $burners CPU burners; $rounds rounds, $parallel tests at once"

ctest_args=(-L "$labels" -j "$parallel")
[ -n "$exclude" ] && ctest_args+=(-E "$exclude")
[ -n "$tests" ] && ctest_args+=(-R "$tests")
tables=()
for preset in "${presets[@]}"; do
  folder="build/$preset/stress"
  rm -rf "$folder"
  mkdir -p "$folder"
  start=$SECONDS
  for ((round = 1; round <= rounds; round++)); do
    ctest --preset "$preset" "${ctest_args[@]}" >"$folder/round-$round.log" 2>&1
    failed=$(grep -c -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception|Not Run)' \
      "$folder/round-$round.log")
    echo "$preset round $round/$rounds: $failed failed ($((SECONDS - start))s)"
  done
  # "  3/41 Test  #7: Name ......   Passed    1.20 sec" -> name and outcome.
  table=$(cat "$folder"/round-*.log |
    sed -n -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.*[ *]*([A-Za-z]+( Run)?).*/\1 \2/p' |
    awk -v rounds="$rounds" -v preset="$preset" '
      $2 != "Skipped" && $2 != "Disabled" { runs[$1]++; if ($2 == "Passed") passes[$1]++ }
      END {
        for (name in runs) printf "%-8s %-80s %2d/%d\n", preset, name, passes[name], rounds
      }' | sort -k2)
  tables+=("$table")
done
stop_load

echo "== passes per test"
bad=0
for table in "${tables[@]}"; do
  echo "$table"
  grep -q -v -E " ${rounds}/${rounds}$" <<<"$table" && bad=1
done
exit "$bad"
