#!/usr/bin/env python3
"""The workspace fits the window it has, from 1280 x 720 up.

Each run starts the program in a real window (viewbench --app) of one size
on one project, in a home of its own whose audio output is the tests'
clocked PCM (it plays at its rate without a sound card), and waits until
the status line reads "Ready" (the preferences applied, the first search
done). A chord run then starts a new chord, types its symbol into the chord
entry and presses Enter, and waits until the entry's bass reads the slash
bass and the search for it is done. Every run clicks Play at its centre and
waits until the status line reads "Playing". The dump of the last frame
must then show the chord entry, the fretboard, the first voicing card, the
progression strip and every control of the transport row wholly inside the
window and inside the workspace's body, none of them over the status line
or over another, the transport row inside the progression panel, and the
voicing-intent header's controls inside the central area. Every wait is the
program's own event with the viewbench's deadline; nothing is timed. The
PNG of each run's last frame stays in OUT_DIR, and the transport row's
rectangle of each run in OUT_DIR/fit-transport-rows.txt.

    workspace_fit_test.py VIEWBENCH FIXTURE OUT_DIR CLOCKED_PCM_PLUGIN

FIXTURE is the G major practice project (4 steps); the 16- and 64-step
projects are made from it (its four steps over and over: the first step
ties into nothing). The chord runs take F#m7b5/C at the laptop sizes, and
C#m7add11/G# at 1280 x 1024 and 1366 x 1000, where the regular header
(chord tones, the key warning, the inline intent controls) takes two lines.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

viewbench, fixture, out, clocked_pcm = sys.argv[1:5]
os.makedirs(out, exist_ok=True)
root = tempfile.mkdtemp()
failures = []

SIZES = [(1280, 720), (1366, 768), (1600, 1000), (1920, 1080)]
TRANSPORT = ["transport-style-Strum", "transport-style-Arpeggio", "transport-style-Together",
             "transport-target", "transport-play-stop", "transport-loop", "transport-tempo"]
CHECKED = ["chord-entry", "fretboard", "voicing-card-0", "progression-strip"] + TRANSPORT
# The header's controls: the compact row's More, else the inline ones.
HEADER = ["chord-entry-new", "chord-entry-harmony-explorer", "intent-open-editor"]
HEADER_COMPACT = ["intent-more"]
HEADER_REGULAR = ["intent-hand", "intent-personal-shapes", "intent-keep-shape"]
rows_found = []


def repeated_steps(path, count):
    with open(fixture) as source:
        project = json.load(source)
    project["steps"] = (project["steps"] * ((count + 3) // 4))[:count]
    with open(path, "w") as target:
        json.dump(project, target, indent=2)


def inside(inner, outer):
    return (inner["x"] >= outer["x"] - 0.5 and inner["y"] >= outer["y"] - 0.5
            and inner["x"] + inner["w"] <= outer["x"] + outer["w"] + 0.5
            and inner["y"] + inner["h"] <= outer["y"] + outer["h"] + 0.5)


def overlap(a, b):
    return (min(a["x"] + a["w"], b["x"] + b["w"]) - max(a["x"], b["x"]) > 0.5
            and min(a["y"] + a["h"], b["y"] + b["h"]) - max(a["y"], b["y"]) > 0.5)


def union(rects):
    left = min(r["x"] for r in rects)
    top = min(r["y"] for r in rects)
    right = max(r["x"] + r["w"] for r in rects)
    bottom = max(r["y"] + r["h"] for r in rects)
    return {"x": left, "y": top, "w": right - left, "h": bottom - top}


def run(name, project, width, height, chord=None):
    home = os.path.join(root, name)
    os.makedirs(home)
    copy = os.path.join(home, "project.lutmora")
    shutil.copy(project, copy)
    asound = os.path.join(home, "asound.conf")
    with open(asound, "w") as conf:
        conf.write("</usr/share/alsa/alsa.conf>\n"
                   f"pcm_type.lutmora_clocked {{ lib \"{clocked_pcm}\" }}\n"
                   "pcm.!default { type lutmora_clocked }\n")
    env = {k: v for k, v in os.environ.items() if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES")}
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), LANG="C.UTF-8",
               ALSA_CONFIG_PATH=asound)
    dump = os.path.join(out, f"fit-{name}.json")
    steps = ["until:status-text=Ready"]
    if chord:
        symbol, bass = chord
        steps += ["click:chord-entry-new", "click:chord-entry-input", "key:ctrl+a",
                  f"type:{symbol}", "key:enter", f"until:chord-entry-bass=Bass {bass}",
                  "until:status-text=Ready"]
    steps += ["click:transport-play-stop", "until:status-text=Playing"]
    command = [viewbench, "--app", "--window", "--size", f"{width}x{height}", "--project", copy]
    for step in steps:
        command += ["--step", step]
    command += ["--dump", dump, "--screenshot", os.path.join(out, f"fit-{name}.png")]
    done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True)
    if done.returncode != 0:
        failures.append(f"{name}: viewbench exited {done.returncode}: {done.stderr.strip()}")
        return
    with open(dump) as source:
        widgets = {w["id"]: w for w in json.load(source)["widgets"]}
    window = {"x": 0, "y": 0, "w": width, "h": height}
    status = widgets.get("lutmora-statusbar")
    body = widgets.get("lutmora-workspace-body")
    if status is None or body is None:
        failures.append(f"{name}: no status bar or workspace body among the widgets")
        return
    rects = {}
    for widget_id in CHECKED:
        widget = widgets.get(widget_id)
        if widget is None:
            failures.append(f"{name}: no widget {widget_id}")
            continue
        rect = widget["rect"]
        rects[widget_id] = rect
        if not inside(rect, window):
            failures.append(f"{name}: {widget_id} {rect} is not wholly inside the window")
        if not inside(rect, body["rect"]):
            failures.append(f"{name}: {widget_id} {rect} is not wholly inside the body "
                            f"{body['rect']} (scrolled or clipped)")
        if overlap(rect, status["rect"]):
            failures.append(f"{name}: {widget_id} {rect} lies under the status line")
    ids = list(rects)
    for i, first in enumerate(ids):
        for second in ids[i + 1:]:
            if overlap(rects[first], rects[second]):
                failures.append(f"{name}: {first} {rects[first]} overlaps {second} "
                                f"{rects[second]}")
    central = widgets.get("workspace-scroll")
    header = HEADER + (HEADER_COMPACT if "intent-more" in widgets else HEADER_REGULAR)
    for widget_id in ["voicing-card-0"] + header:
        widget = widgets.get(widget_id)
        if widget is None:
            failures.append(f"{name}: no widget {widget_id}")
        elif central and not inside(widget["rect"], central["rect"]):
            failures.append(f"{name}: {widget_id} {widget['rect']} is clipped by the central "
                            f"area {central['rect']}")
    progression = widgets.get("progression")
    row = [rects[t] for t in TRANSPORT if t in rects]
    if progression and row:
        transport = union(row)
        rows_found.append(f"{name}: transport row {transport}, status line {status['rect']}, "
                          f"window {width}x{height}")
        if not inside(transport, progression["rect"]):
            failures.append(f"{name}: the transport row {transport} leaves the progression "
                            f"panel {progression['rect']}")
        if transport["y"] + transport["h"] > status["rect"]["y"] + 0.5:
            failures.append(f"{name}: the transport row {transport} reaches below the top of "
                            f"the status line {status['rect']}")
    play = widgets.get("transport-play-stop")
    if play and play.get("label") != "Stop":
        failures.append(f"{name}: the transport's button reads {play.get('label')!r}, not Stop")


projects = {"g-major": fixture}
for count in (16, 64):
    projects[f"{count}-steps"] = os.path.join(root, f"{count}-steps.lutmora")
    repeated_steps(projects[f"{count}-steps"], count)
for label in ("g-major", "16-steps"):
    for width, height in SIZES:
        run(f"{label}-{width}x{height}", projects[label], width, height)
# A new chord with a slash bass: at the laptop sizes (and the 1270 x 710 left
# of a 1280 x 720 screen), and where the regular header wraps.
CHORD_RUNS = [(("F#m7b5/C", "C"), [(1280, 720), (1366, 768), (1270, 710)]),
              (("C#m7add11/G#", "G#"), [(1280, 1024), (1366, 1000)])]
for chord, sizes in CHORD_RUNS:
    for label in ("g-major", "64-steps"):
        for width, height in sizes:
            run(f"{label}-{chord[0].replace('/', '-')}-{width}x{height}", projects[label], width,
                height, chord)

with open(os.path.join(out, "fit-transport-rows.txt"), "w") as record:
    record.write("\n".join(rows_found) + "\n")
shutil.rmtree(root, ignore_errors=True)
for failure in failures:
    print("workspace fit: " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
