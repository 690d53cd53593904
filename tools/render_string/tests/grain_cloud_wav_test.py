#!/usr/bin/env python3
"""The granular node rendered by render-string, read back by sox.

Renders --node grain-cloud to OUT_DIR/grain-cloud.wav (grains of a 2 s
220 Hz sine recorded at 44.1 kHz, played at its reference pitch: 40 a second
of 100 ms under a Hann window, position spread 0.2, the gate high for 2 s,
then low until every grain has ended and 0.1 s more) and checks what sox
reads: a 48 kHz stereo 32-bit float file, the held part at 220.0 Hz (within
1 Hz), the last 0.1 s exact zeros.

The grains start at random places in the tone, so their sum keeps changing
phase, and where it nearly cancels its zero crossings come and go; counting
them measures those jumps too. The frequency is therefore the cloud's
power-weighted mean frequency over the held part (0.1 s to 2 s), as sox
decodes the left channel resampled to 4800 Hz: the signal is shifted down by
a reference of 200 Hz and smoothed over 22 samples (which removes the image
near 420 Hz), and the mean phase step over 10 ms of that complex signal
gives the frequency's distance from the reference. A near-cancellation has
little power and so little weight.

    grain_cloud_wav_test.py RENDER_STRING OUT_DIR
"""

import cmath
import math
import os
import struct
import subprocess
import sys

from sox_readback import SoxReadback

render_string, out = sys.argv[1:3]
os.makedirs(out, exist_ok=True)
path = os.path.join(out, "grain-cloud.wav")

rate = 48000
tail_seconds = 0.1
held = (0.1, 2.0)
analysis_rate = 4800
reference_hz = 200.0
smoothing = 22
lag = 48
wanted, tolerance = 220.0, 1.0

check = SoxReadback("grain-cloud", path)
expect, sox, stat = check.expect, check.sox, check.stat


def left_frames(start_s, end_s):
    """The left channel between the two times, resampled to the analysis rate."""
    start, frames = int(start_s * rate), int((end_s - start_s) * rate)
    raw, _ = sox(path, "-t", "f32", "-", "remix", "1", "trim", f"{start}s", f"{frames}s",
                 "rate", str(analysis_rate))
    return list(struct.unpack(f"<{len(raw) // 4}f", raw))


def frequency(x):
    """The power-weighted mean frequency of x (see above)."""
    turn = -2j * math.pi * reference_hz / analysis_rate
    shifted = [v * cmath.exp(turn * n) for n, v in enumerate(x)]
    smoothed, running = [], 0j
    for n, v in enumerate(shifted):
        running += v
        if n >= smoothing:
            running -= shifted[n - smoothing]
        if n >= smoothing - 1:
            smoothed.append(running / smoothing)
    step = sum(smoothed[n].conjugate() * smoothed[n + lag] for n in range(len(smoothed) - lag))
    if step == 0:
        return 0.0
    return reference_hz + cmath.phase(step) * analysis_rate / (2.0 * math.pi * lag)


done = subprocess.run([render_string, "--node", "grain-cloud", path],
                      capture_output=True, check=False)
if done.returncode != 0 or not os.path.exists(path):
    sys.exit(f"grain-cloud: render-string exited {done.returncode}: {done.stderr.decode()}")

length = check.expect_stereo_float(rate)
expect(f"more than 2.1 s, not {length} frames", length > 2.1 * rate)

measured = frequency(left_frames(*held))
print(f"grain-cloud: the held cloud ({held[0]} to {held[1]} s) measured at {measured:.3f} Hz "
      f"against {wanted:.1f} Hz")
expect(f"the held cloud within {tolerance} Hz of {wanted} Hz, not {measured:.3f} Hz",
       abs(measured - wanted) <= tolerance)

whole, _ = stat()
print(f"grain-cloud: maximum amplitude {whole.get('Maximum amplitude')}, "
      f"RMS amplitude {whole.get('RMS amplitude')}")
expect("a sounding cloud", whole.get("Maximum amplitude", 0.0) > 0.1)

last, _ = stat("trim", f"-{tail_seconds}")
print(f"grain-cloud: last {tail_seconds} s maximum amplitude {last.get('Maximum amplitude')}, "
      f"{length} frames")
expect(f"exact zeros in the last {tail_seconds} s, not a peak of "
       f"{last.get('Maximum amplitude')}",
       last.get("Maximum amplitude") == 0.0 and last.get("Minimum amplitude") == 0.0)

check.finish()
