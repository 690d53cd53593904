#!/usr/bin/env bash
# Installs what is missing, builds the optimised preset and starts the
# program with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release --target lutmora -j "$(nproc)"
exec build/release/lutmora/lutmora "$@"
