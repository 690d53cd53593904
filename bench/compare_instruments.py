#!/usr/bin/python3
"""Speed of our instrument kinds playing 64 notes at once against FluidSynth
playing the same notes from our MIDI file through the General MIDI sound
font, each run in turn (ours for every kind, FluidSynth, FluidSynth dry,
FluidSynth loading the font alone; then again) so that a machine whose speed
drifts affects every renderer alike.

  /usr/bin/python3 bench/compare_instruments.py RENDER_INSTRUMENT_NOTES
      [--seconds S] [--rounds N] [--core C] [--kinds NAME,...]

RENDER_INSTRUMENT_NOTES is build/release/bench/synth-core/
render-instrument-notes: keys 40 to 103 at velocity 0.8, all released and
struck again every second, for S seconds at 48 kHz (60 by default); it also
writes those notes as the MIDI file FluidSynth plays (channel 1, the GM
piano), at 48 kHz with room for 512 voices so that none is stolen, its
output to /dev/null as raw samples. Every process is pinned to processor C.

Per renderer: CPU seconds (user + system of the whole process) per second of
audio; for ours also the render alone (building the instrument left out) as
ns per voice and frame and as the share of one core; FluidSynth's render
alone is its whole time less the median time of loading the font and
playing an empty file. The ratio FluidSynth / ours is the median of the
rounds' own ratios of whole-process CPU time (above 1, ours is faster). A
figure is the median of the rounds after one warm-up round. FluidSynth is a
benchmark peer only: bench/install-bench-peers.sh installs it; neither the
product nor CI runs this script.
"""

import argparse
import pathlib
import statistics
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import compare_export_peers as export_peers  # noqa: E402  timing and the font
import compare_side_roads as side_roads  # noqa: E402  a timed run with its output

RATE = 48000
VOICES = 64
KINDS = ["guitar", "subtractive", "additive", "fm", "sampler", "piano", "modular"]
# A format 0 file with one empty track: FluidSynth loading the font alone.
EMPTY_MIDI = (b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big") +
              (480).to_bytes(2, "big") + b"MTrk" + (4).to_bytes(4, "big") + b"\x00\xff\x2f\x00")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("render_instrument_notes")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--core", type=int, default=6)
    parser.add_argument("--kinds", default=",".join(KINDS))
    arguments = parser.parse_args()
    kinds = [kind for kind in arguments.kinds.split(",") if kind]
    if any(kind not in KINDS for kind in kinds):
        sys.exit(f"kinds are among {', '.join(KINDS)}")
    if not export_peers.SOUND_FONT.exists():
        sys.exit(f"no GM sound font at {export_peers.SOUND_FONT} (bench/install-bench-peers.sh)")
    tool = str(pathlib.Path(arguments.render_instrument_notes).resolve())
    pin = ["taskset", "-c", str(arguments.core)]
    seconds = arguments.seconds

    with tempfile.TemporaryDirectory(prefix="lutmora-instruments-") as directory:
        work = pathlib.Path(directory)
        midi = work / "notes.mid"
        empty = work / "empty.mid"
        empty.write_bytes(EMPTY_MIDI)
        side_roads.run([tool, "--kind", kinds[0], "--seconds", str(seconds), "--midi", str(midi)],
                       True)
        fluid = ["fluidsynth", "-n", "-i", "-q", "-r", str(RATE), "-o", "synth.polyphony=512",
                 "-T", "raw", "-F", "/dev/null"]
        font = str(export_peers.SOUND_FONT)
        ours = {kind: pin + [tool, "--kind", kind, "--seconds", str(seconds)] for kind in kinds}
        peers = {
            "fluidsynth": pin + fluid + [font, str(midi)],
            "fluidsynth dry": pin + fluid + ["-R", "0", "-C", "0", font, str(midi)],
            "fluidsynth load": pin + fluid + [font, str(empty)],
        }
        print(f"{VOICES} notes for {seconds} s at {RATE} Hz; processor {arguments.core}; "
              f"{arguments.rounds} rounds in turn after one warm-up")
        print(f"before: {export_peers.load_text()}")
        cpu = {name: [] for name in list(ours) + list(peers)}
        loop = {kind: [] for kind in ours}
        for round_number in range(arguments.rounds + 1):
            for kind, command in ours.items():
                _, spent, out = side_roads.run(command, True)
                if round_number > 0:
                    cpu[kind].append(spent)
                    loop[kind].append(side_roads.processing_seconds(out)[1])
            for name, command in peers.items():
                _, spent, _ = side_roads.run(command, False)
                if round_number > 0:
                    cpu[name].append(spent)
        load = statistics.median(cpu["fluidsynth load"])
        print(f"{'renderer':<16}{'cpu s/s':>9}{'render s/s':>11}{'ns/voice-frame':>16}"
              f"{'% core':>8}{'fluidsynth/ours':>17}{'dry/ours':>10}")
        for kind in ours:
            render = statistics.median(loop[kind])
            ratio = statistics.median(f / o for f, o in zip(cpu["fluidsynth"], cpu[kind]))
            dry = statistics.median(f / o for f, o in zip(cpu["fluidsynth dry"], cpu[kind]))
            print(f"{kind:<16}{statistics.median(cpu[kind]) / seconds:>9.4f}"
                  f"{render / seconds:>11.4f}"
                  f"{render / (seconds * RATE * VOICES) * 1e9:>16.1f}"
                  f"{render / seconds * 100:>7.1f}%{ratio:>16.2f}x{dry:>9.2f}x")
        for name in ("fluidsynth", "fluidsynth dry"):
            whole = statistics.median(cpu[name])
            render = max(whole - load, 0.0)
            print(f"{name:<16}{whole / seconds:>9.4f}{render / seconds:>11.4f}"
                  f"{render / (seconds * RATE * VOICES) * 1e9:>16.1f}"
                  f"{render / seconds * 100:>7.1f}%")
        print(f"fluidsynth loading the font alone: {load:.3f} s")
        print(f"after: {export_peers.load_text()}")


if __name__ == "__main__":
    main()
