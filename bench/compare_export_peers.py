#!/usr/bin/python3
"""Whole-process speed of our WAV export against two outside renderers of the
same 64 steps, run in turn (ours, FluidSynth, FluidSynth dry, sox pluck; then
again) so that a machine whose speed drifts affects every peer alike.

  /usr/bin/python3 bench/compare_export_peers.py EXPORT_PROJECT [--rounds N] [--cores one|all|both]

EXPORT_PROJECT is the built tools/export_project binary (build/release/tools/
export_project/export-project). The progression is E, G, Em, F in turn, 4
beats a step at 96 BPM, every string sounding (160 s of stereo at 48 kHz):
ours renders the project and writes the WAV; FluidSynth plays our MIDI export
of it, its programs set to the GM steel guitar, through the GM sound font (its
defaults, then with reverb and chorus off); sox synthesises the same six notes a step with its plain `pluck`, one
effects chain a step. Each figure is the median of the rounds; a ratio is the
median of the rounds' own ratios (peer's wall time over ours: above 1, ours
is faster). "one" pins every process to one processor, "all" leaves them the
machine. Real-time factors and ratios are given by wall time and by CPU time
(user + system of the whole process). The peers are benchmark tools only:
bench/install-bench-peers.sh installs them.
"""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

RATE = 48000
BPM = 96
BEATS = 4
STEPS = 64
SOUND_FONT = pathlib.Path("/usr/share/sounds/sf2/FluidR3_GM.sf2")
STEEL_GUITAR = 25  # GM program 26, "Acoustic Guitar (steel)", counted from 0
TEMPLATE = (pathlib.Path(__file__).resolve().parent.parent / "lutmora-engine" / "tests" /
            "fixtures" / "schema3_g_major_practice.lutmora")

# The shapes lowest string first (None open, a number the fret) and the
# notes they sound in E Standard, for sox.
OPEN_MIDI = [40, 45, 50, 55, 59, 64]
SHAPES = [
    ("E", [0, 2, 2, 1, 0, 0]),
    ("G", [3, 2, 0, 0, 0, 3]),
    ("Em", [0, 2, 2, 0, 0, 0]),
    ("F", [1, 3, 3, 2, 1, 1]),
]


def fret_json(fret):
    return "Open" if fret == 0 else {"Fret": fret}


def write_project(path):
    document = json.loads(TEMPLATE.read_text())
    step_template = document["steps"][0]
    steps = []
    for s in range(STEPS):
        chord, frets = SHAPES[s % len(SHAPES)]
        step = json.loads(json.dumps(step_template))
        step["shape"] = {"chord": chord, "frets": [fret_json(f) for f in frets]}
        step["beats"] = BEATS
        step["intent"]["author_fingering"] = False
        step["performance"] = ["repluck"] * 6
        steps.append(step)
    document["steps"] = steps
    document["draft_performance"] = ["repluck"] * 6
    document["bpm"] = BPM
    document["cursor"] = None
    document["library"] = []
    path.write_text(json.dumps(document, indent=2))


def steel_guitar(midi):
    """Every program change of the MIDI file set to the GM steel guitar."""
    import mido  # python3-mido, a benchmark peer like FluidSynth itself

    song = mido.MidiFile(midi)
    for track in song.tracks:
        for i, message in enumerate(track):
            if message.type == "program_change":
                track[i] = message.copy(program=STEEL_GUITAR)
    song.save(midi)


def sox_command(out):
    seconds = 60.0 * BEATS / BPM
    # Six synthesised channels, one a string, mixed down to stereo.
    command = ["sox", "-c", "6", "-r", str(RATE), "-n", "-c", "2", "-b", "32", "-e",
               "floating-point", out]
    for s in range(STEPS):
        _, frets = SHAPES[s % len(SHAPES)]
        if s > 0:
            command.append(":")
        command += ["synth", f"{seconds}"]
        for open_note, fret in zip(OPEN_MIDI, frets):
            command += ["pluck", f"%{open_note + fret - 69}"]
    return command


