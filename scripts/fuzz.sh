#!/usr/bin/env bash
# Builds libFuzzer targets with the fuzz preset (clang++-19, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs them.
#
#   scripts/fuzz.sh <target> <seconds> [libFuzzer options...]
#       one target for a while; the corpus grows in fuzz-corpus/<target> and
#       crash inputs are written to the working directory as crash-*.
#   scripts/fuzz.sh --all <seconds>
#       every fuzz target of the tree, each for at most <seconds> over its
#       seeds, as many side by side as there are processors (what
#       scripts/test.sh runs). Their corpora and crash inputs stay under the
#       build tree (fuzz-corpus/, fuzz-crashes/); a failing target fails the
#       run.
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

if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh <target> <seconds> [libFuzzer options...]" >&2
  echo "       scripts/fuzz.sh --all <seconds>" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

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
if [ "$target" = "--all" ]; then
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

if [ "$target" != "--all" ]; then
  line=$(grep "^$target|" "$listing" || true)
  if [ -z "$line" ]; then
    echo "fuzz: no target named $target was built" >&2
    exit 1
  fi
  IFS='|' read -r _ binary seeds dict <<<"$line"
  corpus="fuzz-corpus/$target"
  mkdir -p "$corpus"
  mapfile -t inputs < <(listed_inputs "$seeds" "$dict")
  exec "$binary" -max_total_time="$seconds" -print_final_stats=1 "$@" "$corpus" "${inputs[@]}"
fi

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

# The targets run side by side, as many at once as there are processors
# (LUTMORA_FUZZ_PARALLEL), each for its own `seconds`; the verdicts are
# printed in the listing's order.
verdicts=$(mktemp -d)
trap 'rm -rf "$verdicts"' EXIT
parallel=${LUTMORA_FUZZ_PARALLEL:-$(nproc)}
names=()
while IFS='|' read -r name binary seeds dict; do
  [ -n "$name" ] || continue
  names+=("$name")
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  run_listed "$name" "$binary" "$seeds" "$dict" &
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
