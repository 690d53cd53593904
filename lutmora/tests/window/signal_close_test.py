#!/usr/bin/env python3
"""The system's end with unsaved changes, in the program's real window.

The program runs on a copy of the G major fixture in a home of its own. A
click on the key palette's second chip (found where the view bench, at the
same window size, draws it) makes the project unsaved; once the recovery
service has a snapshot of that change, SIGTERM (and, in a second run,
SIGINT) ends the program as a desktop's logout does. It must exit with 0
within the program's shutdown deadline (shutdown_deadline in
state/behaviour/frame.hpp, read from the header; a plain SIGTERM close of
the unchanged project is measured first and printed beside it), never
having asked whether to save, and leave the unsaved document in its
recovery session for the next start to offer: the snapshot still marked
unsaved, its document the chip's chord, realized, as the program held it
when the signal came. Every wait ends at its event and only gives up after
a stage deadline far above what a sanitized program needs.

    signal_close_test.py LUTMORA VIEWBENCH FIXTURE FRAME_HEADER OUT_DIR
"""

import ctypes
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

lutmora, viewbench, fixture, frame_header, out = sys.argv[1:6]
os.makedirs(out, exist_ok=True)
root = tempfile.mkdtemp()
failures = []
stage_deadline_s = 120

with open(frame_header) as header:
    deadline_ms = int(re.search(r"shutdown_deadline\{(\d+)\}", header.read()).group(1))


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    failures.append(text)


def until(condition, what):
    """Checks `condition` every 50 ms until it holds; false at the deadline."""
    give_up = time.monotonic() + stage_deadline_s
    while time.monotonic() < give_up:
        if condition():
            return True
        time.sleep(0.05)
    fail(f"{what}: not within {stage_deadline_s} s")
    return False


def home_for(name):
    home = os.path.join(root, name)
    os.makedirs(home)
    shutil.copy(fixture, os.path.join(home, "project.lutmora"))
    with open(os.path.join(home, "asound.conf"), "w") as conf:
        conf.write("</usr/share/alsa/alsa.conf>\npcm.!default { type null }\n")
    env = {k: v for k, v in os.environ.items() if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES")}
    env.update(HOME=home, XDG_CONFIG_HOME="", XDG_DATA_HOME="", LANG="C.UTF-8",
               ALSA_CONFIG_PATH=os.path.join(home, "asound.conf"))
    return home, env


def window_of(pid):
    """The mapped top-level window of process `pid`: (id, x, y, width, height)."""
    listing = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True)
    for window in re.findall(r"^\s*(0x[0-9a-f]+) ", listing.stdout, re.M):
        owner = subprocess.run(["xprop", "-id", window, "_NET_WM_PID"], capture_output=True,
                               text=True).stdout
        if not owner.strip().endswith(f"= {pid}"):
            continue
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        if "Map State: IsViewable" not in info:
            continue
        field = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))
        return (window, field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))
    return None


