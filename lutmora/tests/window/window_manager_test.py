#!/usr/bin/env python3
"""The program's real window under a window manager (openbox on Xvfb).

On the server's screen, whatever its size:
  - the first window fits the usable area the window manager names
    (_NET_WORKAREA): 1400 x 900 where that fits, else as large as the area,
    centred in it, so its title bar and edges start on the screen;
  - the title bar's buttons work in every window state, pressed as a user
    would (the XTest extension moves the pointer and presses its button, so
    the press goes through the window's hit test like a real one):
    Maximize maximizes, Restore (the same button) restores, Minimize
    iconifies a maximized window, and Close ends a maximized window's
    program with exit status 0; the time from the release to the exit is
    written to EVIDENCE_DIR/maximized-close-WxH.txt (the usable area's size).

Before each press the pointer leaves the buttons and comes back: the
buttons' glyphs disappear and appear in the window's pixels, so the press
meets hit regions of a frame drawn after everything before it (the window
manager's state change among them). Every wait is for such an event, read
from the X server, with a deadline a loaded machine never reaches; nothing
is timed.

    window_manager_test.py LUTMORA PROJECT EVIDENCE_DIR

Run it under scripts/with-xvfb.sh; the screenshots of each state stay in
EVIDENCE_DIR.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

lutmora, project, evidence = sys.argv[1:4]
os.makedirs(evidence, exist_ok=True)
work = tempfile.mkdtemp()
failures = []
processes = []
DEADLINE_S = 120.0
POLL_S = 0.05

# The title bar's button strip: 55 wide, ending 12 from the window's right
# edge, the buttons' centres 6.5, 27.5 and 48.5 from its left and 22 below
# the window's top (the bar's 9-point margin and half the 26-point row).
STRIP_RIGHT_MARGIN = 12
BUTTON_CENTRES = {"minimize": 6.5, "maximize": 27.5, "close": 48.5}
BUTTON_Y = 22

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtest = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_ulong]
xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("window_manager_test: no display; run it under scripts/with-xvfb.sh")


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    failures.append(text)


def wait_for(what, condition, process=None):
    """Polls `condition` until it holds; False (and a failure naming `what`)
    when the deadline passes or `process` ends first."""
    until = time.monotonic() + DEADLINE_S
    while True:
        if condition():
            return True
        if process is not None and process.poll() is not None:
            fail(f"{what}: the program ended first (status {process.returncode})")
            return False
        if time.monotonic() >= until:
            fail(f"{what}: not within {DEADLINE_S:.0f} s")
            return False
        time.sleep(POLL_S)


def output(*command):
    done = subprocess.run(command, capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else ""


def root_property(name):
    return output("xprop", "-root", name)


def workarea():
    """The first desktop's usable area, as the window manager names it."""
    text = root_property("_NET_WORKAREA")
    if "=" not in text:
        return None
    values = [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()]
    return tuple(values[:4]) if len(values) >= 4 else None


def client_window(pid):
    """The program's mapped window (the client, inside the manager's frame)."""
    for line in output("xwininfo", "-root", "-tree").splitlines():
        fields = line.split()
        if not fields or not fields[0].startswith("0x") or '"Lutmora"' not in line:
            continue
        window = fields[0]
        if (f"= {pid}" in output("xprop", "-id", window, "_NET_WM_PID")
                and "IsViewable" in output("xwininfo", "-id", window)):
            return window
    return None


def geometry(window):
    info = {}
    for line in output("xwininfo", "-id", window).splitlines():
        key, _, value = line.strip().partition(":")
        info[key] = value.strip()
    try:
        return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                int(info["Width"]), int(info["Height"]))
    except (KeyError, ValueError):
        return None


def net_state(window):
    return output("xprop", "-id", window, "_NET_WM_STATE")


def maximized(window):
    state = net_state(window)
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


def iconic(window):
    return "window state: Iconic" in output("xprop", "-id", window, "WM_STATE")


def screen():
    """The root window's pixels: (width, height, RGB bytes)."""
    xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True)
    ppm = subprocess.run(["xwdtopnm"], input=xwd.stdout, capture_output=True).stdout
    parts = ppm.split(maxsplit=4)
    if len(parts) < 5 or parts[0] != b"P6":
        return None
    return int(parts[1]), int(parts[2]), parts[4]


def pixel(shot, x, y):
    width, _, data = shot
    at = (y * width + x) * 3
    return data[at], data[at + 1], data[at + 2]


def button_point(window, button):
    x, y, width, _ = geometry(window)
    strip_left = x + width - STRIP_RIGHT_MARGIN - 55
    return int(strip_left + BUTTON_CENTRES[button]), y + BUTTON_Y


def glyphs_shown(window):
    """Whether the close button shows its cross: its centre (where the two
    strokes meet) is much darker than the disc beside the strokes."""
    shot = screen()
    if shot is None:
        return False
    cx, cy = button_point(window, "close")
    centre = min(sum(pixel(shot, cx, cy - 1)), sum(pixel(shot, cx, cy)))
    disc = sum(pixel(shot, cx, cy + 4))
    return disc > 150 and centre < disc - 60


def move(x, y):
    xtest.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XSync(display, 0)


