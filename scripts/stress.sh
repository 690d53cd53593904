#!/usr/bin/env bash
# Runs the tests that depend on other threads' timing many times at once on
# a loaded machine, to find those that pass only when the machine is idle.
# Each suite runs ROUNDS rounds of COPIES copies (twice as many as
# processors by default), the copies side by side, each copy its rounds one
# after another; fewer run side by side when the memory available holds
# fewer (window runs take about 1.2 GB each). Every run has a home, XDG
# directories, a temporary directory and a working directory of its own, and
# the directories a test writes its evidence to in the build tree
# (screenshots, logs) are the run's own too, so that no two runs share a
# file. Window tests start their own virtual X servers.
#
#   scripts/stress.sh [--repeat ROUNDS] [--copies COPIES] [--tree DIR] [--list] [SUITE...]
#
# --repeat  rounds (default 5)
# --copies  copies side by side (default 2 × nproc)
# --tree    the built tree whose tests run (default build/debug-asan)
# --list    print the suites and the tests each selects, run nothing
#
# Suites (all of them by default): sync-core pcm-core audio-io-core
# audio-core synth-renderer synth-engine engine-audio engine-files
# lutmora-frame windows. A suite is a CTest selection (labels and names) or
# a GoogleTest filter on one test program; its tests run as CTest would run
# them (command line, environment, time limit), one after another in a copy.
#
# Prints per suite the runs (copies × rounds), the failed runs, the time and
# which tests failed how often; a failed run's log (and the evidence its
# tests wrote) stays in TREE/stress/SUITE/. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

repeat=5
copies=$((2 * $(nproc)))
tree=build/debug-asan
list_only=0
suites=()
while [ $# -gt 0 ]; do
  case "$1" in
  --repeat)
    repeat="$2"
    shift 2
    ;;
  --copies)
    copies="$2"
    shift 2
    ;;
  --tree)
    tree="$2"
    shift 2
    ;;
  --list)
    list_only=1
    shift
    ;;
  -h | --help)
    sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  -*)
    echo "stress: unknown option $1" >&2
    exit 2
    ;;
  *)
    suites+=("$1")
    shift
    ;;
  esac
done
if ! [[ "$repeat" =~ ^[1-9][0-9]*$ && "$copies" =~ ^[1-9][0-9]*$ ]]; then
  echo "stress: --repeat and --copies take a positive whole number" >&2
  exit 2
fi

all=(sync-core pcm-core audio-io-core audio-core synth-renderer synth-engine engine-audio
  engine-files lutmora-frame windows)
[ ${#suites[@]} -gt 0 ] || suites=("${all[@]}")

# What a suite runs: "ctest LABEL_REGEX NAME_REGEX" (CTest's tests with a
# matching label and name) or "gtest PROGRAM FILTER" (one test program,
# with the environment CTest gives it, and a GoogleTest filter).
selection() {
  case "$1" in
  sync-core | pcm-core | audio-io-core | audio-core) echo "ctest ^$1\$ ." ;;
  # The output renderer's blocks against programs and observations published
  # from other threads, and a prepared output read at the device's pace.
  synth-renderer)
    echo "gtest synth-core-tests OutputRenderer.*:PreparedOutput.*:ReplacementMailbox.*:ObservationPublisher.*"
    ;;
  # The event scheduler's threads, the engine's track workers and its
  # real-time block loop.
  synth-engine)
    echo "gtest synth-core-tests EventSchedulerThreads.*:EventSchedulerRealTime.*:TrackWorkers.*:EngineRealTime.*:RenderLoop.*"
    ;;
  # The audio session's worker, controller and device chain.
  engine-audio)
    echo "gtest lutmora-engine-tests AudioController.*:AudioDeviceChain.*:AudioSessionModel.*:SharedSessionModel.*:PlaybackProgress.*"
    ;;
  # The engine's other workers, their clients and the file writers.
  engine-files)
    echo "gtest lutmora-engine-tests WorkerThread.*:ShutdownDeadline.*:LatestRequest*:GatedClient.*:SearchWorker.*:RecommendationWorker.*:PreferencesService.*:GatedWrites.*:Recovery*:PublishExport.*:AtomicPublish.*:KilledWriter.*:WavExport.*:ExportMidi.*"
    ;;
  # The program's frame with its workers: the file worker, the export job,
  # the desktop's dialogs, the audio road's actions, a sound heard through
  # the device layer against its export, and the start.
  lutmora-frame)
    echo "gtest lutmora-tests FrameTest.*:FileWorker.*:ExportJob.*:PortalFileDialogs.*:AppTest.*:ActionsTest.*:PlaybackTest.*:AudioRoadTest.*:RecoverySession*:RestoredSessionTest.*"
    ;;
  # Every real window and screenshot run.
  windows) echo "ctest ^(xvfb|screenshot)\$ ." ;;
  *) return 1 ;;
  esac
}

