#!/bin/sh
# The outside renderers that bench/compare_export_peers.py times beside our
# export: FluidSynth with the GM sound font, sox, and python3-mido to give the
# MIDI file the GM steel guitar; sox's effects are also the peers that
# bench/compare_side_roads.py times beside our effect kinds; FluidSynth with
# the same font also plays the notes bench/compare_instruments.py times
# beside our instrument kinds. Benchmark peers
# only: neither the build nor the tests need this script
# (scripts/install-deps.sh is theirs). Run as root.
set -eu
missing=""
for package in fluidsynth fluid-soundfont-gm sox python3-mido; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
if [ -n "$missing" ]; then
  apt-get update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi
