#!/usr/bin/env python3
"""The sample player node rendered by render-string, read back by sox.

Renders --node sample-player to OUT_DIR/sample-player.wav (a 2 s 220 Hz
sine recorded at 44.1 kHz: 1 s looped at its reference pitch, 1 s at Ratio
2, then one-shot until finished and 0.1 s more) and checks what sox reads:
a 48 kHz stereo 32-bit float file, the first second at 220.0 Hz (within
0.5 Hz), the second at 440.0 Hz (within 1 Hz), the last 0.1 s exact zeros.
Each frequency is the count of rising zero crossings over a window clear of
the changes and the loop seam, between the first and the last crossing
(each placed by linear interpolation), as sox decodes the left channel.

    sample_player_wav_test.py RENDER_STRING OUT_DIR
"""

import os
import struct
import subprocess
import sys

from sox_readback import SoxReadback

render_string, out = sys.argv[1:3]
os.makedirs(out, exist_ok=True)
path = os.path.join(out, "sample-player.wav")

rate = 48000
tail_seconds = 0.1
# (what, first s, last s, expected Hz, tolerance Hz); the loop's first seam
# at Ratio 2 comes about 1.49 s in.
windows = [("the loop at Ratio 1", 0.1, 0.9, 220.0, 0.5),
           ("the loop at Ratio 2", 1.02, 1.45, 440.0, 1.0)]

check = SoxReadback("sample-player", path)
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


done = subprocess.run([render_string, "--node", "sample-player", path],
                      capture_output=True, check=False)
if done.returncode != 0 or not os.path.exists(path):
    sys.exit(f"sample-player: render-string exited {done.returncode}: {done.stderr.decode()}")

length = check.expect_stereo_float(rate)
expect(f"more than 2.1 s, not {length} frames", length > 2.1 * rate)

for what, first, last, wanted, tolerance in windows:
    measured = frequency(left_frames(first, last))
    print(f"sample-player: {what} ({first} to {last} s) measured at {measured:.3f} Hz "
          f"against {wanted:.1f} Hz")
    expect(f"{what} within {tolerance} Hz of {wanted} Hz, not {measured:.3f} Hz",
           abs(measured - wanted) <= tolerance)

last, _ = stat("trim", f"-{tail_seconds}")
print(f"sample-player: last {tail_seconds} s maximum amplitude {last.get('Maximum amplitude')}, "
      f"{length} frames")
expect(f"exact zeros in the last {tail_seconds} s, not a peak of "
       f"{last.get('Maximum amplitude')}",
       last.get("Maximum amplitude") == 0.0 and last.get("Minimum amplitude") == 0.0)

check.finish()
