#!/usr/bin/env bash
# Builds libFuzzer targets with the fuzz preset (clang++-19, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs them.
#
#   scripts/fuzz.sh <target> <seconds> [libFuzzer options...]
#       one target for a while; the corpus grows in fuzz-corpus/<target> and
#       crash inputs are written to the working directory as crash-*.
#   scripts/fuzz.sh --all <seconds>
#       every fuzz target of the tree, each for at most <seconds> over its
#       seeds, one after the other (what scripts/test.sh runs). Their corpora
#       and crash inputs stay under the build tree (fuzz-corpus/,
#       fuzz-crashes/); the first failing target fails the run.
#
# Only the fuzz targets and the libraries they link are built. Each target's
# seed directories and dictionary are the ones its component names.
# LUTMORA_FUZZ_BUILD_DIR chooses another build tree than build/fuzz,
# LUTMORA_FUZZ_COMPONENTS narrows the components configured, LUTMORA_JOBS
# bounds the build jobs (default: one per core).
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

build_dir=${LUTMORA_FUZZ_BUILD_DIR:-build/fuzz}
# The header check belongs to the gcc build; a fuzz tree compiles only what
# its targets link.
cmake --preset fuzz -B "$build_dir" -DLUTMORA_HEADER_CHECK=OFF \
  "-DLUTMORA_COMPONENTS=${LUTMORA_FUZZ_COMPONENTS:-}" >/dev/null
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

status=0
while IFS='|' read -r name binary seeds dict; do
  [ -n "$name" ] || continue
  corpus="$build_dir/fuzz-corpus/$name"
  crashes="$build_dir/fuzz-crashes/$name"
  log="$build_dir/fuzz-logs/$name.log"
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  mapfile -t inputs < <(listed_inputs "$seeds" "$dict")
  # One worker, so a 2-core machine keeps a core for everything else; a slow
  # input (over 60 s) counts as a failure, as any crash or leak does.
  if "$binary" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$corpus" "${inputs[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "fuzz: $name ran ${runs:-?} inputs in at most $seconds s, no failure"
  else
    echo "fuzz: $name FAILED; its log ($log) ends:" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done <"$listing"
exit "$status"
