#!/usr/bin/env python3
"""The wavetable saw rendered by render-phase, read back by sox.

Renders the 64-partial saw at 3520 Hz through the Moment20 source, or with
--legacy through the point read of its level banks, to OUT_DIR/NAME.wav and
checks what sox reads: a 48 kHz stereo 32-bit float file of exactly 2 s,
every sample within (-1, 1), the level of a saw at half scale (peak near
0.5 times the saw's own peak of about 1.09, and for the Moment20 saw an RMS
near 0.5 times that of the partials below 20 kHz). sox's rough frequency is
printed only: it counts zero crossings, and a saw's overtones add crossings.

    wavetable_wav_test.py RENDER_PHASE NAME OUT_DIR [--legacy]
"""

import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "render_string", "tests"))
from sox_readback import SoxReadback  # noqa: E402

render_phase, name, out = sys.argv[1:4]
extra = sys.argv[4:]
os.makedirs(out, exist_ok=True)
path = os.path.join(out, name + ".wav")

rate = 48000
frames = 2 * rate
tone_hz = 3520.0
level = 0.5
rms_tolerance = 0.03

check = SoxReadback(name, path)
expect, info, stat = check.expect, check.info, check.stat

done = subprocess.run([render_phase, "--wavetable", "saw", "--frequency", str(tone_hz), *extra,
                       path], capture_output=True, check=False)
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
expect(f"a peak between 0.3 and 0.7, not {minimum} to {maximum}",
       0.3 < maximum < 0.7 and 0.3 < -minimum < 0.7)

# The Moment20 saw keeps the partials below 20 kHz (k = 1 … 5 at 3520 Hz);
# each has amplitude level (2/π)/k and so an RMS share of its half square.
kept = [k for k in range(1, 65) if k * tone_hz < 20000.0]
wanted_rms = level * (2.0 / math.pi) * math.sqrt(sum(0.5 / (k * k) for k in kept))
if not extra:
    expect(f"an RMS of {wanted_rms:.4f} within {rms_tolerance}, not {rms}",
           abs(rms - wanted_rms) <= rms_tolerance)

check.finish()
