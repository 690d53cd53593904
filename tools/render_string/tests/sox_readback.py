"""sox's reading of a WAV file written by one of the listening tools.

The tests that run render-string and render-phase check their files through
one SoxReadback: the file's format as `sox --i` gives it, `sox FILE -n
[EFFECT ...] stat` as name -> value, and the failed expectations gathered
and reported together at the end.
"""

import re
import subprocess
import sys


class SoxReadback:
    def __init__(self, name, path):
        self.name = name
        self.path = path
        self.failures = []

    def expect(self, what, ok):
        if not ok:
            self.failures.append(f"{self.name}: expected {what}")

    def sox(self, *args):
        """sox's standard output (bytes) and its report (text); a failed sox ends the test."""
        done = subprocess.run(["sox", *args], capture_output=True, check=False)
        if done.returncode != 0:
            sys.exit(f"{self.name}: sox {' '.join(args)} failed: "
                     f"{done.stderr.decode(errors='replace')}")
        return done.stdout, done.stderr.decode(errors="replace")

    def info(self, flag):
        return self.sox("--i", flag, self.path)[0].decode().strip()

    def stat(self, *effects):
        """sox's stat of the file (or of what the effects make of it), as name -> value."""
        _, report = self.sox(self.path, "-n", *effects, "stat")
        values = {}
        for line in report.splitlines():
            found = re.match(r"^([A-Za-z ()]+?):\s+(-?[0-9.eE+-]+)$", line.strip())
            if found:
                values[" ".join(found.group(1).split())] = float(found.group(2))
        return values, report

    def expect_stereo_float(self, rate):
        """The file's rate, two channels of 32-bit float samples; returns its frame count."""
        self.expect(f"{rate} Hz", self.info("-r") == str(rate))
        self.expect("2 channels", self.info("-c") == "2")
        self.expect("32-bit samples", self.info("-b") == "32")
        self.expect("floating point samples", self.info("-e") == "Floating Point PCM")
        return int(self.info("-s"))

    def finish(self):
        for failure in self.failures:
            print(failure, file=sys.stderr)
        sys.exit(1 if self.failures else 0)
