#!/usr/bin/env bash
# Builds the default preset and runs the main job: the viewer ZelvoViewer on
# the demo project that the build makes (build/default/zelvo/demo/Demo.zlv),
# with the engine's error log switched on so that the run shows what ran.
# With a display the viewer opens its window and runs until it is closed;
# without one it runs headless for $ZELVO_FRAMES frames (default 300).
# ZELVO_CAPTURE=/abs/path.png writes the last presented frame to that file.
# JOBS sets how many compilers run at once (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "demo.sh: JOBS must be a whole number above 0, not '$jobs'" >&2
  exit 2
fi
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target ZelvoViewer zelvoreg zlvdemo_project
mkdir -p build/default/registry
export ZELVO_REGISTRY="$PWD/build/default/registry"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export ZELVO_HEADLESS=1
  export ZELVO_FRAMES="${ZELVO_FRAMES:-300}"
  echo "No display: the viewer runs headless for $ZELVO_FRAMES frames."
elif [ -z "${ZELVO_FRAMES:-}" ]; then
  echo "The demo runs in its window until you close it (or press Ctrl+C here)."
fi
exec bash tools/zlvdemo/run_demo.sh build/default/zelvo
