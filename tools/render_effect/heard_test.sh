#!/usr/bin/env bash
# Hears the drive, motion, tremolo, phaser, chorus and pattern delay
# kinds: renders a sine through each with render-effect, reads the file
# back with sox and checks that it is a 48 kHz stereo float file and that
# one figure of `sox FILE -n ... stat` lies where the kind puts it.
#
#   heard_test.sh RENDER_EFFECT
set -euo pipefail

render="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

failures=0

# stat_of FILE EFFECTS... FIELD: the number sox's stat prints after FIELD.
stat_of() {
  local file="$1" field="${!#}"
  local effects=("${@:2:$#-2}")
  sox "$file" -n "${effects[@]}" stat 2>&1 |
    awk -v field="$field" -F: '{ name = $1; gsub(/ +/, " ", name) }
      name == field { gsub(/ /, "", $2); print $2 }'
}

# The file each set of render arguments gave: a render is deterministic, so
# checks that measure the same render read one file.
declare -A rendered=()

# check NAME "RENDER ARGS" "SOX EFFECTS" FIELD LOW HIGH
check() {
  local name="$1" args="$2" effects="$3" field="$4" low="$5" high="$6"
  local file="${rendered[$args]:-}"
  if [ -z "$file" ]; then
    file="$dir/$(echo "$name" | tr -c 'a-z0-9' '_').wav"
    # shellcheck disable=SC2086
    "$render" $args "$file"
    rendered[$args]="$file"
  fi
  local rate channels encoding
  rate="$(sox --i -r "$file")"
  channels="$(sox --i -c "$file")"
  encoding="$(sox --i -e "$file")"
  # shellcheck disable=SC2086
  local value
  value="$(stat_of "$file" $effects "$field")"
  if [ "$rate" != 48000 ] || [ "$channels" != 2 ] || [ "$encoding" != "Floating Point PCM" ] ||
    ! awk -v v="$value" -v lo="$low" -v hi="$high" 'BEGIN { exit !(v != "" && v >= lo && v <= hi) }'; then
    echo "FAIL $name: $rate Hz, $channels channels, $encoding; $field $value, wanted $low ..= $high"
    failures=$((failures + 1))
  else
    echo "ok   $name: $field $value"
  fi
}

# The input: a 220 Hz sine at 0.5 (RMS 0.35355) unless a case says otherwise.
# Saturation: the cubic clips a 20 dB drive near 2/3; mix 0 is the input;
# a bias leaves DC without the low cut and none with it; full compensation
# of +20 dB gives a small signal back at its own level (RMS 0.0070711).
check "saturation clips at the cubic ceiling" \
  "--kind saturation --set drive_db 20 --set saturation_shape 1 --set drive_compensation 0 --set low_cut_hz 0" \
  "trim 0.5" "Maximum amplitude" 0.62 0.72
check "saturation at mix 0 is the input" \
  "--kind saturation --set drive_db 36 --set mix 0" "" "RMS amplitude" 0.3533 0.3538
check "saturation bias without a low cut keeps DC" \
  "--kind saturation --set bias 0.5 --set drive_db 12 --set low_cut_hz 0" \
  "remix 1 trim 0.5" "Mean amplitude" -1 -0.02
check "saturation bias with a low cut loses it" \
  "--kind saturation --set bias 0.5 --set drive_db 12 --set low_cut_hz 15" \
  "remix 1 trim 0.5" "Mean amplitude" -0.002 0.002
check "saturation compensates positive drive" \
  "--kind saturation --level 0.01 --set drive_db 20 --set drive_compensation 1 --set saturation_shape 0" \
  "remix 1 trim 0.5" "RMS amplitude" 0.0069 0.0072
# Harmonic drive: mix 0 is the crossover's band sum (its level the input's);
# the low solo passes a 90 Hz tone and nearly nothing of a 3 kHz one.
check "harmonic drive at mix 0 keeps the level" \
  "--kind harmonic_drive --set mix 0 --set mid_drive_db 36" "remix 1 trim 0.5" \
  "RMS amplitude" 0.350 0.357
check "harmonic drive low solo passes the low tone" \
  "--kind harmonic_drive --tone 90 --set drive_monitor 2" "remix 1 trim 0.5" \
  "RMS amplitude" 0.2 0.5
check "harmonic drive low solo stops the high tone" \
  "--kind harmonic_drive --tone 3000 --set drive_monitor 2" "remix 1 trim 0.5" \
  "RMS amplitude" 0 0.003
# Tremolo at depth 1: the raised cosine takes the RMS to sqrt(3/8) of the
# input's (0.21651); 180 degrees apart the channels sum to the input.
check "tremolo at depth 1 follows the raised cosine" \
  "--kind stereo_tremolo --set depth 1 --set lfo_rate_hz 2" "remix 1" "RMS amplitude" 0.2155 0.2175
check "tremolo 180 degrees apart sums to the input" \
  "--kind stereo_tremolo --set depth 1 --set lfo_rate_hz 3 --set stereo_phase 180" "remix -m 1,2" \
  "RMS amplitude" 0.3533 0.3538
