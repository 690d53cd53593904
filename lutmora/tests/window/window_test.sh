#!/usr/bin/env bash
# The program's real window on a virtual X server (Mesa's software GL):
# its size, title, class and icon as the X server sees them, a screenshot of
# the workbench it draws, its worker threads, its memory file, the close by
# SIGTERM, projects that cannot be opened, and a start with no display,
# which fails before any font work (traced by strace). Every wait polls for
# what it waits for, with a deadline long enough for a sanitizer build on a
# loaded machine; no check holds a run to a time.
#
#   lutmora/tests/window/window_test.sh LUTMORA EVIDENCE_DIR
#
# LUTMORA is the built program; the screenshot and the logs are left in
# EVIDENCE_DIR. The script starts its own server through xvfb-run (a
# 1600 × 1000 screen at depth 24) unless it already runs under one.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: window_test.sh LUTMORA EVIDENCE_DIR" >&2
  exit 2
fi
lutmora="$1"
evidence="$2"

if [ -z "${LUTMORA_WINDOW_TEST_SERVER:-}" ]; then
  # xvfb-run picks a display number that looks free and then starts the
  # server; a run beside it may pick the same one, and then the server fails
  # to start: try again. The server never resets (as in scripts/with-xvfb.sh):
  # this script polls it while the program starts, and a server that starts
  # over when its last client leaves refuses the program's connection.
  # Mesa draws without a rendering thread of its own, as under
  # scripts/with-xvfb.sh.
  mkdir -p "$evidence"
  for _ in 1 2 3; do
    status=0
    LUTMORA_WINDOW_TEST_SERVER=1 LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS="${LP_NUM_THREADS:-0}" \
      xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24 -nolisten tcp -noreset" \
      "$0" "$@" 2> >(tee "$evidence/stderr.log" >&2) || status=$?
    wait
    if [ "$status" -ne 0 ] && grep -q "Xvfb failed to start" "$evidence/stderr.log"; then
      sleep 1
      continue
    fi
    exit "$status"
  done
  exit 1
fi

# LeakSanitizer's own exit status, told apart from the program's.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}exitcode=23"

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
pass() {
  echo "ok: $*"
}

# Passes `what` when the command after it succeeds, else fails it.
expect() {
  local what="$1"
  shift
  if "$@"; then
    pass "$what"
  else
    fail "$what"
  fi
}

now_ms() {
  echo $(($(date +%s%N) / 1000000))
}

# How long a stage may take before it counts as hung. Every wait below ends
# at its event (a window mapped, a process ended, a file published); these
# bounds only stop a run that would wait forever, and are far above what a
# sanitized program needs on a machine loaded by other builds.
stage_deadline_s=120

# Starts the program with a home of its own under $work/$1; the rest are its
# arguments. Sets `started_pid` and `started_at` (ms).
start_program() {
  local name="$1"
  shift
  mkdir -p "$work/$name/home"
  started_at="$(now_ms)"
  HOME="$work/$name/home" XDG_CONFIG_HOME="" XDG_DATA_HOME="" \
    "$lutmora" "$@" >"$work/$name/stdout" 2>"$work/$name/stderr" &
  started_pid=$!
  pids+=("$started_pid")
}

# The top-level window of process $1, waiting for it up to the stage
# deadline; empty when none appeared.
window_of() {
  local pid="$1" id
  for _ in $(seq 1 $((stage_deadline_s * 10))); do
    for id in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
      if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$"; then
        if xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable"; then
          echo "$id"
          return
        fi
      fi
    done
    if ! kill -0 "$pid" 2>/dev/null; then
      return
    fi
    sleep 0.1
  done
}

