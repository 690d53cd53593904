#!/usr/bin/env python3
"""One instrument kind rendered by render-string, read back by sox.

Renders --instrument NAME (KEY for one second, then KEY + 12 as long, then
until silent and 0.1 s more) to OUT_DIR/NAME.wav and checks what sox reads:
a 48 kHz stereo 32-bit float file longer than both notes and the tail, no
clipped sample, a first note that sounds, a last 0.1 s of exact zeros, and
the first note's pitch at the key's equal-tempered frequency within 1 %.
The pitch is taken from sox's own decoding of the file (raw f32, mono), by
the cumulative-mean-normalised difference of three windows of the held
note, and the median of the three is printed with its error.

    instrument_wav_test.py RENDER_STRING NAME KEY OUT_DIR
"""

import os
import re
import statistics
import struct
import subprocess
import sys

render_string, name, key_text, out = sys.argv[1:5]
key = int(key_text)
os.makedirs(out, exist_ok=True)
path = os.path.join(out, name + ".wav")
failures = []

rate = 48000
note_seconds = 1.0
tail_seconds = 0.1
pitch_tolerance = 0.01
# The difference function is searched for periods of 50 Hz to 2 kHz.
shortest_period = rate // 2000
longest_period = rate // 50
window = 2048
# Windows within the held first note, clear of the strike.
window_starts = [0.15, 0.45, 0.75]


def expect(what, ok):
    if not ok:
        failures.append(f"{name}: expected {what}")


def sox(*args):
    done = subprocess.run(["sox", *args], capture_output=True, check=False)
    if done.returncode != 0:
        sys.exit(f"{name}: sox {' '.join(args)} failed: {done.stderr.decode(errors='replace')}")
    return done.stdout, done.stderr.decode(errors="replace")


def info(flag):
    return sox("--i", flag, path)[0].decode().strip()


def stat(*effects):
    """sox's stat of the file (or of its trimmed part), as name -> value."""
    _, report = sox(path, "-n", *effects, "stat")
    values = {}
    for line in report.splitlines():
        found = re.match(r"^([A-Za-z ()]+?):\s+(-?[0-9.eE+-]+)$", line.strip())
        if found:
            values[" ".join(found.group(1).split())] = float(found.group(2))
    return values, report


def mono_frames(start_frame, frames):
    raw, _ = sox(path, "-t", "f32", "-c", "1", "-", "trim", f"{start_frame}s", f"{frames}s")
    return list(struct.unpack(f"<{len(raw) // 4}f", raw))


def period_of(x):
    """The period in frames of the first dip of the cumulative-mean-normalised
    difference below 0.1 (or its lowest point), refined by a parabola."""
    differences = [0.0] * (longest_period + 2)
    for lag in range(1, longest_period + 2):
        differences[lag] = sum((a - b) * (a - b) for a, b in zip(x[:window], x[lag:lag + window]))
    normalised = [1.0] * (longest_period + 2)
    running = 0.0
    for lag in range(1, longest_period + 2):
        running += differences[lag]
        normalised[lag] = differences[lag] * lag / running if running > 0.0 else 1.0
    lag = next((t for t in range(shortest_period, longest_period + 1) if normalised[t] < 0.1), None)
    if lag is None:
        lag = min(range(shortest_period, longest_period + 1), key=lambda t: normalised[t])
    while lag < longest_period and normalised[lag + 1] < normalised[lag]:
        lag += 1
    before, at, after = normalised[lag - 1], normalised[lag], normalised[lag + 1]
    bend = before - 2.0 * at + after
    return lag + (0.5 * (before - after) / bend if bend > 0.0 else 0.0)


done = subprocess.run([render_string, "--instrument", name, "--key", str(key), "--seconds",
                       str(note_seconds), path], capture_output=True, check=False)
if done.returncode != 0 or not os.path.exists(path):
    sys.exit(f"{name}: render-string exited {done.returncode}: {done.stderr.decode()}")

expect("48000 Hz", info("-r") == str(rate))
expect("2 channels", info("-c") == "2")
expect("32-bit samples", info("-b") == "32")
expect("floating point samples", info("-e") == "Floating Point PCM")
length = int(info("-s"))
expect(f"more than {2 * note_seconds + tail_seconds} s, not {length} frames",
       length > (2 * note_seconds + tail_seconds) * rate)

whole, whole_report = stat()
expect("no clipped sample", "clip" not in whole_report.lower())
expect(f"every sample within (-1, 1), not {whole.get('Minimum amplitude')} to "
       f"{whole.get('Maximum amplitude')}",
       whole.get("Maximum amplitude", 1.0) < 1.0 and whole.get("Minimum amplitude", -1.0) > -1.0)

first, _ = stat("trim", "0", str(note_seconds))
expect(f"a sounding first note, not RMS {first.get('RMS amplitude')}",
       first.get("RMS amplitude", 0.0) > 0.001)

last, _ = stat("trim", f"-{tail_seconds}")
expect(f"exact zeros in the last {tail_seconds} s, not a peak of "
       f"{last.get('Maximum amplitude')}",
       last.get("Maximum amplitude") == 0.0 and last.get("Minimum amplitude") == 0.0)

wanted = 440.0 * 2.0 ** ((key - 69) / 12.0)
measured = statistics.median(
    rate / period_of(mono_frames(int(start * rate), window + longest_period + 2))
    for start in window_starts)
error = (measured - wanted) / wanted
print(f"{name}: key {key} measured at {measured:.3f} Hz against {wanted:.3f} Hz "
      f"({100.0 * error:+.3f} %); {length} frames, peak {whole.get('Maximum amplitude')}")
expect(f"the first note within 1 % of {wanted:.3f} Hz, not {measured:.3f} Hz",
       abs(error) <= pitch_tolerance)

for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
