#!/usr/bin/env python3
"""Whole-process time of the headless acceptance run.

  bench/time_acceptance_smoke.py LUTMORA [--rounds N] [--cpus LIST]

LUTMORA is the built program; measure the optimised one,
build/release/lutmora/lutmora. Each round runs `LUTMORA --acceptance-smoke
--output-dir DIR` into a fresh empty directory, pinned with taskset to the
processors of --cpus (taskset's list form: "0", the default, is one core;
"0,1" two; "all" leaves the process the whole machine). A round counts only
when the run exits with 0 and leaves report.json; its directory is removed
afterwards. Printed per round and as medians: wall seconds and CPU seconds
(user + system of the whole process), and the files and bytes the report's
budget counted. The goal is a median wall time under 30 s on one core.
"""

import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GOAL_SECONDS = 30.0


def run_once(command):
    """Wall seconds, CPU seconds and the report of one finished run."""
    output = pathlib.Path(tempfile.mkdtemp(prefix="lutmora-smoke-"))
    try:
        start = time.perf_counter()
        process = subprocess.Popen(command + [str(output)], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        error = process.stderr.read().decode(errors="replace")
        process.stderr.close()
        code = os.waitstatus_to_exitcode(status)
        report = output / "report.json"
        if code != 0 or not report.is_file():
            sys.exit(f"the acceptance run failed ({code}): {error.strip()}")
        budget = json.loads(report.read_text())["artifactBudget"]
        return wall, usage.ru_utime + usage.ru_stime, budget
    finally:
        shutil.rmtree(output, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("lutmora", help="the built lutmora program")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cpus", default="0", help='taskset list, or "all"')
    arguments = parser.parse_args()

    prefix = [] if arguments.cpus == "all" else ["taskset", "-c", arguments.cpus]
    command = prefix + [arguments.lutmora, "--acceptance-smoke", "--output-dir"]
    one, five, fifteen = os.getloadavg()
    print(f"cpus {arguments.cpus}; load average {one:.2f} {five:.2f} {fifteen:.2f}, "
          f"{os.cpu_count()} processors")
    walls = []
    cpus = []
    for round_number in range(1, arguments.rounds + 1):
        wall, cpu, budget = run_once(command)
        walls.append(wall)
        cpus.append(cpu)
        print(f"round {round_number}: wall {wall:.2f} s, cpu {cpu:.2f} s, "
              f"{budget['filesBeforeFinalReport']} files, "
              f"{budget['bytesBeforeFinalReport']} bytes before the report")
    wall = statistics.median(walls)
    print(f"median: wall {wall:.2f} s, cpu {statistics.median(cpus):.2f} s "
          f"(goal on one core: under {GOAL_SECONDS:.0f} s)")


if __name__ == "__main__":
    main()
