#!/usr/bin/env bash
# Builds libFuzzer targets with the fuzz preset (clang++-19, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs them.
#
#   scripts/fuzz.sh <target> <seconds> [libFuzzer options...]
#       one target for a while; the corpus grows in fuzz-corpus/<target> and
#       crash inputs are written to the working directory as crash-*.
#   scripts/fuzz.sh --all <seconds>
#       every fuzz target of the tree, each for at most <seconds> over its
#       seeds, as many side by side as there are processors (deep runs by
#       hand). Their corpora and crash inputs stay under the build tree
#       (fuzz-corpus/, fuzz-crashes/); a failing target fails the run.
#   scripts/fuzz.sh --fixed [target...]
#       what scripts/test.sh runs, the same for the same commit: first every
#       committed seed and every crash input kept under the build tree
#       (fuzz-crashes/<target>/) is replayed, then each target executes its
#       listed number of inputs (RUNS of lutmora_add_fuzz_target) from its
#       committed seeds alone, with one fixed seed (LUTMORA_FUZZ_SEED,
#       default 1) and the address space not randomised. A time bound would
#       make the inputs tried depend on the machine's speed, and a corpus
#       kept from an earlier run on what that run found; neither is used.
#       The log names the seed and the command that replays a target's run.
#
# Only the fuzz targets and the libraries they link are built. Each target's
# seed directories and dictionary are the ones its component names.
# LUTMORA_FUZZ_TREE names a configured tree that already has fuzz targets
# (scripts/test.sh passes the sanitized tree, which builds them beside its
# tests) instead of the fuzz preset's own; LUTMORA_FUZZ_BUILD_DIR chooses
# another tree than build/fuzz for that preset, LUTMORA_FUZZ_COMPONENTS
# narrows the components it configures. LUTMORA_JOBS bounds the build jobs
# (default: one per core), LUTMORA_FUZZ_PARALLEL the targets run at once.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/fuzz.sh <target> <seconds> [libFuzzer options...]" >&2
  echo "       scripts/fuzz.sh --all <seconds>" >&2
  echo "       scripts/fuzz.sh --fixed [target...]" >&2
  exit 2
}
if [ "${1:-}" = "--fixed" ]; then
  target=--fixed
  shift
  fixed_targets=("$@")
  set --
