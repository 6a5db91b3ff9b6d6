#!/usr/bin/env bash
# Runs the viewer on the demo project of an install folder, with the engine's
# error log switched on, and shows what the run logged.
#
#   run_demo.sh INSTALL_FOLDER
#
# ZELVO_REGISTRY names the registry folder of the run (required). ZELVO_HEADLESS
# and ZELVO_FRAMES reach the viewer as they are set. Exits with the viewer's code.
set -uo pipefail
if [ $# -ne 1 ] || [ -z "${ZELVO_REGISTRY:-}" ]; then
  echo "usage: ZELVO_REGISTRY=FOLDER run_demo.sh INSTALL_FOLDER" >&2
  exit 2
fi
install=$(cd "$1" && pwd) || exit 2
if [ ! -f "$install/demo/Demo.zlv" ]; then
  echo "run_demo.sh: no demo project in $install/demo (the build makes it)" >&2
  exit 1
fi
"$install/zelvoreg" set 'HKCU\SOFTWARE\Norvik\Zelvo3D Viewers\1.20.000' WriteErrorLog Yes || exit 1

# The log is appended to: show only what this run adds.
log="$install/error.log"
before=$(stat -c %s "$log" 2>/dev/null || echo 0)
echo "Running ZelvoViewer demo/Demo.zlv in $install"
(cd "$install" && ./ZelvoViewer demo/Demo.zlv)
code=$?
echo "Logged by the run ($log):"
tail -c +$((before + 1)) "$log" 2>/dev/null | tr -d '\r'
echo "ZelvoViewer ended with exit code $code"
exit $code