# Standard error of a finished run ($1) without LeakSanitizer's report of
# Mesa's software driver: one buffer of the window's GL context that the
# driver keeps in a library unloaded with the display connection, reported
# with a one-frame stack in swrast_dri.so or, once unmapped, in an unknown
# module (so no suppression can name it). Any other leak stays in the text.
# Exit status 0 when only that report was removed, 1 otherwise.
without_driver_leak() {
  /usr/bin/python3 - "$1" <<'PY'
import re, sys
text = open(sys.argv[1], errors="replace").read()
report = re.compile(r"\n?=+\n==\d+==ERROR: LeakSanitizer: detected memory leaks\n(.*?)\nSUMMARY: AddressSanitizer: [^\n]*\n", re.S)
removed = False
def drop(match):
    global removed
    blocks = [b for b in match.group(1).strip().split("\n\n") if b.strip()]
    for block in blocks:
        frames = [l for l in block.splitlines() if l.strip().startswith("#")]
        if not (len(frames) == 2 and "realloc" in frames[0]
                and ("swrast_dri.so" in frames[1] or "<unknown module>" in frames[1])):
            return match.group(0)
    removed = True
    return ""
rest = report.sub(drop, text)
sys.stdout.write(rest.strip())
sys.exit(0 if removed else 1)
PY
}

