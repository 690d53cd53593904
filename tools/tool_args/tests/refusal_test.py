#!/usr/bin/env python3
"""What the listening tools refuse: each bad command line exits with status
2, names the argument and the reason on standard error after the tool's
name, prints the usage and writes no file.

    refusal_test.py TOOL_NAME TOOL OUT_DIR
"""

import os
import subprocess
import sys

name, tool, out = sys.argv[1:4]
os.makedirs(out, exist_ok=True)
path = os.path.join(out, f"refused-{name}.wav")
other = os.path.join(out, f"refused-{name}-other.wav")

cases = {
    "render-effect": [
        ([path], "--kind is required"),
        (["--kind", "echo"], "OUTPUT.wav is required"),
        (["--kind", "reverbz", path], '--kind: unknown effect kind "reverbz"'),
        (["--kind", "echo", "--kind", "phaser", path], "--kind is given twice"),
        (["--kind", "echo", "--set", "mixx", "1", path], '--set: unknown parameter key "mixx"'),
        (["--kind", "echo", "--set", "mix", "nan", path],
         '--set mix takes a finite number, not "nan"'),
        (["--kind", "echo", "--set", "mix"], "--set needs a key and a value"),
        (["--kind", "echo", "--seconds", "1e-9", path],
         "--seconds 1e-9 holds no frame at 48000 Hz"),
        (["--kind", "echo", "--seconds", "601", path],
         '--seconds takes a number above 0 and at most 600, not "601"'),
        (["--kind", "echo", "--tone", "24000", path],
         '--tone takes a number from 0 and below 24000, not "24000"'),
        (["--kind", "echo", "--level", "1.5", path],
         '--level takes a number from 0 to 1, not "1.5"'),
        (["--kind", "echo", "--tempo", "0", path], '--tempo takes a number above 0, not "0"'),
        (["--kind", "echo", "--echo-capacity-ms", "0.5", path],
         '--echo-capacity-ms takes a number from 1 to 5000, not "0.5"'),
        (["--kind", "phaser", "--phaser-stages", "13", path],
         '--phaser-stages takes a whole number from 2 to 12, not "13"'),
        (["--kind", "phaser", "--echo-capacity-ms", "100", path],
         "--echo-capacity-ms applies to --kind echo only"),
        (["--kind", "echo", "--phaser-stages", "4", path],
         "--phaser-stages applies to --kind phaser only"),
        (["--kind", "echo", "--volume", "1", path], "unknown option --volume"),
        (["--kind", "echo", path, other], f'one output file only, not "{path}" and "{other}"'),
    ],
    "render-phase": [
        ([], "OUTPUT.wav is required"),
        (["--modulation", "0", "2", path],
         '--modulation RATIO takes a number above 0 and at most 100, not "0"'),
        (["--modulation", "1", "nan", path],
         '--modulation INDEX takes a number from 0 to 1000, not "nan"'),
        (["--modulation", "1"], "--modulation needs a ratio and an index"),
        (["--wavetable", "square", path], '--wavetable: unknown wavetable "square" (saw)'),
        (["--wavetable", "saw", "--frequency", "21600", path],
         '--frequency takes a number above 0 and below 21600, not "21600"'),
        (["--frequency", "440", path], "--frequency needs --wavetable"),
        (["--legacy", path], "--legacy needs --wavetable"),
        (["--wavetable", "saw", "--modulation", "1", "2", path],
         "--modulation does not go with --wavetable"),
        (["--legacy", "--legacy", path], "--legacy is given twice"),
        (["--bogus", path], "unknown option --bogus"),
    ],
    "render-string": [
        ([], "OUTPUT.wav is required"),
        (["--instrument", "banjo", path], '--instrument: unknown instrument "banjo"'),
        (["--node", "reverb", path], '--node: unknown node kind "reverb"'),
        (["--key", "128", path], '--key takes a whole number from 0 to 127, not "128"'),
        (["--open", "x", path], '--open takes a whole number from 0 to 127, not "x"'),
        (["--seconds", "nan", path], '--seconds takes a number above 0 and at most 600, not "nan"'),
        (["--seconds", "1e-9", path], "--seconds 1e-9 holds no frame at 48000 Hz"),
        (["--seconds"], "--seconds needs a value"),
        (["--chord", "--engine-chord", path],
         "choose at most one of --chord, --engine-chord, --instrument and --node"),
        (["--instrument", "fm", "--key", "116", path],
         "--key takes at most 115 with --instrument, since its octave must stay a key, not 116"),
        (["--chord", "--chord", path], "--chord is given twice"),
        (["--volume", "1", path], "unknown option --volume"),
    ],
    "render-patch": [
        ([], "--out is required"),
        (["--out", path, "--patch", "organ"], 'unknown patch "organ" (basic or demo)'),
        (["--out", path, "--seconds", "0"],
         '--seconds takes a number above 0 and at most 600, not "0"'),
        (["--out", path, "--seconds", "nan"],
         '--seconds takes a number above 0 and at most 600, not "nan"'),
        (["--out", path, "--seconds", "601"],
         '--seconds takes a number above 0 and at most 600, not "601"'),
        (["--out", path, "--seconds", "1e-9"], "--seconds 1e-9 holds no frame at 48000 Hz"),
        (["--out", path, "--block", "0"], '--block takes a whole number from 1 to 8192, not "0"'),
        (["--out", path, "--block", "8193"],
         '--block takes a whole number from 1 to 8192, not "8193"'),
        (["--out", path, "--key", "128"], '--key takes a whole number from 0 to 127, not "128"'),
        (["--out", path, "--key", "6x"], '--key takes a whole number from 0 to 127, not "6x"'),
        (["--out", path, "--volume", "1"], "unknown option --volume"),
        (["--out"], "--out needs a value"),
    ],
}[name]

failures = []
for args, wanted in cases:
    for written in (path, other):
        if os.path.exists(written):
            os.remove(written)
    done = subprocess.run([tool, *args], capture_output=True, check=False)
    error = done.stderr.decode()
    if done.returncode != 2 or f"{name}: {wanted}" not in error or f"usage: {name}" not in error:
        failures.append(f"{args}: expected status 2 and {wanted!r}, got {done.returncode}: "
                        f"{error.strip()}")
    if os.path.exists(path) or os.path.exists(other):
        failures.append(f"{args}: a file was written")

for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
