#!/usr/bin/env bash
# The program's close when a worker cannot finish: the real window on a
# virtual X server, closed by SIGTERM while
#   - the audio device never returns from a write (the clocked test PCM's
#     `stall`: it takes a second of audio, then blocks forever), with an
#     audition started by the Space key so that the stream is inside that
#     write, and
#   - the daily update check waits for the updates.lock another process
#     holds.
# Each must end with exit status 0, naming on standard error the thread it
# leaves behind and the deadline it gave that thread (the program's own
# clock), and no more than 10 s after a plain close of the same program
# beside it (a second copy with nothing stuck, started with it and sent
# SIGTERM at the same moment, so that the sanitizers and the machine's load
# slow both closes). The deadlines are 1 to 1.5 s; the 10 s tell a close
# that waits for something beyond its deadline (a join, a network timeout)
# from two processes scheduled apart on a starved machine, which was seen
# to put more than 4 s between them. (The third such case, an installer
# download stuck on a slow server, needs an update service: the
# program's origins are compiled in and never read from the environment, so
# update-kit's UpdateShutdownTest closes the updater's own frames on one.)
#
#   lutmora/tests/window/shutdown_test.sh LUTMORA CLOCKED_PCM_PLUGIN PROJECT EVIDENCE_DIR
#
# Run it under scripts/with-xvfb.sh (it needs DISPLAY). The measured times
# are left in EVIDENCE_DIR/shutdown-times.txt.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: shutdown_test.sh LUTMORA CLOCKED_PCM_PLUGIN PROJECT EVIDENCE_DIR" >&2
  exit 2
fi
lutmora="$1"
plugin="$2"
project="$3"
evidence="$4"
if [ -z "${DISPLAY:-}" ]; then
  echo "shutdown_test.sh: no DISPLAY; run it under scripts/with-xvfb.sh" >&2
  exit 2
fi
mkdir -p "$evidence"
: >"$evidence/shutdown-times.txt"

# What the close may take beyond a plain close, and what the waits for a
# stage allow a loaded machine with a sanitized program (never reached by a
# working one).
stuck_allowance_ms=10000
stage_deadline_s=120
close_deadline_ms=$((stage_deadline_s * 1000))

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

now_ms() {
  echo $(($(date +%s%N) / 1000000))
}

# Waits until the command after the first argument succeeds, checking every
# 50 ms for at most $stage_deadline_s seconds, and gives up early when the
# program ($1) has ended. Its status: the command's last one.
wait_for() {
  local pid="$1"
  shift
  local until=$(($(now_ms) + stage_deadline_s * 1000))
  until "$@"; do
    if ! kill -0 "$pid" 2>/dev/null || [ "$(now_ms)" -ge "$until" ]; then
      return 1
    fi
    sleep 0.05
  done
}

# Starts the program on a copy of the project with a home of its own under
# $work/$1, the ALSA configuration $2 and the update settings $3. Sets
# `started_pid`.
start_program() {
  local name="$1" alsa="$2" updates="$3"
  local home="$work/$name/home"
  mkdir -p "$home/.config/velmor-software/lutmora"
  printf '%s' "$updates" >"$home/.config/velmor-software/lutmora/updates.json"
  cp "$project" "$home/project.lutmora"
  HOME="$home" XDG_CONFIG_HOME="" XDG_DATA_HOME="" ALSA_CONFIG_PATH="$alsa" \
    "$lutmora" "$home/project.lutmora" >"$work/$name/stdout" 2>"$work/$name/stderr" &
  started_pid=$!
  pids+=("$started_pid")
}

