#!/usr/bin/python3
"""Speed of our effect kinds against sox's nearest effects on the same 60 s of
stereo, each pair run in turn (ours, sox; ours, sox; ...) so that a machine
whose speed drifts affects both alike.

  /usr/bin/python3 bench/compare_side_roads.py RENDER_EFFECT_FILE EXPORT_PROJECT
      [--rounds N] [--core C] [--only NAME,...]

RENDER_EFFECT_FILE is build/release/bench/fx-core/render-effect-file (one
effect graph of one kind over a WAV file, block by block with the export's
block size), EXPORT_PROJECT build/release/tools/export_project/export-project.
The input is the first 60 s of the 64-step export of
bench/compare_export_peers.py (E, G, Em, F at 96 BPM, every string
sounding), a 48 kHz stereo float WAV; both sides read it and write a stereo
float WAV of the same length. Every process is pinned to processor C.

Per pair: CPU seconds (user + system of the whole process) per second of
audio for ours and for sox; our processing alone (the file reading and
writing left out) in ns per stereo frame and as the share of one core that
one stereo pair at 48 kHz takes; and the ratio sox / ours, the median of the
rounds' own ratios of whole-process CPU time (above 1, ours is faster). A
figure is the median of the rounds after one warm-up round. The peers are
benchmark tools only: bench/install-bench-peers.sh installs them; neither
the product nor CI runs this script.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import compare_export_peers as export_peers  # noqa: E402  the 64-step project

RATE = 48000
SECONDS = 60

# (our kind and its settings, the sox effect beside it). The first of each
# sox effect is its nearest kind; the others are the kinds a user would
# reach for in its place.
PAIRS = [
    (["--kind", "reverb"], ["reverb"]),
    (["--kind", "room_reverb"], ["reverb"]),
    (["--kind", "stereo_chorus"],
     ["chorus", "0.6", "0.9", "50", "0.4", "0.25", "2", "-t", "60", "0.32", "0.4", "1.3", "-s",
      "40", "0.3", "0.3", "1.5", "-t"]),
    (["--kind", "chorus"],
     ["chorus", "0.6", "0.9", "50", "0.4", "0.25", "2", "-t", "60", "0.32", "0.4", "1.3", "-s",
      "40", "0.3", "0.3", "1.5", "-t"]),
    (["--kind", "flanger"], ["flanger"]),
    (["--kind", "phaser", "--setting", "4"], ["phaser", "0.8", "0.74", "3", "0.4", "0.5", "-t"]),
    (["--kind", "stereo_phaser"], ["phaser", "0.8", "0.74", "3", "0.4", "0.5", "-t"]),
    (["--kind", "stereo_tremolo"], ["tremolo", "5", "40"]),
    (["--kind", "harmonic_tremolo"], ["tremolo", "5", "40"]),
    (["--kind", "echo", "--setting", "1000"], ["echo", "0.8", "0.88", "350", "0.5"]),
    (["--kind", "stereo_delay"], ["echo", "0.8", "0.88", "350", "0.5"]),
    (["--kind", "compressor"], ["compand", "0.005,0.1", "6:-60,-40,-20", "-6", "-90", "0.005"]),
    (["--kind", "saturation"], ["overdrive", "20", "20"]),
    (["--kind", "soft_clipper", "--setting", "1"], ["overdrive", "20", "20"]),
    (["--kind", "harmonic_drive"], ["overdrive", "20", "20"]),
]


def label(ours):
    return " ".join(ours[1:]).replace("--setting ", "/")


def run(command, capture):
    """Wall seconds, CPU seconds (user + sys) and standard output of one
    finished process."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    out = process.stdout.read().decode() if capture else ""
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if capture:
        process.stdout.close()
    if code != 0:
        sys.exit(f"{' '.join(command)} failed ({code}): {error.strip()}")
    return wall, usage.ru_utime + usage.ru_stime, out


def processing_seconds(out):
    fields = dict(field.split("=") for field in out.split())
    return int(fields["frames"]), float(fields["cpu_s"])


def make_input(export_project, work):
    project = work / "sixty-four.lutmora"
    export_peers.write_project(project)
    whole = work / "export.wav"
    subprocess.run([export_project, str(project), str(whole), "--replace"], check=True,
                   stdout=subprocess.DEVNULL)
    first = work / "input.wav"
    # -V1: sox notes that the export's format chunk has no extension (a
    # plain float WAV needs none); only errors are of interest here.
    subprocess.run(["sox", "-V1", str(whole), "-b", "32", "-e", "floating-point", str(first),
                    "trim", "0", str(SECONDS)], check=True)
    return first


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("render_effect_file")
    parser.add_argument("export_project")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--core", type=int, default=13)
    parser.add_argument("--only", default="", help="our kinds to run, by name, comma-separated")
    arguments = parser.parse_args()
    only = set(filter(None, arguments.only.split(",")))
    pairs = [pair for pair in PAIRS if not only or pair[0][1] in only]
    ours_tool = str(pathlib.Path(arguments.render_effect_file).resolve())
    pin = ["taskset", "-c", str(arguments.core)]

    with tempfile.TemporaryDirectory(prefix="lutmora-side-roads-") as directory:
        work = pathlib.Path(directory)
        source = make_input(str(pathlib.Path(arguments.export_project).resolve()), work)
        ours_wav = str(work / "ours.wav")
        sox_wav = str(work / "sox.wav")
        print(f"{SECONDS} s of stereo at {RATE} Hz, the 64-step export; processor "
              f"{arguments.core}; {arguments.rounds} rounds in turn after one warm-up")
        print(f"before: {export_peers.load_text()}")
        header = (f"{'ours':<20}{'sox':<10}{'ours cpu s/s':>13}{'ns/frame':>10}{'% core':>8}"
                  f"{'sox cpu s/s':>12}{'sox/ours':>10}")
        print(header)
        for ours, effect in pairs:
            ours_command = pin + [ours_tool] + ours + [str(source), ours_wav]
            sox_command = pin + ["sox", str(source), "-b", "32", "-e", "floating-point",
                                 sox_wav] + effect
            run(ours_command, True)
            run(sox_command, False)
            ours_cpu, sox_cpu, loop = [], [], []
            for _ in range(arguments.rounds):
                _, cpu, out = run(ours_command, True)
                ours_cpu.append(cpu)
                frames, spent = processing_seconds(out)
                loop.append(spent)
                _, cpu, _ = run(sox_command, False)
                sox_cpu.append(cpu)
            seconds = frames / RATE
            ratio = statistics.median(s / o for s, o in zip(sox_cpu, ours_cpu))
            ns = statistics.median(loop) / frames * 1e9
            share = statistics.median(loop) / seconds * 100.0
            print(f"{label(ours):<20}{effect[0]:<10}{statistics.median(ours_cpu) / seconds:>13.4f}"
                  f"{ns:>10.1f}{share:>7.2f}%{statistics.median(sox_cpu) / seconds:>12.4f}"
                  f"{ratio:>9.2f}x", flush=True)
        print(f"after: {export_peers.load_text()}")


if __name__ == "__main__":
    main()
