#!/usr/bin/env python3
"""The workspace fits the window it has, from 1280 x 720 up.

Each run starts the program in a real window (viewbench --app) of one size
on one project, in a home of its own whose audio output is the tests'
clocked PCM (it plays at its rate without a sound card), waits until
the status line reads "Ready" (the preferences applied, the first search
done), clicks Play at its centre and waits until the status line reads
"Playing". The dump of the last frame must then show the chord entry, the
fretboard, the first voicing card, the progression strip and the Play/Stop
button wholly inside the window and inside the workspace's body, none of
them over the status line or over another. Every wait is the program's own
event with the viewbench's deadline; nothing is timed. The PNG of each
run's last frame stays in OUT_DIR.

    workspace_fit_test.py VIEWBENCH FIXTURE OUT_DIR CLOCKED_PCM_PLUGIN

FIXTURE is the G major practice project; the 16-step project is made from
it (its four steps four times over: the first step ties into nothing).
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
CHECKED = ["chord-entry", "fretboard", "voicing-card-0", "progression-strip",
           "transport-play-stop"]


def sixteen_steps(path):
    with open(fixture) as source:
        project = json.load(source)
    project["steps"] = (project["steps"] * 4)[:16]
    with open(path, "w") as target:
        json.dump(project, target, indent=2)


def inside(inner, outer):
    return (inner["x"] >= outer["x"] - 0.5 and inner["y"] >= outer["y"] - 0.5
            and inner["x"] + inner["w"] <= outer["x"] + outer["w"] + 0.5
            and inner["y"] + inner["h"] <= outer["y"] + outer["h"] + 0.5)


def overlap(a, b):
    return (min(a["x"] + a["w"], b["x"] + b["w"]) - max(a["x"], b["x"]) > 0.5
            and min(a["y"] + a["h"], b["y"] + b["h"]) - max(a["y"], b["y"]) > 0.5)


def run(name, project, width, height):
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
    command = [viewbench, "--app", "--window", "--size", f"{width}x{height}",
               "--project", copy,
               "--step", "until:status-text=Ready",
               "--step", "click:transport-play-stop",
               "--step", "until:status-text=Playing",
               "--dump", dump, "--screenshot", os.path.join(out, f"fit-{name}.png")]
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
    card = widgets.get("voicing-card-0")
    central = widgets.get("workspace-scroll")
    if card and central and not inside(card["rect"], central["rect"]):
        failures.append(f"{name}: the first voicing card is clipped by the central area")
    play = widgets.get("transport-play-stop")
    if play and play.get("label") != "Stop":
        failures.append(f"{name}: the transport's button reads {play.get('label')!r}, not Stop")


sixteen = os.path.join(root, "sixteen-steps.lutmora")
sixteen_steps(sixteen)
for label, project in (("g-major", fixture), ("sixteen-steps", sixteen)):
    for width, height in SIZES:
        run(f"{label}-{width}x{height}", project, width, height)

shutil.rmtree(root, ignore_errors=True)
for failure in failures:
    print("workspace fit: " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