def run_timed(command):
    """Wall seconds and CPU seconds (user + sys) of one finished process."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        sys.exit(f"{command[0]} failed ({process.returncode}): {error.strip()}")
    return wall, usage.ru_utime + usage.ru_stime


def audio_seconds(wav):
    # The frame count of a WAV from sox's own reading of it.
    frames = subprocess.run(["soxi", "-s", wav], check=True, capture_output=True, text=True)
    return int(frames.stdout.strip()) / RATE


def load_text():
    one, five, fifteen = os.getloadavg()
    return f"load average {one:.2f} {five:.2f} {fifteen:.2f}, {os.cpu_count()} processors"


def measure(peers, rounds, pin):
    prefix = ["taskset", "-c", str(pin)] if pin is not None else []
    for _, command, _ in peers:  # one warm-up round, not counted
        run_timed(prefix + command)
    walls = {name: [] for name, _, _ in peers}
    cpus = {name: [] for name, _, _ in peers}
    for _ in range(rounds):
        for name, command, _ in peers:
            wall, cpu = run_timed(prefix + command)
            walls[name].append(wall)
            cpus[name].append(cpu)
    return walls, cpus


def report(title, peers, walls, cpus):
    ours = peers[0][0]
    print(f"\n{title}")
    # Real-time factors and ratios by wall time and by CPU time: on a shared
    # machine the CPU figures are the steadier ones.
    print(f"{'renderer':<22}{'wall s':>9}{'cpu s':>9}{'x rt wall':>11}{'x rt cpu':>10}"
          f"{'ours faster, wall':>19}{'cpu':>7}")
    for name, _, wav in peers:
        wall = statistics.median(walls[name])
        cpu = statistics.median(cpus[name])
        seconds = audio_seconds(wav)
        by_wall = statistics.median(p / o for p, o in zip(walls[name], walls[ours]))
        by_cpu = statistics.median(p / o for p, o in zip(cpus[name], cpus[ours]))
        print(f"{name:<22}{wall:>9.3f}{cpu:>9.3f}{seconds / wall:>10.1f}x{seconds / cpu:>9.1f}x"
              f"{by_wall:>18.2f}x{by_cpu:>6.2f}x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("export_project")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--cores", choices=["one", "all", "both"], default="both")
    arguments = parser.parse_args()
    if not SOUND_FONT.exists():
        sys.exit(f"no GM sound font at {SOUND_FONT} (bench/install-bench-peers.sh)")

    with tempfile.TemporaryDirectory(prefix="lutmora-peers-") as directory:
        work = pathlib.Path(directory)
        project = work / "sixty-four.lutmora"
        write_project(project)
        tool = str(pathlib.Path(arguments.export_project).resolve())
        midi = work / "sixty-four.mid"
        subprocess.run([tool, str(project), str(midi), "--format", "midi"], check=True,
                       stdout=subprocess.DEVNULL)
        steel_guitar(midi)
        ours_wav = str(work / "ours.wav")
        fluid_wav = str(work / "fluidsynth.wav")
        dry_wav = str(work / "fluidsynth-dry.wav")
        sox_wav = str(work / "sox.wav")
        fluid = ["fluidsynth", "-n", "-i", "-q", "-r", str(RATE)]
        peers = [
            ("ours (export)", [tool, str(project), ours_wav, "--replace"], ours_wav),
            ("fluidsynth -F", fluid + ["-F", fluid_wav, str(SOUND_FONT), str(midi)], fluid_wav),
            ("fluidsynth -F dry",
             fluid + ["-R", "0", "-C", "0", "-F", dry_wav, str(SOUND_FONT), str(midi)], dry_wav),
            ("sox synth pluck", sox_command(sox_wav), sox_wav),
        ]
        print(f"{STEPS} steps, {BEATS} beats at {BPM} BPM, {RATE} Hz; "
              f"{arguments.rounds} rounds in turn after one warm-up")
        settings = {"one": [os.sched_getaffinity(0).__iter__().__next__()], "all": [None],
                    "both": [os.sched_getaffinity(0).__iter__().__next__(), None]}
        for pin in settings[arguments.cores]:
            print(f"before: {load_text()}")
            walls, cpus = measure(peers, arguments.rounds, pin)
            title = f"one core (processor {pin})" if pin is not None else "all cores"
            report(title, peers, walls, cpus)
            print(f"after: {load_text()}")


if __name__ == "__main__":
    main()
