#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds the debug-asan
# preset (which also compiles every public header alone) and runs every test,
# then builds every fuzz target with clang and runs each for a short while
# (LUTMORA_FUZZ_SECONDS, 20 s by default). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/check-format.sh

jobs="$(nproc)"
cmake --preset debug-asan
cmake --build --preset debug-asan -j "$jobs"
ctest --preset debug-asan -j "$jobs" "$@"
scripts/fuzz.sh --all "${LUTMORA_FUZZ_SECONDS:-20}"