check "tremolo follows two beats at 90 BPM" \
  "--kind stereo_tremolo --set depth 1 --set cycle_beats 2 --tempo 90 --seconds 4" "remix 1" \
  "RMS amplitude" 0.2155 0.2175
# Auto-pan held right: the left silent, the right at sqrt(2) (peak 0.70711).
check "auto-pan right leaves the left silent" \
  "--kind auto_pan --set depth 0 --set pan 1" "remix 1" "Maximum amplitude" 0 0
check "auto-pan right raises the right by 3 dB" \
  "--kind auto_pan --set depth 0 --set pan 1" "remix 2" "Maximum amplitude" 0.7069 0.7072

# Harmonic tremolo with both bands together at full depth, no lamp and no
# protection: the bands sum to the input under the raised cosine, as the
# tremolo's; "1/4" at 90 BPM is 1.5 Hz, three whole cycles in 2 s.
plain_bands="--kind harmonic_tremolo --set tremolo_low_depth 1 --set tremolo_high_depth 1 \
--set tremolo_lamp_ms 0 --set tremolo_band_phase 0 --set stereo_phase 0 --set wave_shape 0 \
--set tremolo_protection 0"
check "harmonic tremolo with its bands together follows the raised cosine" \
  "$plain_bands --set lfo_rate_hz 2" "remix 1" "RMS amplitude" 0.2155 0.2175
check "harmonic tremolo follows a quarter note at 90 BPM" \
  "$plain_bands --set tremolo_division 1 --tempo 90" "remix 2" "RMS amplitude" 0.2155 0.2175
check "harmonic tremolo at mix 0 is the input" \
  "--kind harmonic_tremolo --set mix 0" "" "RMS amplitude" 0.3533 0.3538

# Stereo phaser: mix 0 is the input; fully wet without feedback the
# all-pass chain keeps the tone's level; in phase, both channels are the
# same, so their difference is silent, and 78 degrees apart it is not.
check "stereo phaser at mix 0 is the input" \
  "--kind stereo_phaser --set mix 0 --set feedback 0.8" "" "RMS amplitude" 0.3533 0.3538
check "stereo phaser fully wet without feedback keeps the level" \
  "--kind stereo_phaser --set mix 1 --set feedback 0" "remix 1 trim 0.1" "RMS amplitude" 0.345 0.362
check "stereo phaser in phase keeps the channels identical" \
  "--kind stereo_phaser --set stereo_phase 0" "remix -m 1,2v-1" "Maximum amplitude" 0 0
check "stereo phaser at 78 degrees sets the channels apart" \
  "--kind stereo_phaser --level 0.2 --set feedback 0.7" "remix 1v0.5,2v-0.5" \
  "Maximum amplitude" 0.01 0.5

# Stereo chorus: mix 0 is the input; one unswept voice fully wet is the
# tone 9 ms late, silent before and at the tone's level after.
still_voice="--kind stereo_chorus --set voices 1 --set mod_depth_ms 0 --set drift 0 \
--set low_cut_hz 0 --set mix 1"
check "stereo chorus at mix 0 is the input" \
  "--kind stereo_chorus --set mix 0 --set voices 4" "" "RMS amplitude" 0.3533 0.3538
check "stereo chorus with one still voice waits for the base delay" \
  "$still_voice" "remix 1 trim 0 0.0089" "Maximum amplitude" 0 0
check "stereo chorus with one still voice then plays the tone" \
  "$still_voice" "remix 1 trim 0.5" "RMS amplitude" 0.350 0.357

# Pattern delay with tap C alone, "1/8" at 120 BPM, fully wet and plain:
# silent for 250 ms, then the tone at its level; panned hard right, the
# left stays silent and the right carries both lines at 0.707.
tap_c="--kind pattern_delay --set pattern_division 4 --set mix 1 --set feedback 0 \
--set low_cut_hz 0 --set duck_db 0 --set gain_db 0 --set tap_a_level 0 --set tap_b_level 0 \
--set tap_c_level 1 --set tap_d_level 0"
check "pattern delay at mix 0 is the input" \
  "--kind pattern_delay --set mix 0 --set feedback 0.9" "" "RMS amplitude" 0.3533 0.3538
check "pattern delay tap C waits an eighth note" "$tap_c" "remix 1 trim 0 0.2499" \
  "Maximum amplitude" 0 0
check "pattern delay tap C then plays the tone" "$tap_c" "remix 1 trim 0.3" \
  "RMS amplitude" 0.3533 0.3538
check "pattern delay tap C panned right leaves the left silent" "$tap_c --set tap_c_pan 1" \
  "remix 1" "Maximum amplitude" 0 0
check "pattern delay tap C panned right sums both lines at 0.707" "$tap_c --set tap_c_pan 1" \
  "remix 2 trim 0.3" "Maximum amplitude" 0.7069 0.7072

if [ "$failures" -ne 0 ]; then
  echo "$failures heard checks failed"
  exit 1
fi
