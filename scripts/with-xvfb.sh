#!/usr/bin/env bash
# Runs a command against a private Xvfb server (Mesa's software GL draws in
# it) and returns the command's status. The server picks a free display
# itself, so any number of these can start at once, beside other servers.
#
#   scripts/with-xvfb.sh COMMAND [ARG...]
#
# XVFB_EXTRA_ARGS adds arguments to the server's command line (a test of a
# server without compositing passes "-extension Composite").
#
# The server never resets (-noreset): by default an X server starts over
# when its last client leaves, and a client that connects while it does is
# refused. A test that polls the server (xwininfo, xprop) while the program
# under test is still starting is then that last client, and the program
# found "no display" and gave up (measured here: 56 of 300 connections
# refused beside a polling client; none with -noreset).
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: with-xvfb.sh COMMAND [ARG...]" >&2
  exit 2
fi

workdir="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT

# shellcheck disable=SC2086 # the extra arguments are meant to split
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset ${XVFB_EXTRA_ARGS:-} 3>"$workdir/display" \
  >"$workdir/server.log" 2>&1 &
server=$!

for _ in $(seq 1 200); do
  if [ -s "$workdir/display" ]; then
    break
  fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "with-xvfb: Xvfb did not start:" >&2
    cat "$workdir/server.log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$workdir/display" ]; then
  echo "with-xvfb: Xvfb named no display within 10 s" >&2
  exit 1
fi

export DISPLAY=":$(tr -d '[:space:]' <"$workdir/display")"
export LIBGL_ALWAYS_SOFTWARE=1
# No rendering thread of Mesa's own: the drawing thread rasterizes its frame
# itself. The tests that run beside these (some of them timing-sensitive)
# keep the machine's cores, and no frame waits on a hand-off to a thread that
# shares a processor with it: measured on two processors, the windowed tests
# took 10% less time (118-124 s against 130-136 s) and 4% less processor
# time than with one rendering thread.
export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"
status=0
"$@" || status=$?
exit "$status"
