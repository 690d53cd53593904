#!/usr/bin/env bash
# Builds one libFuzzer target with the fuzz preset (clang++-19, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs it for a while.
#
#   scripts/fuzz.sh <target> <seconds> [libFuzzer options...]
#
# The corpus grows in fuzz-corpus/<target>; crash inputs are written to the
# working directory as crash-*. A dictionary <component>/fuzz/<target>.dict
# and seed inputs in <component>/fuzz/<target>.seeds/ are used when present.
# LUTMORA_FUZZ_BUILD_DIR chooses another build tree than
# build/fuzz, LUTMORA_FUZZ_COMPONENTS narrows the components configured.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh <target> <seconds> [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

scripts/install-deps.sh clang-19 libclang-rt-19-dev

build_dir=${LUTMORA_FUZZ_BUILD_DIR:-build/fuzz}
cmake --preset fuzz -B "$build_dir" \
  "-DLUTMORA_COMPONENTS=${LUTMORA_FUZZ_COMPONENTS:-}"
cmake --build "$build_dir" --target "$target" -j "$(nproc)"

binary=$(find "$build_dir" -type f -name "$target" -perm -u+x | head -n 1)
if [ -z "$binary" ]; then
  echo "fuzz: no target named $target was built" >&2
  exit 1
fi

corpus="fuzz-corpus/$target"
mkdir -p "$corpus"
options=(-max_total_time="$seconds" -print_final_stats=1)
dict=""
seeds=""
for candidate in */fuzz/"$target".dict; do
  [ -f "$candidate" ] && dict=$candidate && break
done
for candidate in */fuzz/"$target".seeds; do
  [ -d "$candidate" ] && seeds=$candidate && break
done
if [ -n "$dict" ]; then
  options+=(-dict="$dict")
fi
exec "$binary" "${options[@]}" "$@" "$corpus" ${seeds:+"$seeds"}
