#!/usr/bin/env python3
"""The granular node rendered by render-string, read back by sox.

Renders --node grain-cloud to OUT_DIR/grain-cloud.wav (grains of a 2 s
220 Hz sine recorded at 44.1 kHz, played at its reference pitch: 40 a second
of 100 ms under a Hann window, position spread 0.2, the gate high for 2 s,
then low until every grain has ended and 0.1 s more) and checks what sox
reads: a 48 kHz stereo 32-bit float file, the held part at 220.0 Hz (within
1 Hz), the last 0.1 s exact zeros. The frequency is the count of rising zero
crossings between the first and the last one (each placed by linear
interpolation) over a window of the held part clear of its first grains and
of the release, as sox decodes the left channel.

    grain_cloud_wav_test.py RENDER_STRING OUT_DIR
"""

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
held = (0.2, 1.9)
wanted, tolerance = 220.0, 1.0

check = SoxReadback("grain-cloud", path)
expect, sox, stat = check.expect, check.sox, check.stat


def left_frames(start_s, end_s):
    start, frames = int(start_s * rate), int((end_s - start_s) * rate)
    raw, _ = sox(path, "-t", "f32", "-", "remix", "1", "trim", f"{start}s", f"{frames}s")
    return list(struct.unpack(f"<{len(raw) // 4}f", raw))


def frequency(x):
    """Rising zero crossings per second between the first and the last one."""
    crossings = [i + x[i] / (x[i] - x[i + 1])
                 for i in range(len(x) - 1) if x[i] < 0.0 <= x[i + 1]]
    if len(crossings) < 2:
        return 0.0
    return (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])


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
