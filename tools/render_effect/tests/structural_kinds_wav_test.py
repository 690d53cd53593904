#!/usr/bin/env python3
"""The echo and the phaser rendered by render-effect, read back by sox.

Both kinds carry a structural setting (the echo's capacity, the phaser's
stages) that render-effect takes as an option with a default that renders.
Each file must be a 48 kHz stereo 32-bit float file of exactly 2 s. The
220 Hz sine at 0.5 (RMS 0.35355) goes in:

- the echo by default (1000 ms lines, so the delay's default of 350 ms),
  fully wet without feedback: silent for 350 ms, then the tone at its level;
- the echo with 200 ms lines, whose delay then defaults to 200 ms: silent
  for 200 ms, then sounding, well before 350 ms;
- the phaser by default (6 stages): mix 0 is the input, fully wet without
  feedback the all-pass chain keeps the tone's level;
- the phaser with 2 and with 12 stages: both render, and differ.

    structural_kinds_wav_test.py RENDER_EFFECT OUT_DIR
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "render_string", "tests"))
from sox_readback import SoxReadback  # noqa: E402

render_effect, out = sys.argv[1:3]
os.makedirs(out, exist_ok=True)

rate = 48000
frames = 2 * rate
tone_rms = 0.5 / 2 ** 0.5
failures = []


def render(name, *args):
    """Renders `args` into OUT_DIR/NAME.wav and reads its format back; the file's readback."""
    path = os.path.join(out, name + ".wav")
    done = subprocess.run([render_effect, *args, path], capture_output=True, check=False)
    if done.returncode != 0 or not os.path.exists(path):
        sys.exit(f"{name}: render-effect exited {done.returncode}: {done.stderr.decode()}")
    check = SoxReadback(name, path)
    length = check.expect_stereo_float(rate)
    check.expect(f"{frames} frames (2 s), not {length}", length == frames)
    print(f"{name}: sox --i\n{check.sox('--i', path)[0].decode().strip()}")
    return check


def between(check, what, effects, field, low, high):
    value = check.stat(*effects)[0].get(field)
    print(f"{check.name}: {what}: {field} {value}")
    check.expect(f"{what}: {field} within {low} ..= {high}, not {value}",
                 value is not None and low <= value <= high)


plain_echo = ["--set", "mix", "1", "--set", "feedback", "0"]
echo = render("echo", "--kind", "echo", *plain_echo)
between(echo, "silent before the 350 ms delay", ["trim", "0", "0.349"], "Maximum amplitude", 0,
        0)
between(echo, "then the tone", ["remix", "1", "trim", "0.5"], "RMS amplitude", tone_rms - 0.003,
        tone_rms + 0.003)

short_echo = render("echo-200ms", "--kind", "echo", "--echo-capacity-ms", "200", *plain_echo)
between(short_echo, "silent before the 200 ms delay", ["trim", "0", "0.199"],
        "Maximum amplitude", 0, 0)
between(short_echo, "sounding before 350 ms", ["remix", "1", "trim", "0.25", "0.1"],
        "RMS amplitude", tone_rms - 0.003, tone_rms + 0.003)

phaser_dry = render("phaser-dry", "--kind", "phaser", "--set", "mix", "0")
between(phaser_dry, "mix 0 is the input", [], "RMS amplitude", 0.3533, 0.3538)
phaser = render("phaser", "--kind", "phaser", "--set", "mix", "1", "--set", "feedback", "0")
between(phaser, "fully wet without feedback keeps the level", ["remix", "1", "trim", "0.1"],
        "RMS amplitude", 0.345, 0.362)

two = render("phaser-2", "--kind", "phaser", "--phaser-stages", "2", "--set", "mix", "1")
twelve = render("phaser-12", "--kind", "phaser", "--phaser-stages", "12", "--set", "mix", "1")
_, report = two.sox("-m", "-v", "1", two.path, "-v", "-1", twelve.path, "-n", "stat")
difference = next((float(line.split(":")[1]) for line in report.splitlines()
                   if line.startswith("Maximum amplitude")), 0.0)
print(f"2 against 12 stages: largest difference {difference}")
two.expect(f"2 and 12 stages to differ, not by at most {difference}", difference > 0.01)

for check in (echo, short_echo, phaser_dry, phaser, two, twelve):
    failures.extend(check.failures)
for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
