#!/usr/bin/env python3
"""The Reconstructed20 sine rendered by render-phase, read back by sox.

Renders the plain 440 Hz sine, or with --modulation RATIO INDEX the sine
phase-modulated by a second reconstructor, to OUT_DIR/NAME.wav and checks
what sox reads: a 48 kHz stereo 32-bit float file of exactly 2 s, every
sample within (-1, 1), the level of a -6 dBFS sine (peak about 0.5 after the
reconstruction's start-up, the RMS of the ideal tone 0.5 sin(2 pi 440 t +
INDEX sin(2 pi RATIO 440 t)) over the same frames within 0.01, which for a
modulator at the carrier's frequency is well below 0.5 / sqrt 2; for the
plain sine a frequency of 440 Hz within 1 % in each channel). sox's rough frequency is
read per channel: over the interleaved stereo stream it is not the tone's.

    phase_wav_test.py RENDER_PHASE NAME OUT_DIR [--modulation RATIO INDEX]
"""

import math
import os
import subprocess
import sys

# render-phase writes through render-string's WAV writer; its test reads the
# file back through the same sox helper.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "render_string", "tests"))
from sox_readback import SoxReadback  # noqa: E402

render_phase, name, out = sys.argv[1:4]
modulation = sys.argv[4:]
os.makedirs(out, exist_ok=True)
path = os.path.join(out, name + ".wav")

rate = 48000
frames = 2 * rate
tone_hz = 440.0
peak = 0.5
peak_tolerance = 0.02
rms_tolerance = 0.01
pitch_tolerance = 0.01

check = SoxReadback(name, path)
expect, info, stat = check.expect, check.info, check.stat

done = subprocess.run([render_phase, *modulation, path], capture_output=True, check=False)
if done.returncode != 0 or not os.path.exists(path):
    sys.exit(f"{name}: render-phase exited {done.returncode}: {done.stderr.decode()}")

length = check.expect_stereo_float(rate)
expect(f"{frames} frames (2 s), not {length}", length == frames)

values, report = stat()
maximum = values.get("Maximum amplitude", 1.0)
minimum = values.get("Minimum amplitude", -1.0)
rms = values.get("RMS amplitude", 0.0)
rough = [stat("remix", str(channel))[0].get("Rough frequency", 0.0) for channel in (1, 2)]
print(f"{name}: {length} frames, {info('-r')} Hz, {info('-c')} channels, amplitude "
      f"{minimum} to {maximum}, RMS {rms}, rough frequency per channel {rough} Hz")
expect("no clipped sample", "clip" not in report.lower())
expect(f"every sample within (-1, 1), not {minimum} to {maximum}",
       maximum < 1.0 and minimum > -1.0)
expect(f"a peak of {peak} within {peak_tolerance}, not {minimum} to {maximum}",
       abs(maximum - peak) <= peak_tolerance and abs(-minimum - peak) <= peak_tolerance)

ratio, index = (float(modulation[1]), float(modulation[2])) if modulation else (0.0, 0.0)
omega = 2.0 * math.pi * tone_hz / rate
wanted_rms = peak * math.sqrt(
    sum(math.sin(omega * n + index * math.sin(ratio * omega * n)) ** 2 for n in range(frames)) /
    frames)
print(f"{name}: the ideal tone's RMS {wanted_rms:.6f}")
expect(f"an RMS of {wanted_rms:.4f} within {rms_tolerance}, not {rms}",
       abs(rms - wanted_rms) <= rms_tolerance)

if not modulation:
    for channel, frequency in enumerate(rough, start=1):
        expect(f"{tone_hz} Hz within 1 % in channel {channel}, not {frequency} Hz",
               abs(frequency - tone_hz) <= pitch_tolerance * tone_hz)

check.finish()