def press_and_release():
    for down in (1, 0):
        xtest.XTestFakeButtonEvent(display, 1, down, 0)
        x11.XSync(display, 0)


def click(process, window, button):
    """Clicks `button` after a frame with the pointer away from the strip
    and one with it on the button were drawn."""
    x, y, width, height = geometry(window)
    move(x + width // 2, y + height // 2)
    if not wait_for(f"the glyphs hide before {button}", lambda: not glyphs_shown(window), process):
        return False
    move(*button_point(window, button))
    if not wait_for(f"the glyphs show over {button}", lambda: glyphs_shown(window), process):
        return False
    press_and_release()
    return True


def save_screen(name):
    xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True)
    ppm = subprocess.run(["xwdtopnm"], input=xwd.stdout, capture_output=True).stdout
    png = subprocess.run(["pnmtopng"], input=ppm, capture_output=True).stdout
    with open(os.path.join(evidence, name), "wb") as target:
        target.write(png)


def start_program(name):
    home = os.path.join(work, name)
    os.makedirs(home)
    copy = os.path.join(home, "project.lutmora")
    shutil.copy(project, copy)
    asound = os.path.join(home, "asound.conf")
    with open(asound, "w") as conf:
        conf.write("</usr/share/alsa/alsa.conf>\npcm.!default { type null }\n")
    env = {k: v for k, v in os.environ.items() if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES")}
    env.update(HOME=home, XDG_CONFIG_HOME="", XDG_DATA_HOME="", LANG="C.UTF-8",
               ALSA_CONFIG_PATH=asound)
    errors = open(os.path.join(home, "stderr"), "w")
    process = subprocess.Popen([lutmora, copy], env=env, stdout=subprocess.DEVNULL, stderr=errors)
    processes.append(process)
    found = {}

    def mapped():
        found["window"] = client_window(process.pid)
        return found["window"] is not None

    if not wait_for(f"{name}: the window is mapped", mapped, process):
        return process, None
    window = found["window"]
    # The first frame is drawn once the buttons are: hovering them shows
    # their glyphs.
    move(*button_point(window, "close"))
    if not wait_for(f"{name}: the first frame", lambda: glyphs_shown(window), process):
        return process, None
    return process, window


def first_area(usable):
    x, y, width, height = usable
    w, h = min(1400, width), min(900, height)
    return x + (width - w) // 2, y + (height - h) // 2, w, h


def errors_of(name):
    with open(os.path.join(work, name, "stderr")) as errors:
        return errors.read().strip()


def end(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=DEADLINE_S)
        except subprocess.TimeoutExpired:
            fail("the program did not end after SIGTERM")
            process.kill()
            process.wait()


manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                           stderr=open(os.path.join(work, "openbox.log"), "w"))
try:
    if not wait_for("the window manager runs", lambda: "window id" in root_property(
            "_NET_SUPPORTING_WM_CHECK") and workarea() is not None, manager):
        sys.exit(1)
    usable = workarea()
    size = f"{usable[2]}x{usable[3]}"

    # The first size, then Maximize, Restore, Maximize and Close.
    process, window = start_program("close")
    if window is not None:
        shown = geometry(window)
        if shown != first_area(usable):
            fail(f"the first window is {shown}, not {first_area(usable)} in the usable area "
                 f"{usable}")
        save_screen(f"wm-{size}-first.png")
        steps = [("maximize", "maximized", lambda: maximized(window)),
                 ("maximize", "restored", lambda: not maximized(window)),
                 ("maximize", "maximized again", lambda: maximized(window))]
        for button, state, reached in steps:
            if not click(process, window, button) or not wait_for(
                    f"{button} makes the window {state}", reached, process):
                break
            save_screen(f"wm-{size}-{state.replace(' ', '-')}.png")
        else:
            if click(process, window, "close"):
                released = time.monotonic()
                try:
                    status = process.wait(timeout=DEADLINE_S)
                    taken_ms = (time.monotonic() - released) * 1000.0
                    line = (f"{size}: Close on the maximized window: exit status {status}, "
                            f"{taken_ms:.0f} ms after the release")
                    print(line)
                    with open(os.path.join(evidence, f"maximized-close-{size}.txt"), "w") as record:
                        record.write(line + "\n")
                    if status != 0:
                        fail(f"the maximized window's Close ended the program with {status}: "
                             f"{errors_of('close')}")
                except subprocess.TimeoutExpired:
                    fail(f"Close on the maximized window: still running {DEADLINE_S:.0f} s on")
    end(process)

    # Minimize on a maximized window.
    process, window = start_program("minimize")
    if window is not None:
        if (click(process, window, "maximize")
                and wait_for("maximize before minimize", lambda: maximized(window), process)
                and click(process, window, "minimize")):
            wait_for("minimize iconifies the maximized window", lambda: iconic(window), process)
    end(process)
    if process.returncode not in (0, None):
        fail(f"the minimized program ended with {process.returncode} after SIGTERM: "
             f"{errors_of('minimize')}")
finally:
    for started in processes:
        if started.poll() is None:
            started.kill()
    manager.terminate()
    manager.wait()
    x11.XCloseDisplay(display)
    shutil.rmtree(work, ignore_errors=True)

for failure in failures:
    print("window manager: " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
