#!/usr/bin/env bash
# Builds the default preset and runs the main job: the engine host zelvohost,
# which loads Tessary.dll, starts the engine, loads the project and runs
# frames (arguments are passed on: zelvohost [frames]).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target zelvohost
mkdir -p build/default/registry
ZELVO_REGISTRY="$PWD/build/default/registry" build/default/zelvo/zelvohost "$@"