def click(window, x, y):
    """A primary click at root position (x, y) through XTest, as a user's."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    xtest = ctypes.cdll.LoadLibrary("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_int, ctypes.c_ulong]
    xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    x11.XSetInputFocus(display, int(window, 16), 1, 0)
    xtest.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
    x11.XSync(display, 0)
    time.sleep(0.1)  # the pointer's arrival and the press are frames apart, as a hand's
    for down in (1, 0):
        xtest.XTestFakeButtonEvent(display, 1, down, 0)
        x11.XSync(display, 0)
        time.sleep(0.1)
    x11.XCloseDisplay(display)


def recovery_sessions(home):
    return glob.glob(os.path.join(home, ".local/share/velmor-software/lutmora/recovery/session-*"))


def snapshot_of(session):
    try:
        with open(os.path.join(session, "snapshot.recovery.json")) as file:
            return json.load(file)
    except (OSError, ValueError):
        return None


def terminate(process, signal_number):
    """Sends the signal; (exit status, ms until the program ended)."""
    sent = time.monotonic()
    process.send_signal(signal_number)
    try:
        status = process.wait(timeout=stage_deadline_s)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None, None
    return status, round((time.monotonic() - sent) * 1000)


def start(name):
    home, env = home_for(name)
    errors = open(os.path.join(out, f"signal-{name}-stderr.log"), "w")
    process = subprocess.Popen([lutmora, os.path.join(home, "project.lutmora")], env=env,
                               stdout=subprocess.DEVNULL, stderr=errors)
    found = {}

    def shown():
        found["window"] = window_of(process.pid)
        return found["window"] is not None or process.poll() is not None
    until(shown, f"{name}: a window")
    return home, process, found.get("window")


with open(fixture) as file:
    original = json.load(file)

# ---- a plain close of the unchanged project: this machine's yardstick ----
_, plain, plain_window = start("plain")
plain_ms = None
if plain_window is None:
    fail("plain: no window")
else:
    status, plain_ms = terminate(plain, signal.SIGTERM)
    print(f"a plain close: exit status {status}, {plain_ms} ms after SIGTERM")
    if status != 0:
        fail(f"plain: exit status {status}")

# Where the palette's second chip is drawn in a window of the program's size.
chip = None
if plain_window is not None:
    width, height = plain_window[3], plain_window[4]
    home, env = home_for("bench")
    dump = os.path.join(out, "signal-bench.json")
    done = subprocess.run([viewbench, "--app", "--window", "--size", f"{width}x{height}",
                           "--project", os.path.join(home, "project.lutmora"),
                           "--step", "await:key-palette-1", "--dump", dump],
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        fail(f"viewbench exited {done.returncode}: {done.stderr.strip()}")
    else:
        chip = next(w for w in json.load(open(dump))["widgets"] if w.get("id") == "key-palette-1")

for name, signal_number in (("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT)):
    if chip is None:
        break
    home, process, window = start(name)
    if window is None:
        fail(f"{name}: no window")
        continue
    window_id, left, top = window[0], window[1], window[2]
    x = left + chip["rect"]["x"] + chip["rect"]["w"] / 2
    y = top + chip["rect"]["y"] + chip["rect"]["h"] / 2

    # The chip is enabled once the preferences are in force: click until the
    # recovery service holds a snapshot of a changed chord.
    def changed_chord():
        for session in recovery_sessions(home):
            snapshot = snapshot_of(session)
            if snapshot and snapshot["document"]["draft"].get("chord") != \
                    original["draft"].get("chord"):
                return True
        return False

    def clicked():
        if changed_chord() or process.poll() is not None:
            return True
        click(window_id, x, y)
        give_up = time.monotonic() + 5
        while time.monotonic() < give_up and not changed_chord():
            time.sleep(0.05)
        return changed_chord()
    if not until(clicked, f"{name}: the click's change in the recovery snapshot"):
        process.kill()
        continue
    if process.poll() is not None:
        fail(f"{name}: the program ended before the signal")
        continue
    (session,) = [s for s in recovery_sessions(home) if snapshot_of(s)]
    chord = snapshot_of(session)["document"]["draft"]["chord"]

    status, took = terminate(process, signal_number)
    print(f"{name} with unsaved changes: exit status {status}, {took} ms after the signal "
          f"(the shutdown deadline: {deadline_ms} ms; a plain close: {plain_ms} ms)")
    if status is None:
        fail(f"{name}: still running {stage_deadline_s} s after the signal")
        continue
    if status != 0:
        fail(f"{name}: exit status {status}")
    if took >= deadline_ms:
        fail(f"{name}: {took} ms, not within the shutdown deadline of {deadline_ms} ms")
    recovered = snapshot_of(session)
    with open(os.path.join(session, "state.json")) as file:
        marker = json.load(file)
    print(f"{name}: recovered revision {recovered['revision']}, chord "
          f"{recovered['document']['draft'].get('chord')}, frets "
          f"{recovered['document']['draft'].get('frets')}, marker {marker}")
    if marker.get("disposition") != "Unsaved":
        fail(f"{name}: the session is marked {marker}, not offered as unsaved work")
    if recovered["document"]["draft"].get("chord") != chord:
        fail(f"{name}: the recovered chord is {recovered['document']['draft'].get('chord')}")
    if not recovered["document"]["draft"].get("frets"):
        fail(f"{name}: the recovered sketch was never realized: {recovered['document']['draft']}")
    unchanged = {k: v for k, v in original.items() if k not in ("draft", "draft_intent",
                                                                  "draft_performance", "cursor")}
    for key, value in unchanged.items():
        if recovered["document"].get(key) != value:
            fail(f"{name}: the recovered {key} differs from the project's")
    with open(os.path.join(home, "project.lutmora")) as file:
        if json.load(file) != original:
            fail(f"{name}: the project file was written")

shutil.rmtree(root, ignore_errors=True)
if failures:
    print(f"{len(failures)} check(s) failed", file=sys.stderr)
    sys.exit(1)
print("every signal close check passed")
