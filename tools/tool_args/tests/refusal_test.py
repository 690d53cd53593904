#!/usr/bin/env python3
"""What render-patch refuses: each bad command line exits with status 2,
names the problem on standard error, prints the usage and writes no file.

    refusal_test.py RENDER_PATCH OUT_DIR
"""

import os
import subprocess
import sys

render_patch, out = sys.argv[1:3]
os.makedirs(out, exist_ok=True)
path = os.path.join(out, "refused.wav")

cases = [
    ([], "--out is required"),
    (["--out", path, "--patch", "organ"], 'unknown patch "organ" (basic or demo)'),
    (["--out", path, "--seconds", "0"], "--seconds takes a number above 0 and at most 600"),
    (["--out", path, "--seconds", "nan"], "--seconds takes a number above 0 and at most 600"),
    (["--out", path, "--seconds", "601"], "--seconds takes a number above 0 and at most 600"),
    (["--out", path, "--block", "0"], "--block takes a whole number from 1 to 8192"),
    (["--out", path, "--block", "8193"], "--block takes a whole number from 1 to 8192"),
    (["--out", path, "--key", "128"], "--key takes a whole number from 0 to 127"),
    (["--out", path, "--key", "6x"], "--key takes a whole number from 0 to 127"),
    (["--out", path, "--volume", "1"], "unknown option --volume"),
    (["--out"], "--out needs a value"),
]

failures = []
for args, wanted in cases:
    if os.path.exists(path):
        os.remove(path)
    done = subprocess.run([render_patch, *args], capture_output=True, check=False)
    error = done.stderr.decode()
    if done.returncode != 2 or wanted not in error or "usage: render-patch" not in error:
        failures.append(f"{args}: expected status 2 and {wanted!r}, got {done.returncode}: "
                        f"{error.strip()}")
    if os.path.exists(path):
        failures.append(f"{args}: a file was written")

for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