# Sends SIGTERM to $1 and checks that it exits with 0 ($3: its standard
# error, for LeakSanitizer's status); a program still running the stage deadline
# later has hung (the close's own bound, with a worker that cannot finish,
# is shutdown_test.sh's). LeakSanitizer's own tracer may crash at the exit of a program
# with many threads on a loaded machine ("Tracer caught signal 11", a
# "fatal error" with no leak report): then no leak check ran and the
# program's status is lost, which is neither a pass nor a fail;
# `leak_check_failed` is set to 1 and the caller runs the case again.
leak_check_failed=0
terminate() {
  local pid="$1" what="$2" errors="$3" before status=0 waited
  leak_check_failed=0
  before="$(now_ms)"
  kill -TERM "$pid"
  for _ in $(seq 1 $((stage_deadline_s * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$what: still running ${stage_deadline_s} s after SIGTERM"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return
  fi
  wait "$pid" || status=$?
  waited=$(($(now_ms) - before))
  if [ "$status" -eq 23 ] && grep -q "LeakSanitizer has encountered a fatal error" "$errors" &&
    ! grep -q "detected memory leaks" "$errors"; then
    echo "note: $what: LeakSanitizer's tracer failed, no leak check ran: $(grep -m 1 'Tracer caught' "$errors" || true)"
    leak_check_failed=1
    return
  fi
  # LeakSanitizer's exit status, when Mesa's one buffer was all it found.
  if [ "$status" -eq 23 ] && without_driver_leak "$errors" >"$errors.rest"; then
    echo "note: $what: Mesa's driver buffer reported as a leak, accepted"
    status=0
    mv "$errors.rest" "$errors"
  fi
  if [ "$status" -eq 0 ]; then
    pass "$what: SIGTERM exits 0 in $waited ms"
  else
    fail "$what: SIGTERM exit status $status"
  fi
}

# ---- no display ----
# A start without a display fails with one line on standard error, exit 1,
# before any font work: traced, it opens no font file and no font directory
# (the CJK font's search walks "fonts" directories beside the program, then
# reads the system's collection). `font_opens` prints the first traced open
# of a font file or directory, with its line number.
font_opens() {
  grep -n -m 1 -E '"([^"]*/)?fonts(/[^"]*)?"|\.(ttf|ttc|otf)(\.br)?"|NotoSans' "$1" 2>/dev/null || true
}
mkdir -m 700 "$work/runtime"
no_display() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER HOME="$work" \
    XDG_RUNTIME_DIR="$work/runtime" "$@"
}
status=0
no_display "$lutmora" >"$work/no-display.out" 2>"$work/no-display.err" || status=$?
message="$(cat "$work/no-display.err")"
if [ "$status" -eq 1 ] && [[ "$message" == "Lutmora could not start: "?* ]] &&
  [ "$(wc -l <"$work/no-display.err")" -eq 1 ]; then
  pass "no display: exit 1: $message"
else
  fail "no display: status $status, standard error: $message"
fi
[ -s "$work/no-display.out" ] && fail "no display: wrote to standard output"
# Traced (LeakSanitizer cannot run under a tracer, so the leak check stays
# with the run above).
status=0
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" no_display \
  strace -f -qq -e trace=open,openat -o "$work/no-display.trace" "$lutmora" \
  >/dev/null 2>"$work/no-display-traced.err" || status=$?
cp "$work/no-display.trace" "$evidence/no-display.trace"
if [ "$status" -ne 1 ]; then
  fail "no display, traced: status $status: $(cat "$work/no-display-traced.err")"
elif ! grep -q 'open' "$work/no-display.trace"; then
  fail "no display, traced: strace traced no open at all: $(head -c 300 "$work/no-display.trace")"
elif [ -n "$(font_opens "$work/no-display.trace")" ]; then
  fail "no display: a font was opened before the failure: $(font_opens "$work/no-display.trace")"
else
  pass "no display: no font file or directory opened ($(grep -c 'open' "$work/no-display.trace") opens traced)"
fi

# The same trace of a start with a display: the fonts are read once the
# display has answered (its socket connected), which also shows that the
# trace above would have caught a font read.
mkdir -p "$work/traced/home"
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" HOME="$work/traced/home" \
  XDG_CONFIG_HOME="" XDG_DATA_HOME="" \
  strace -f -qq -e trace=open,openat,connect -o "$work/traced.trace" "$lutmora" \
  >"$work/traced/stdout" 2>"$work/traced/stderr" &
tracer=$!
pids+=("$tracer")
first_font=""
for _ in $(seq 1 1200); do
  first_font="$(font_opens "$work/traced.trace")"
  [ -n "$first_font" ] && break
  kill -0 "$tracer" 2>/dev/null || break
  sleep 0.1
done
first_display="$(grep -n -m 1 'connect(.*X11-unix' "$work/traced.trace" || true)"
if [ -z "$first_font" ]; then
  fail "with a display: no font was opened within 120 s: $(tail -n 3 "$work/traced/stderr")"
elif [ -z "$first_display" ] || [ "${first_display%%:*}" -gt "${first_font%%:*}" ]; then
  fail "with a display: a font was opened (line ${first_font%%:*}) before the display answered"
else
  pass "with a display: the display answers (trace line ${first_display%%:*}) before the first font open (line ${first_font%%:*})"
fi
traced="$(pgrep -P "$tracer" || true)"
if [ -n "$traced" ]; then
  pids+=("$traced")
  kill -TERM "$traced" 2>/dev/null || true
fi
for _ in $(seq 1 1200); do
  kill -0 "$tracer" 2>/dev/null || break
  sleep 0.1
done
[ -n "$traced" ] && kill -KILL "$traced" 2>/dev/null || true
wait "$tracer" 2>/dev/null || true

version="$("$lutmora" --version)"
if [ "$version" = "lutmora 0.2.2" ]; then
  pass "--version prints $version"
else
  fail "--version printed: $version"
fi

# ---- the window ----
start_program main
main_pid="$started_pid"
main_started="$started_at"
window="$(window_of "$main_pid")"
if [ -z "$window" ]; then
  fail "no window appeared"
  cat "$work/main/stderr" >&2
  exit 1
fi
pass "window $window appeared after $(($(now_ms) - main_started)) ms"

info="$(xwininfo -id "$window")"
echo "$info" >"$evidence/xwininfo.txt"
grep -q "Window id: $window \"Lutmora\"" <<<"$info" || fail "the title is not Lutmora: $info"
width="$(sed -n 's/^ *Width: //p' <<<"$info")"
height="$(sed -n 's/^ *Height: //p' <<<"$info")"
if [ "$width" = 1400 ] && [ "$height" = 900 ]; then
  pass "\"Lutmora\" is 1400 x 900"
else
  fail "the window is $width x $height"
fi

# The worker threads, by thread id (the order they started in). The window
# is mapped before the application starts them (and before its icon and
# minimum size are set): wait for all six.
worker_threads() {
  for task in /proc/"$1"/task/*; do
    echo "$(basename "$task") $(cat "$task/comm" 2>/dev/null)"
  done | sort -n | awk '$2 ~ /^lutmora-/ {print $2}' | tr '\n' ' '
}
expected="lutmora-search lutmora-audio lutmora-recomme lutmora-file-wo lutmora-recover lutmora-prefere "
for _ in $(seq 1 $((stage_deadline_s * 10))); do
  threads="$(worker_threads "$main_pid")"
  [ "$(wc -w <<<"$threads")" -ge 6 ] && break
  sleep 0.1
done
if [ "$threads" = "$expected" ]; then
  pass "threads in start order: $threads"
else
  fail "threads: $threads"
fi

# The icon and the minimum size are set once the window is mapped: read the
# properties every tenth of a second, up to 120 s, until both show. xprop
# writes to a file first: the icon's text runs to thousands of lines, and a
# reader that stopped early would end xprop with SIGPIPE, which pipefail
# turns into the script's status.
window_properties() {
  xprop -id "$window" WM_CLASS WM_NORMAL_HINTS _NET_WM_ICON >"$work/xprop.full" 2>&1 || true
  head -n 5 "$work/xprop.full"
}
for _ in $(seq 1 1200); do
  properties="$(window_properties)"
  grep -q "program specified minimum size" <<<"$properties" &&
    grep -q "^_NET_WM_ICON(CARDINAL) = .*Icon (" <<<"$properties" && break
  sleep 0.1
done
echo "$properties" >"$evidence/xprop.txt"
expect "WM_CLASS com.velmorsoftware.lutmora" grep -q \
  '^WM_CLASS(STRING) = "com.velmorsoftware.lutmora", "com.velmorsoftware.lutmora"$' \
  <<<"$properties"
expect "minimum size 800 x 640" grep -q "program specified minimum size: 800 by 640" \
  <<<"$properties"
expect "_NET_WM_ICON 128 x 128" grep -q "^_NET_WM_ICON(CARDINAL) = .*Icon (128 x 128):" \
  <<<"$properties"
[ "$failures" -eq 0 ] || echo "$properties" >&2

# The workbench: the window is mapped before the first frame (its fonts are
# baked first) and the workbench is dimmed until the preferences are loaded,
# both of which take longer on a loaded machine: read the whole window every
# half second, up to the stage deadline, until the drawn workbench shows.
# Not the clear colour alone: the title bar (14, 15, 18) and the status bar
# (21, 22, 26) of the application palette are drawn.
screen_colours() {
  xwd -id "$window" -silent >"$work/main.xwd"
  xwdtopnm "$work/main.xwd" 2>/dev/null >"$work/main.ppm"
  /usr/bin/python3 - "$work/main.ppm" <<'PY'
import collections, sys
data = open(sys.argv[1], "rb").read()
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace():
        at += 1
    end = at
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[at:end])
    at = end
at += 1
width, height, top = int(fields[1]), int(fields[2]), int(fields[3])
assert fields[0] == b"P6" and top == 255, fields
pixels = data[at:at + width * height * 3]
counts = collections.Counter(pixels[i:i + 3] for i in range(0, len(pixels), 3))
print(width, height, " ".join("%d,%d,%d:%d" % (c[0], c[1], c[2], n) for c, n in counts.most_common(4)))
PY
}
drawn_at=""
for _ in $(seq 1 $((stage_deadline_s * 2))); do
  colours="$(screen_colours)"
  if [[ "$colours" == "1400 900 "* && "$colours" == *" 14,15,18:"* && "$colours" == *" 21,22,26:"* ]]; then
    drawn_at="$(($(now_ms) - main_started))"
    break
  fi
  sleep 0.5
done
pnmtopng "$work/main.ppm" >"$evidence/workbench.png"
if [ -n "$drawn_at" ]; then
  pass "the workbench is drawn $drawn_at ms after the start ($colours): $evidence/workbench.png"
else
  fail "screenshot colours after ${stage_deadline_s} s (width height colour:count...): $colours"
fi

# The toolkit saves its memory 30 s after the start at the soonest: a file
# seen while that time has not passed yet was written too soon. (Only a
# check made before 30 s can tell; a loaded machine may come here later.)
memory="$work/main/home/.config/lutmora/gui.ini"
if [ -e "$memory" ] && [ $(($(now_ms) - main_started)) -lt 30000 ]; then
  fail "gui.ini was written before 30 s"
fi

# ---- projects that cannot be opened (while the first window runs on) ----
mkdir -p "$work/files"
mkfifo "$work/files/fifo"
mkdir "$work/files/directory"
head -c 3145728 /dev/zero | tr '\0' ' ' >"$work/files/large.lutmora"
printf '\x00\xffnot a project {' >"$work/files/garbage.lutmora"
printf '{"schema": 9, "key": {"tonic": "C", "mode": "Major"}}\n' >"$work/files/schema9.lutmora"
# One project that cannot be opened: the window stays up, SIGTERM ends the
# program, the file is left as it was.
bad_project() {
  local name="$1" path="$work/files/$1" digest="" pid
  [ -f "$path" ] && digest="$(sha256sum <"$path")"
  start_program "bad-$name" "$path"
  pid="$started_pid"
  if [ -z "$(window_of "$pid")" ]; then
    fail "$name: no window"
    cat "$work/bad-$name/stderr" >&2
    return
  fi
  sleep 1 # the open has been tried by now
  if kill -0 "$pid" 2>/dev/null; then
    pass "$name: the window stays up"
  else
    fail "$name: the program ended"
  fi
  terminate "$pid" "$name" "$work/bad-$name/stderr"
  [ "$leak_check_failed" -eq 0 ] || return 0
  case "$name" in
  fifo) expect "fifo: still a FIFO" test -p "$path" ;;
  directory) expect "directory: still an empty directory" \
    test -d "$path" -a -z "$(ls -A "$path")" ;;
  *) expect "$name: byte-identical" test "$(sha256sum <"$path")" = "$digest" ;;
  esac
  if [ -s "$work/bad-$name/stderr" ]; then
    fail "$name: standard error: $(cat "$work/bad-$name/stderr")"
  fi
}
for name in fifo directory large.lutmora garbage.lutmora schema9.lutmora; do
  for _ in 1 2 3; do
    bad_project "$name"
    [ "$leak_check_failed" -eq 1 ] || break
  done
  [ "$leak_check_failed" -eq 0 ] || fail "$name: LeakSanitizer's tracer failed three times"
done

# ---- the window's memory, published every 30 s ----
# Waits for the first save: 30 s after the start, later on a loaded machine.
until [ -e "$memory" ] || [ $(($(now_ms) - main_started)) -ge $((30000 + stage_deadline_s * 1000)) ]; do
  sleep 0.5
done
if [ -f "$memory" ] && [ ! -L "$memory" ]; then
  pass "gui.ini published after $(($(now_ms) - main_started)) ms ($(wc -c <"$memory") bytes)"
  cp "$memory" "$evidence/gui.ini"
else
  fail "no gui.ini $((30 + stage_deadline_s)) s after the start"
fi
ls -A "$work/main/home/.config/lutmora" >"$evidence/config-directory.txt"
for entry in "$work/main/home/.config/lutmora"/* "$work/main/home/.config/lutmora"/.*; do
  case "$(basename "$entry")" in
  gui.ini | preferences.json | . | .. | '*' | '.*') ;;
  *) fail "left beside gui.ini: $(basename "$entry")" ;;
  esac
done
[ -e "gui.ini" ] && fail "gui.ini was written to the working directory"

terminate "$main_pid" "unchanged project" "$work/main/stderr"
main_errors="$work/main/stderr"
# Without a leak check the close runs again on a fresh start of the same
# unchanged project.
for again in 1 2 3; do
  [ "$leak_check_failed" -eq 1 ] || break
  start_program "main-$again"
  if [ -z "$(window_of "$started_pid")" ]; then
    fail "unchanged project, again: no window"
    break
  fi
  main_errors="$work/main-$again/stderr"
  terminate "$started_pid" "unchanged project, again" "$main_errors"
done
[ "$leak_check_failed" -eq 0 ] || fail "unchanged project: LeakSanitizer's tracer failed every time"
if [ -s "$main_errors" ]; then
  fail "standard error: $(cat "$main_errors")"
fi
cp "$main_errors" "$evidence/main-stderr.log"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "every window check passed"