# The program's mapped top-level window, when it has one.
window_of() {
  local pid="$1" id
  for id in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$" &&
      xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

# Whether process $1 has a thread whose name (as the kernel keeps it) is $2.
has_thread() {
  local task
  for task in /proc/"$1"/task/*; do
    [ "$(cat "$task/comm" 2>/dev/null)" = "$2" ] && return 0
  done
  return 1
}

# Whether the stream thread of process $1 is blocked in pause(2), system
# call 34: the clocked PCM's write that never returns.
stream_stalled() {
  local task
  for task in /proc/"$1"/task/*; do
    if [ "$(cat "$task/comm" 2>/dev/null)" = "audio-io-stream" ] &&
      [ "$(cut -d' ' -f1 "$task/syscall" 2>/dev/null)" = "34" ]; then
      return 0
    fi
  done
  return 1
}

# Presses a key ($2, an X key name) in window $1 through the XTest
# extension, as a user would.
press_key() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import ctypes, sys, time
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtest = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(sys.argv[2].encode()))
x11.XSetInputFocus(display, int(sys.argv[1], 16), 1, 0)  # RevertToPointerRoot, now
x11.XSync(display, 0)
for down in (1, 0):
    xtest.XTestFakeKeyEvent(display, code, down, 0)
    x11.XSync(display, 0)
    time.sleep(0.05)
x11.XCloseDisplay(display)
PY
}

# Sends SIGTERM to the stuck case $1 and its plain companion $2 at the same
# moment and waits at most the close deadline for both to end; sets
# `closed_status` and `plain_status` (empty when one was still running) and
# `closed_ms` and `plain_ms`.
terminate_pair() {
  local pid="$1" plain="$2" before elapsed
  before="$(now_ms)"
  kill -TERM "$pid" "$plain"
  closed_status=""
  plain_status=""
  closed_ms=""
  plain_ms=""
  while true; do
    elapsed=$(($(now_ms) - before))
    if [ -z "$closed_ms" ] && ! kill -0 "$pid" 2>/dev/null; then
      closed_ms="$elapsed"
      closed_status=0
      wait "$pid" || closed_status=$?
    fi
    if [ -z "$plain_ms" ] && ! kill -0 "$plain" 2>/dev/null; then
      plain_ms="$elapsed"
      plain_status=0
      wait "$plain" || plain_status=$?
    fi
    if [ -n "$closed_ms" ] && [ -n "$plain_ms" ]; then
      break
    fi
    if [ "$elapsed" -ge "$close_deadline_ms" ]; then
      closed_ms="${closed_ms:-$elapsed}"
      plain_ms="${plain_ms:-$elapsed}"
      break
    fi
    sleep 0.01
  done
}

# Checks the end of case $1 (program $2, its standard error $3) against its
# plain companion $4 (started by start_plain): both exit 0, the case within
# the deadline and within $stuck_allowance_ms of the companion's close, and
# the late threads it named exactly those listed after it, one line each.
expect_closed() {
  local what="$1" pid="$2" errors="$3" plain="$4"
  shift 4
  terminate_pair "$pid" "$plain"
  if [ -z "$plain_status" ]; then
    fail "$what: the plain close beside it still running $close_deadline_ms ms after SIGTERM"
    return
  fi
  echo "$what: a plain close beside it: exit status $plain_status $plain_ms ms after SIGTERM" |
    tee -a "$evidence/shutdown-times.txt"
  [ "$plain_status" -eq 0 ] ||
    fail "$what: the plain close beside it: exit status $plain_status: $(cat "$plain_errors")"
  if [ -z "$closed_status" ]; then
    fail "$what: still running $close_deadline_ms ms after SIGTERM"
    return
  fi
  echo "$what: exit status $closed_status $closed_ms ms after SIGTERM" |
    tee -a "$evidence/shutdown-times.txt"
  [ "$closed_status" -eq 0 ] || fail "$what: exit status $closed_status: $(cat "$errors")"
  [ "$closed_ms" -le $((plain_ms + stuck_allowance_ms)) ] ||
    fail "$what: closed $closed_ms ms after SIGTERM, more than $stuck_allowance_ms ms after the plain close beside it ($plain_ms ms)"
  local named expected=""
  named="$(sed -n 's/^lutmora: the thread "\(.*\)" did not end within \([0-9]*\) ms; it is left to end with the program$/\1 \2/p' "$errors")"
  for late in "$@"; do
    expected+="$late"$'\n'
  done
  if [ "$named"$'\n' != "$expected" ]; then
    fail "$what: named as late: [$named], expected: [${expected%$'\n'}]; standard error: $(cat "$errors")"
  fi
  cp "$errors" "$evidence/$(tr ' ' '-' <<<"$what")-stderr.log"
}

# Starts the plain companion of case $1: the same program on the same
# project with nothing stuck. Sets `plain_pid` and `plain_errors` (its
# standard error); false when no window came.
start_plain() {
  start_program "$1-plain" "$work/null.conf" "$no_checks"
  plain_pid="$started_pid"
  plain_errors="$work/$1-plain/stderr"
  if ! wait_for "$plain_pid" window_of "$plain_pid" >/dev/null; then
    fail "$1: the plain program beside it showed no window"
    return 1
  fi
}

no_checks='{"automatic": false, "last_check": 0}'

cat >"$work/null.conf" <<CONF
</usr/share/alsa/alsa.conf>
pcm.!default { type null }
CONF

# ---- a device that never returns from a write ----
cat >"$work/stall.conf" <<CONF
</usr/share/alsa/alsa.conf>
pcm_type.lutmora_clocked { lib "$plugin" }
pcm.!default { type lutmora_clocked stall 48000 }
CONF
start_program stall "$work/stall.conf" "$no_checks"
stall_pid="$started_pid"
if ! start_plain stall; then
  :
elif ! wait_for "$stall_pid" window_of "$stall_pid" >/dev/null; then
  fail "stall: no window appeared"
else
  window="$(window_of "$stall_pid")"
  # Space plays the current target once the workbench takes keys (after
  # the preferences are loaded): pressed again while no output has been
  # opened. An audition opened late and stopped by a second press keeps
  # its output, whose stream goes on into the stall.
  played=""
  for _ in $(seq 1 "$((stage_deadline_s / 5))"); do
    press_key "$window" space
    until=$(($(now_ms) + 5000))
    while [ "$(now_ms)" -lt "$until" ]; do
      if has_thread "$stall_pid" "audio-core outp"; then
        played=1
        break 2
      fi
      kill -0 "$stall_pid" 2>/dev/null || break 2
      sleep 0.05
    done
  done
  if [ -z "$played" ]; then
    fail "stall: Space never opened the audio output: $(cat "$work/stall/stderr")"
  elif ! wait_for "$stall_pid" stream_stalled "$stall_pid"; then
    fail "stall: the stream never reached the device's stall"
  else
    expect_closed "a PCM whose write blocks forever" "$stall_pid" "$work/stall/stderr" \
      "$plain_pid" "audio-io-stream 1000"
  fi
fi

# ---- the daily check waiting for another instance's updates.lock ----
lock_dir="$work/lock/home/.config/velmor-software/lutmora"
mkdir -p "$lock_dir"
# The other instance: a process holding the lock until it is killed.
(
  exec 9>"$lock_dir/updates.lock"
  flock 9
  exec sleep 3600
) &
holder=$!
pids+=("$holder")
lock_held() {
  local inode
  inode="$(stat -c %i "$lock_dir/updates.lock" 2>/dev/null)" || return 1
  grep -q "FLOCK .*:$inode " /proc/locks
}
# Waiting for it: a blocked request shows in /proc/locks as "-> FLOCK".
lock_waited_for() {
  local inode
  inode="$(stat -c %i "$lock_dir/updates.lock")"
  grep -q -- "-> FLOCK .*:$inode " /proc/locks
}
if ! wait_for "$holder" lock_held; then
  fail "lock: the other instance never took updates.lock"
else
  # Automatic checks on and never made: the first frame starts one.
  start_program lock "$work/null.conf" '{"automatic": true, "last_check": 0}'
  lock_pid="$started_pid"
  if ! start_plain lock; then
    :
  elif ! wait_for "$lock_pid" lock_waited_for; then
    fail "lock: the update check never waited for updates.lock: $(cat "$work/lock/stderr")"
  else
    expect_closed "updates.lock held by another process" "$lock_pid" "$work/lock/stderr" \
      "$plain_pid" "update check 1500"
  fi
fi
kill -KILL "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true

if [ "$failures" -ne 0 ]; then
  echo "$failures shutdown check(s) failed" >&2
  exit 1
fi
echo "every shutdown check passed"