# The memory (MB) one copy of a suite takes at most, measured in the
# sanitized tree with a margin: a window run holds a sanitized program, its
# X server and Mesa's buffers (about 1.2 GB at its peak), a test program
# alone less than 350 MB. The copies of a suite are as many as fit in the
# memory available when it starts, so that a stress run never starves the
# machine it loads.
memory_per_copy() {
  case "$1" in
  windows) echo 1536 ;;
  *) echo 512 ;;
  esac
}
for suite in "${suites[@]}"; do
  if ! selection "$suite" >/dev/null; then
    echo "stress: no suite named $suite (suites: ${all[*]})" >&2
    exit 2
  fi
done

if [ ! -f "$tree/CTestTestfile.cmake" ]; then
  echo "stress: $tree is not a built tree: cmake --preset debug-asan && cmake --build --preset debug-asan" >&2
  exit 2
fi
tree="$(cd "$tree" && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/lutmora-stress-XXXXXX")"
# An interrupted run stops its copies, and each copy its test (`timeout`
# hands the signal on to the test's processes).
pids=()
stop_copies() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  wait
}
trap 'stop_copies; rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
ctest --test-dir "$tree" --show-only=json-v1 >"$scratch/tests.json"

# Writes one shell script per test of the suite into DIR (01.sh, 02.sh ...,
# each with a first comment line naming the test). A script runs in a copy
# whose scratch directory is $STRESS_SCRATCH: its working directory is the
# copy's, and an argument naming a directory of the build tree (or a path
# in it that does not exist yet: a test's evidence) is moved under the
# copy's own.
plan() {
  /usr/bin/python3 - "$scratch/tests.json" "$tree" "$@" <<'PY'
import json, os, re, shlex, subprocess, sys

tests_file, tree, kind, first, second, out = sys.argv[1:7]
tests = json.load(open(tests_file))["tests"]

def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}

def moved(arg):
    if not os.path.isabs(arg) or not (arg + "/").startswith(tree + "/") or os.path.isfile(arg):
        return shlex.quote(arg)
    return '"$STRESS_SCRATCH"/out/' + shlex.quote(os.path.relpath(arg, tree))

chosen = []
if kind == "ctest":
    for test in tests:
        labels = properties(test).get("LABELS", [])
        if any(re.search(first, label) for label in labels) and re.search(second, test["name"]):
            chosen.append((test["name"], test))
else:
    program = next((t for t in tests if t["name"].startswith(first + ":")), None)
    if program is None:
        sys.exit(f"no test of {first} in {tree}")
    listed = subprocess.run([program["command"][0], "--gtest_list_tests", "--gtest_filter=" + second],
                            capture_output=True, text=True).stdout
    if not any(line.startswith("  ") for line in listed.splitlines()):
        sys.exit(f"{first} has no test matching {second}")
    test = dict(program)
    test["command"] = [program["command"][0], "--gtest_filter=" + second]
    chosen.append((f"{first} --gtest_filter={second}", test))
if not chosen:
    sys.exit(f"no CTest test has a label matching {first} and a name matching {second}")

os.makedirs(out, exist_ok=True)
for number, (name, test) in enumerate(chosen, 1):
    props = properties(test)
    if props.get("DISABLED"):
        continue
    if not os.path.exists(test["command"][0]):
        sys.exit(f"{name}: {test['command'][0]} is not built")
    lines = ["# " + name, 'cd "$STRESS_SCRATCH/work"']
    for entry in props.get("ENVIRONMENT", []):
        key, _, value = entry.partition("=")
        lines.append(f"export {key}={shlex.quote(value)}")
    limit = int(props.get("TIMEOUT", 1500))
    lines.append(f"exec timeout --kill-after=30 {limit} " +
                 " ".join(moved(arg) for arg in test["command"]))
    with open(os.path.join(out, f"{number:02d}.sh"), "w") as script:
        script.write("\n".join(lines) + "\n")