elif [ $# -lt 2 ]; then
  usage
else
  target=$1
  seconds=$2
  shift 2
fi

scripts/install-deps.sh

if [ -n "${LUTMORA_FUZZ_TREE:-}" ]; then
  build_dir=$LUTMORA_FUZZ_TREE
  if ! grep -qx 'LUTMORA_BUILD_FUZZ:BOOL=ON' "$build_dir/CMakeCache.txt" 2>/dev/null; then
    echo "fuzz: $build_dir is not a configured tree with fuzz targets" >&2
    exit 1
  fi
else
  build_dir=${LUTMORA_FUZZ_BUILD_DIR:-build/fuzz}
  # The header check belongs to the sanitized tree; a fuzz tree compiles only
  # what its targets link.
  cmake --preset fuzz -B "$build_dir" -DLUTMORA_HEADER_CHECK=OFF \
    "-DLUTMORA_COMPONENTS=${LUTMORA_FUZZ_COMPONENTS:-}" >/dev/null
fi
if [ "$target" = "--all" ] || [ "$target" = "--fixed" ]; then
  cmake --build "$build_dir" --target lutmora-fuzz -j "${LUTMORA_JOBS:-$(nproc)}"
else
  cmake --build "$build_dir" --target "$target" -j "${LUTMORA_JOBS:-$(nproc)}"
fi

listing="$build_dir/fuzz-targets.txt"

# Prints the libFuzzer arguments of one listed target: its dictionary, then
# its seed directories.
listed_inputs() {
  local seeds=$1 dict=$2
  if [ -n "$dict" ]; then
    echo "-dict=$dict"
  fi
  local IFS=,
  for dir in $seeds; do
    [ -d "$dir" ] && echo "$dir"
  done
  return 0
}

if [ "$target" != "--all" ] && [ "$target" != "--fixed" ]; then
  line=$(grep "^$target|" "$listing" || true)
  if [ -z "$line" ]; then
    echo "fuzz: no target named $target was built" >&2
    exit 1
  fi
  IFS='|' read -r _ binary seeds dict _ <<<"$line"
  corpus="fuzz-corpus/$target"
  mkdir -p "$corpus"
  mapfile -t inputs < <(listed_inputs "$seeds" "$dict")
  exec "$binary" -max_total_time="$seconds" -print_final_stats=1 "$@" "$corpus" "${inputs[@]}"
fi

# Every file a listed target replays: its committed seeds, then the crash
# inputs kept under the tree, NUL-separated.
replay_inputs() {
  local name=$1 seeds=$2
  local IFS=,
  for dir in $seeds "$build_dir/fuzz-crashes/$name"; do
    [ -d "$dir" ] && find "$dir" -type f -print0
  done
  return 0
}

# Runs one listed target's fixed run; its verdict goes to $verdicts/NAME.
# Its log is kept at fuzz-logs/NAME.fixed.log.
run_fixed() {
  local name=$1 binary=$2 seeds=$3 dict=$4 runs=$5
  local corpus="$build_dir/fuzz-fixed/$name"
  local crashes="$build_dir/fuzz-crashes/$name"
  local log="$build_dir/fuzz-logs/$name.fixed.log"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  local replayed
  replayed=$(replay_inputs "$name" "$seeds" | tr -cd '\0' | wc -c)
  # Replaying: libFuzzer runs each file named on its command line once.
  if ! replay_inputs "$name" "$seeds" |
    xargs -0 -r "$binary" -timeout=60 >"$log" 2>&1; then
    {
      echo "fuzz: $name FAILED replaying its $replayed seeds and kept inputs; its log ($log) ends:"
      tail -n 40 "$log"
    } >"$verdicts/$name.failed"
    return
  fi
  local inputs
  mapfile -t inputs < <(listed_inputs "$seeds" "$dict")
  # The fixed run: a fresh corpus beside the committed seeds, one seed, a
  # count of inputs, no reloading of the corpus on a timer.
  local options=(-seed="$seed" -runs="$runs" -reload=0 -timeout=60 -print_final_stats=1
    -artifact_prefix="$crashes/")
  if "${no_randomisation[@]}" "$binary" "${options[@]}" "$corpus" "${inputs[@]}" >>"$log" 2>&1; then
    echo "fuzz: $name replayed $replayed inputs and ran $runs inputs from -seed=$seed, no failure" \
      >"$verdicts/$name"
  else
    {
      echo "fuzz: $name FAILED in its run of $runs inputs from -seed=$seed; its log ($log) ends:"
      tail -n 40 "$log"
      echo "fuzz: replay it with LUTMORA_FUZZ_SEED=$seed scripts/fuzz.sh --fixed $name" \
        "(LUTMORA_FUZZ_TREE=$build_dir for that tree); the input is kept in $crashes"
    } >"$verdicts/$name.failed"
  fi
}

# Runs one listed target over its seeds; its verdict goes to $verdicts/NAME.
run_listed() {
  local name=$1 binary=$2 seeds=$3 dict=$4
  local corpus="$build_dir/fuzz-corpus/$name"
  local crashes="$build_dir/fuzz-crashes/$name"
  local log="$build_dir/fuzz-logs/$name.log"
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  local inputs
  mapfile -t inputs < <(listed_inputs "$seeds" "$dict")
  # One worker a target; a slow input (over 60 s) counts as a failure, as
  # any crash or leak does.
  if "$binary" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$corpus" "${inputs[@]}" >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "fuzz: $name ran ${runs:-?} inputs in at most $seconds s, no failure" >"$verdicts/$name"
  else
    {
      echo "fuzz: $name FAILED; its log ($log) ends:"
      tail -n 40 "$log"
    } >"$verdicts/$name.failed"
  fi
}

if [ "$target" = "--fixed" ]; then
  seed=${LUTMORA_FUZZ_SEED:-1}
  if ! [[ "$seed" =~ ^[0-9]+$ ]]; then
    echo "fuzz: LUTMORA_FUZZ_SEED must be a number, not $seed" >&2
    exit 2
  fi
  # Without address-space randomisation libFuzzer's run is the same from
  # run to run: the compared values it learns from include addresses.
  no_randomisation=(setarch "$(uname -m)" -R)
  if ! "${no_randomisation[@]}" true 2>/dev/null; then
    echo "fuzz: this machine refuses a process without address-space randomisation;" \
      "the fixed runs may differ from run to run" >&2
    no_randomisation=()
  fi
  echo "fuzz: fixed runs from -seed=$seed"
  for wanted in "${fixed_targets[@]}"; do
    grep -q "^$wanted|" "$listing" || {
      echo "fuzz: no target named $wanted was built" >&2
      exit 1
    }
  done
fi

# The targets run side by side, as many at once as there are processors
# (LUTMORA_FUZZ_PARALLEL), each for its own `seconds` or its own runs; the
# verdicts are printed in the listing's order.
verdicts=$(mktemp -d)
trap 'rm -rf "$verdicts"' EXIT
parallel=${LUTMORA_FUZZ_PARALLEL:-$(nproc)}
names=()
while IFS='|' read -r name binary seeds dict runs; do
  [ -n "$name" ] || continue
  if [ "$target" = "--fixed" ] && [ ${#fixed_targets[@]} -gt 0 ] &&
    ! printf '%s\n' "${fixed_targets[@]}" | grep -qx "$name"; then
    continue
  fi
  names+=("$name")
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  if [ "$target" = "--fixed" ]; then
    run_fixed "$name" "$binary" "$seeds" "$dict" "$runs" &
  else
    run_listed "$name" "$binary" "$seeds" "$dict" &
  fi
done <"$listing"
wait

status=0
for name in "${names[@]}"; do
  if [ -f "$verdicts/$name" ]; then
    cat "$verdicts/$name"
  else
    cat "$verdicts/$name.failed" >&2 2>/dev/null || echo "fuzz: $name gave no verdict" >&2
    status=1
  fi
done
exit "$status"
