#!/usr/bin/env python3
"""A patch rendered by render-patch through the engine, read back by sox.

Renders --patch NAME for SECONDS to OUT_DIR/NAME.wav in blocks of 256 and
again in blocks of 64, and checks what sox reads:

- basic (a saw through a lowpass filter at 1 kHz, key 69): a 48 kHz stereo
  32-bit float file, the strongest spectral line between 200 and 1000 Hz
  at 440 Hz within 1 Hz, a peak in (0.05, 1], and above 4 kHz (sox's
  highpass) an RMS below 0.05 of the whole file's;
- demo (the node kinds): the same format, exactly SECONDS long, a peak in
  (0.05, 1], and in its first 12,000 frames (the sequencer's first step)
  the strongest line between 100 and 400 Hz at 220 Hz within 2 Hz; its
  level over time is printed in quarter seconds;

and in both that the two block sizes give byte-identical files. The
spectrum is a Hann-windowed FFT of sox's own decoding of the file (raw
f32, the two sides averaged), its peak refined by a parabola through the
logarithms of the three highest bins.

    patch_wav_test.py RENDER_PATCH NAME SECONDS OUT_DIR
"""

import cmath
import math
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "render_string", "tests"))
from sox_readback import SoxReadback  # noqa: E402

render_patch, name, seconds_text, out = sys.argv[1:5]
seconds = float(seconds_text)
os.makedirs(out, exist_ok=True)
path = os.path.join(out, name + ".wav")
path_64 = os.path.join(out, name + "-block64.wav")

rate = 48000
checks = {
    # name: (frames the line is read from, band low, band high, line, tolerance)
    "basic": (rate, 200.0, 1000.0, 440.0, 1.0),
    "demo": (12000, 100.0, 400.0, 220.0, 2.0),
}
line_frames, band_low, band_high, wanted_hz, tolerance_hz = checks[name]
fft_size = 1 << 16

check = SoxReadback(name, path)
expect, sox, info, stat = check.expect, check.sox, check.info, check.stat


def render(destination, block):
    done = subprocess.run([render_patch, "--patch", name, "--seconds", seconds_text, "--block",
                           str(block), "--out", destination], capture_output=True, check=False)
    if done.returncode != 0 or not os.path.exists(destination):
        sys.exit(f"{name}: render-patch --block {block} exited {done.returncode}: "
                 f"{done.stderr.decode()}")
    print(done.stdout.decode().strip())


def mono_frames(frames):
    raw, _ = sox(path, "-t", "f32", "-c", "1", "-", "trim", "0s", f"{frames}s")
    return list(struct.unpack(f"<{len(raw) // 4}f", raw))


def fft(values):
    """The iterative radix-2 transform of a power-of-two list of complex values."""
    n = len(values)
    a = list(values)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    size = 2
    while size <= n:
        step = cmath.exp(-2j * math.pi / size)
        half = size // 2
        twiddles = [step ** k for k in range(half)]
        for start in range(0, n, size):
            for k in range(half):
                even = a[start + k]
                odd = a[start + k + half] * twiddles[k]
                a[start + k] = even + odd
                a[start + k + half] = even - odd
        size *= 2
    return a


def strongest_line(x, low, high):
    """The frequency of the highest Hann-windowed FFT bin in [low, high] Hz,
    refined by a parabola through the log magnitudes around it."""
    count = len(x)
    windowed = [v * (0.5 - 0.5 * math.cos(2.0 * math.pi * i / (count - 1)))
                for i, v in enumerate(x)]
    spectrum = fft(windowed + [0.0] * (fft_size - count))
    bin_hz = rate / fft_size
    first, last = int(low / bin_hz), int(high / bin_hz) + 1
    peak = max(range(first, last + 1), key=lambda k: abs(spectrum[k]))
    before, at, after = (math.log(abs(spectrum[k]) + 1e-30) for k in (peak - 1, peak, peak + 1))
    bend = before - 2.0 * at + after
    shift = 0.5 * (before - after) / bend if bend < 0.0 else 0.0
    return (peak + shift) * bin_hz


render(path, 256)
render(path_64, 64)

length = check.expect_stereo_float(rate)
with open(path, "rb") as a, open(path_64, "rb") as b:
    expect("--block 64 and --block 256 to write byte-identical files", a.read() == b.read())

whole, report = stat()
peak = max(whole.get("Maximum amplitude", 0.0), -whole.get("Minimum amplitude", 0.0))
expect(f"a peak in (0.05, 1], not {peak}", 0.05 < peak <= 1.0)

line = strongest_line(mono_frames(line_frames), band_low, band_high)
print(f"{name}: {length} frames, peak {peak}, strongest line {band_low:g}-{band_high:g} Hz in "
      f"the first {line_frames} frames at {line:.3f} Hz")
expect(f"the strongest line at {wanted_hz} Hz within {tolerance_hz} Hz, not {line:.3f} Hz",
       abs(line - wanted_hz) <= tolerance_hz)

if name == "basic":
    high, _ = stat("highpass", "4000")
    ratio = high.get("RMS amplitude", 1.0) / max(whole.get("RMS amplitude", 0.0), 1e-30)
    print(f"{name}: RMS above 4 kHz {ratio:.5f} of the whole file's")
    expect(f"an RMS above 4 kHz below 0.05 of the whole file's, not {ratio:.5f}", ratio < 0.05)
else:
    frames = round(seconds * rate)
    expect(f"{frames} frames, not {length}", length == frames)
    quarter = rate // 4
    levels = []
    for start in range(0, length, quarter):
        part, _ = stat("trim", f"{start}s", f"{quarter}s")
        levels.append(part.get("RMS amplitude", 0.0))
    print(f"{name}: RMS per quarter second " + " ".join(f"{v:.3f}" for v in levels))

check.finish()
