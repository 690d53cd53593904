#!/usr/bin/env bash
# Measures what CI measures: .ci/run on a fresh clone of a commit, confined
# to a few processors, and prints each phase's wall time (install, format,
# configure, build, tests, fuzz, and the release build's configure, build
# and tests), each tree's compile time summed over its jobs (from ninja's own
# log) and the tests' tallies.
#
#   scripts/ci-budget.sh [--cpus LIST] [--ccache DIR] [--work DIR] [REV]
#
#   --cpus LIST   processors for taskset (default 0,1: a two-core machine;
#                 nproc inside the run then says 2)
#   --ccache DIR  the compiler cache to use; by default a new empty one, so
#                 the run is a cold build. Pass the same DIR twice to measure
#                 a run whose cache is warm.
#   --work DIR    where the clone goes (default: a directory under /tmp that
#                 is the same for every run, as a CI machine's checkout is;
#                 it is emptied first)
#   REV           the commit to clone (default HEAD)
#
# The whole log is kept as DIR/ci-run.log beside the clone. Exits with the
# run's own status.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

cpus=0,1
ccache_dir=""
work="${TMPDIR:-/tmp}/lutmora-ci-budget"
rev=HEAD
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) cpus=$2; shift 2 ;;
    --ccache) ccache_dir=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    -h | --help) sed -n '2,20p' "$0"; exit 0 ;;
    *) rev=$1; shift ;;
  esac
done

commit=$(git -C "$repo" rev-parse --verify "$rev^{commit}")
rm -rf "$work/clone"
mkdir -p "$work"
git clone --quiet --no-hardlinks "$repo" "$work/clone"
git -C "$work/clone" checkout --quiet "$commit"

if [ -z "$ccache_dir" ]; then
  ccache_dir="$work/ccache-cold"
  rm -rf "$ccache_dir"
fi
mkdir -p "$ccache_dir"
export CCACHE_DIR
CCACHE_DIR="$(cd "$ccache_dir" && pwd)"
# A sanitized debug tree holds more objects than ccache's default 5 GB; a
# smaller cache would evict the start of the build before the end, and a
# second run would measure evictions.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-30G}"

log="$work/ci-run.log"
echo "ci-budget: $commit on processors $cpus, ccache $CCACHE_DIR"
start=$SECONDS
status=0
(cd "$work/clone" && taskset -c "$cpus" .ci/run) >"$log" 2>&1 || status=$?
total=$((SECONDS - start))

echo "ci-budget: .ci/run exited with $status after $total s ($((total / 60)) min $((total % 60)) s)"
grep -E '^test.sh: phase ' "$log" | sed 's/^test.sh: /  /' || true

# ninja's log: one line per job, "start end mtime output hash" in ms.
for tree in debug-asan fuzz release-tests; do
  ninja_log="$work/clone/build/$tree/.ninja_log"
  [ -f "$ninja_log" ] || continue
  awk -v tree="$tree" '
    !/^#/ { sum += $2 - $1; jobs += 1
            if ($4 ~ /\.o$/) { compile += $2 - $1; objects += 1 } }
    END { printf "  %s: %d jobs, %.0f s summed over jobs (%d compiles, %.0f s)\n",
                 tree, jobs, sum / 1000, objects, compile / 1000 }' "$ninja_log"
done
grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | sed 's/^/  ctest: /' || true
grep -E '^fuzz: ' "$log" | sed 's/^/  /' || true
exit "$status"
