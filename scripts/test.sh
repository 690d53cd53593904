#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds the debug-asan
# preset (which also compiles every public header alone and every fuzz
# target) and runs every test, then the fixed fuzz runs (every committed
# seed and kept crash input replayed, then each target's fixed number of
# inputs from one printed seed: scripts/fuzz.sh --fixed), and last builds
# the components below the program with the release build's flags (the
# code scripts/run.sh builds: GCC at -O2) and runs their tests there.
# Exits non-zero on any failure.
#
# Each phase ends with a line "test.sh: phase NAME took N s", which
# scripts/ci-budget.sh reads to report where a run's time goes.
set -euo pipefail
cd "$(dirname "$0")/.."

phase_start=$SECONDS
phase_done() {
  echo "test.sh: phase $1 took $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

scripts/install-deps.sh
phase_done install
scripts/check-format.sh
scripts/check-architecture.sh
phase_done format

jobs="$(nproc)"
cmake --preset debug-asan
phase_done configure
cmake --build --preset debug-asan -j "$jobs"
phase_done build
# One test more than processors: several tests spend much of their time
# waiting on a real-time clock (a test PCM playing each audition, a real
# window's frames), and on two processors the extra one filled the 13% of
# processor time the test phase otherwise left idle.
ctest --preset debug-asan -j "$((jobs + 1))" "$@"
phase_done tests
LUTMORA_FUZZ_TREE=build/debug-asan scripts/fuzz.sh --fixed
phase_done fuzz
# What users run is optimised: the numerics and the synthesizer are tested
# again as GCC compiles them at -O2, where a wider intermediate or a
# vectorised loop can change a bit that the sanitized clang tree keeps.
cmake --preset release-tests
phase_done release-configure
cmake --build --preset release-tests -j "$jobs"
phase_done release-build
ctest --preset release-tests -j "$((jobs + 1))"
phase_done release-tests
