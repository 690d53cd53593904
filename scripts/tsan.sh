#!/usr/bin/env bash
# The ThreadSanitizer pass over the threaded components: builds their tests
# with the tsan preset and runs them, each component apart, with the
# suppressions of scripts/tsan.supp (oneTBB's hand-overs, which TSan cannot
# see). Prints per component the tests run and the reports TSan made; fails
# when a test fails or any report is left outside the suppressions.
#
#   scripts/tsan.sh [component...]
#
# Components: sync-core pcm-core audio-io-core audio-core update-kit (the
# updater's workers) lutmora-engine (its worker threads and clients, the
# preferences, recovery and audio services, the export writers and their
# publisher) lutmora (the file worker and the export job); all of them by
# default. LUTMORA_JOBS bounds the build jobs (default: one per core),
# LUTMORA_TEST_JOBS the tests run at once (default 2); the reports stay in
# build/tsan/tsan-reports/.
set -euo pipefail
cd "$(dirname "$0")/.."

all=(sync-core pcm-core audio-io-core audio-core update-kit lutmora-engine lutmora)
components=("$@")
[ ${#components[@]} -gt 0 ] || components=("${all[@]}")

# The tests of a component, as a ctest selection: a label, and for the
# engine and the program a name filter (what runs on more than one thread).
ctest_args() {
  case "$1" in
  lutmora-engine)
    echo "-L ^lutmora-engine$ -R ^(WorkerThread|ShutdownDeadline|LatestRequest|GatedClient|SearchWorker|RecommendationWorker|PreferencesService|GatedWrites|Recovery|AudioController|AudioDeviceChain|PublishExport|AtomicPublish|WavExport|ExportMidi)\."
    ;;
  lutmora) echo "-L ^lutmora$ -R ^(FileWorker|ExportJob|PortalFileDialogs)\." ;;
  *) echo "-L ^$1$" ;;
  esac
}

scripts/install-deps.sh
build_dir=build/tsan
cmake --preset tsan -DLUTMORA_HEADER_CHECK=OFF >/dev/null
targets=()
for component in "${components[@]}"; do
  targets+=("$component-tests")
done
cmake --build --preset tsan --target "${targets[@]}" -j "${LUTMORA_JOBS:-$(nproc)}"

reports_dir="$build_dir/tsan-reports"
rm -rf "$reports_dir"
mkdir -p "$reports_dir"
suppressions="$(pwd)/scripts/tsan.supp"
status=0
for component in "${components[@]}"; do
  log_prefix="$(pwd)/$reports_dir/$component"
  # shellcheck disable=SC2046 # the selection is several words
  if ! TSAN_OPTIONS="suppressions=$suppressions:halt_on_error=0:second_deadlock_stack=1:log_path=$log_prefix" \
    ctest --test-dir "$build_dir" $(ctest_args "$component") -j "${LUTMORA_TEST_JOBS:-2}" \
    --output-on-failure \
    >"$reports_dir/$component.ctest.log" 2>&1; then
    status=1
  fi
  tests=$(sed -n 's/.*tests passed, [0-9]* tests failed out of \([0-9]*\).*/\1/p' \
    "$reports_dir/$component.ctest.log" | tail -n 1)
  failed=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of.*/\1/p' \
    "$reports_dir/$component.ctest.log" | tail -n 1)
  reports=$(cat "$log_prefix".* 2>/dev/null | grep -c "^WARNING: ThreadSanitizer" || true)
  echo "tsan: $component: ${tests:-0} tests, ${failed:-?} failed, $reports reports"
  if [ "$reports" -ne 0 ]; then
    status=1
  fi
done
exit "$status"
