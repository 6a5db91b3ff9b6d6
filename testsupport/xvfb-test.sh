#!/usr/bin/env bash
# xvfb-test.sh <seconds> <program> [args...]
# Runs a test program on a virtual X server of its own, so that tests can run
# at once: Xvfb takes a free display itself (-displayfd) instead of a number
# guessed beforehand. The server accepts only the program's cookie (as
# xvfb-run sets it up) and is ended with the program. <seconds> bounds the
# wait for the server to come up.
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: xvfb-test.sh <seconds> <program> [args...]" >&2
  exit 2
fi
wait_seconds=$1
shift
folder=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-xvfb.XXXXXX") || exit 1
server=""
finish() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$folder"
}
trap finish EXIT
trap 'exit 143' TERM INT

auth="$folder/Xauthority"
: >"$auth"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server takes every cookie of its file, whatever display the entry names.
xauth -q -f "$auth" add :0 . "$cookie" || exit 1
mkfifo "$folder/display" || exit 1
# -noreset: the server stays as it is when its last client leaves, so that a
# test's next connection never meets a server in the middle of a reset.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -auth "$auth" 3>"$folder/display" \
  >"$folder/server.log" 2>&1 &
server=$!
display=""
# Xvfb writes the display's number once it takes connections; its end closes
# the pipe, so a server that fails to start ends the wait too.
read -r -t "$wait_seconds" display <"$folder/display"
if ! [[ $display =~ ^[0-9]+$ ]]; then
  echo "xvfb-test.sh: the virtual X server did not start within $wait_seconds seconds:" >&2
  cat "$folder/server.log" >&2
  exit 1
fi
xauth -q -f "$auth" add ":$display" . "$cookie" || exit 1
DISPLAY=":$display" XAUTHORITY="$auth" "$@"
status=$?
exit "$status"