PY
}

# One run of a suite's tests, in copy $2 of round $3; the run's result goes
# to $4: "ok", or "failed" and the failed tests' names, one a line. The log
# of a failed run (and the evidence its tests wrote) moves to $5.
run_copy() {
  local plans="$1" copy="$2" round="$3" result="$4" keep="$5"
  local dir="$scratch/run-$copy-$round" failed=() name child
  mkdir -p "$dir/home" "$dir/tmp" "$dir/work" "$dir/out"
  mkdir -m 700 "$dir/runtime"
  for test in "$plans"/*.sh; do
    name="$(head -n 1 "$test" | cut -c 3-)"
    echo "==== $name" >>"$dir/log"
    env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
      STRESS_SCRATCH="$dir" HOME="$dir/home" TMPDIR="$dir/tmp" \
      XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share" \
      XDG_CACHE_HOME="$dir/home/.cache" XDG_STATE_HOME="$dir/home/.local/state" \
      XDG_RUNTIME_DIR="$dir/runtime" \
      bash "$test" </dev/null >>"$dir/log" 2>&1 &
    child=$!
    trap 'kill -TERM "$child" 2>/dev/null; wait "$child"; exit 143' TERM
    if ! wait "$child"; then
      echo "==== $name: FAILED" >>"$dir/log"
      failed+=("$name")
    fi
    trap - TERM
  done
  if [ ${#failed[@]} -eq 0 ]; then
    echo ok >"$result"
  else
    printf 'failed\n' >"$result"
    printf '%s\n' "${failed[@]}" >>"$result"
    mkdir -p "$keep"
    mv "$dir/log" "$keep/round-$round-copy-$copy.log"
    if [ -n "$(ls -A "$dir/out")" ]; then
      mv "$dir/out" "$keep/round-$round-copy-$copy.evidence"
    fi
  fi
  rm -rf "$dir"
}

status=0
for suite in "${suites[@]}"; do
  read -r kind first second <<<"$(selection "$suite")"
  plans="$scratch/plan-$suite"
  plan "$kind" "$first" "$second" "$plans"
  if [ "$list_only" -eq 1 ]; then
    echo "$suite:"
    for test in "$plans"/*.sh; do
      echo "  $(head -n 1 "$test" | cut -c 3-)"
    done
    continue
  fi
  keep="$tree/stress/$suite"
  rm -rf "$keep"
  available=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo)
  fit=$((available / $(memory_per_copy "$suite")))
  [ "$fit" -ge 1 ] || fit=1
  side_by_side="$copies"
  if [ "$fit" -lt "$copies" ]; then
    side_by_side="$fit"
    echo "stress: $suite: $fit copies side by side, as many as fit in the $available MB available"
  fi
  results="$scratch/results-$suite"
  mkdir -p "$results"
  started=$SECONDS
  pids=()
  # Run r (from 1) is copy (r - 1) % COPIES + 1 of round (r - 1) / COPIES + 1;
  # each of the copies side by side takes every so many runs in turn.
  total=$((copies * repeat))
  for slot in $(seq 1 "$side_by_side"); do
    (
      for run in $(seq "$slot" "$side_by_side" "$total"); do
        copy=$(((run - 1) % copies + 1))
        round=$(((run - 1) / copies + 1))
        run_copy "$plans" "$copy" "$round" "$results/$copy-$round" "$keep"
      done
    ) &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid"
  done
  pids=()
  took=$((SECONDS - started))
  runs=$(find "$results" -type f | wc -l)
  failures=$(grep -l '^failed$' "$results"/* 2>/dev/null | wc -l || true)
  echo "stress: $suite: $runs runs, $failures failed, $took s"
  if [ "$failures" -ne 0 ]; then
    status=1
    cat "$results"/* | grep -v '^ok$\|^failed$' | sort | uniq -c | sed 's/^ */stress:   /'
    echo "stress:   logs in $keep/"
  fi
done
exit "$status"
