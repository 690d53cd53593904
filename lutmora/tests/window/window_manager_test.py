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
    written to EVIDENCE_DIR/maximized-close-WxH.txt (the usable area's size);
  - a double click on an empty part of the title bar (between the menu
    titles and the window buttons), sent as press, release, press, release
    at once (a quick hand's 30 ms apart in the server's time), maximizes a
    normal window so that it fills the usable area, and a second double
    click (far enough from the first that it counts as a new pair) restores
    the geometry it had; _NET_WM_STATE before and after each is kept in
    EVIDENCE_DIR/title-double-click-WxH.txt;
  - a hand's gestures on the title bar (HAND_GESTURES), each in a program
    of its own, with a normal window of 1000 x 640 at (100, 40) of the
    usable area: a double click whose press, release and press come 50 ms
    apart and whose held second press drifts 2 px (50 ms into the hold,
    with the press, or once the window shows the maximized state) ends
    maximized at the usable area; the same on a maximized window ends
    restored to the normal geometry; a single press held while the window
    manager maximizes the window (on the test's request) and then drifting
    2 px ends maximized. The button comes up 100 ms after the program's
    frames took the drift, and the verdict waits until the window manager
    has also taken whatever the program asked of it then (it answers a
    request the test sends after them); the state and geometry of each go
    to EVIDENCE_DIR/title-hand-gestures-WxH.txt;
  - dragging the title bar (press, 60 px in twenty steps with the button
    held, release) moves a normal window by the pointer's travel (within a
    few pixels) and keeps its size; the same drag on a maximized window
    leaves the maximized state, gives the window back its normal size and
    leaves it under the pointer, title bar first; Maximize and Restore then
    bring back that normal size (EVIDENCE_DIR/title-drag-WxH.txt);
  - hover follows the pointer even when it is warped (xdotool mousemove,
    which brings no XInput2 raw motion): the "New chord" button looks
    different with the pointer on it than away from it, and looks as it did
    once the pointer left (EVIDENCE_DIR/hover-away-WxH.png, hover-on-WxH.png);
  - a key tap shorter than a frame counts once: with step 3 selected (a
    click on its tile) the chord entry takes "Am7" and twenty "x" (typed;
    the entry then offers to apply its text), then twenty Backspace taps
    whose press and release arrive together, a few frames apart, and
    Return commits "Am7" to the step: its tile changes in the frames after
    the key and the recovery snapshot then holds the chord (nineteen
    applied leave "Am7x", no chord, and the tile keeps its chord; one
    applied twice leaves "Am"); EVIDENCE_DIR/chord-entry-before-WxH.png,
    chord-entry-after-WxH.png and chord-entry-taps-WxH.txt. The other keys
    of the check (select all, Home, Return) are held across frames, so
    that the Backspace taps are its only short ones (the server's key
    repeat is off: a held key sends one press).

Where a widget lies comes from the view bench, which draws the program at
the first window's size. The checks whose window state matters each run
in a program of their own, so that one failing leaves the others their
start. A window whose normal and maximized geometries must differ first
gets a normal size smaller than the usable area (the window manager
resizes it on request, as it would for a user), since the first window
fills both laptop screens' usable areas.

Every wait is for an event read from the X server: a property, a geometry,
pixels, a file the program writes, or frames the program presents (counted
with the DAMAGE extension on the program's window: each frame drawn into
it reports damage once the previous report was subtracted). Each has a
deadline a loaded machine never reaches; where the program has had every
chance to act (a generous number of frames presented after the input) the
check gives its verdict without waiting for the deadline. Nothing is timed.

    window_manager_test.py LUTMORA VIEWBENCH PROJECT EVIDENCE_DIR

Run it under scripts/with-xvfb.sh; the screenshots of each state stay in
EVIDENCE_DIR.
"""

import ctypes
import glob
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

lutmora, viewbench, project, evidence = sys.argv[1:5]
os.makedirs(evidence, exist_ok=True)
work = tempfile.mkdtemp()
failures = []
processes = []
DEADLINE_S = 120.0
POLL_S = 0.05

# Frames the program presents after an input before its pixels are looked
# at; a first frame may have started before the input arrived, so a wait
# never counts fewer than FRAMES_AT_LEAST. After VERDICT_FRAMES the program
# (and the window manager, for a state it changes) has long acted on an
# input if it ever will: some 10 s of an idle machine's frames, many more
# than the few an answer takes, so that a starved window manager still
# answers in time on a loaded one.
FRAMES_AFTER_INPUT = 6
FRAMES_AT_LEAST = 3
VERDICT_FRAMES = 600

# The title bar's button strip: 55 wide, ending 12 from the window's right
# edge, the buttons' centres 6.5, 27.5 and 48.5 from its left and 22 below
# the window's top (the bar's 9-point margin and half the 26-point row).
STRIP_RIGHT_MARGIN = 12
STRIP_WIDTH = 55
BUTTON_CENTRES = {"minimize": 6.5, "maximize": 27.5, "close": 48.5}
BUTTON_Y = 22
BAR_HEIGHT = 44
# Two points on the bar's empty part, this far either side of its middle:
# more than the 32 pixels within which a press still counts towards the
# previous double click, so the second pair starts a double click of its own.
BAR_SHIFT = 80
# A quick hand's double click: its four events this far apart in the
# server's time. Sent in the same millisecond, the window manager's hold on
# the pointer for its own click bindings (it focuses and raises the window
# on a press, then lets the press through) loses a second press now and
# then (seen in 4 of 24 double clicks under openbox, none without it, none
# with these gaps).
DOUBLE_CLICK_GAP_MS = 30

# A normal size smaller than both screens' usable areas and no smaller than
# the program's minimum (800 x 640, its WM_NORMAL_HINTS).
NORMAL_SIZE = (1000, 640)
# The drag control: 60 px (48 across, 36 down) in 20 steps of 3 px, a
# frame drawn between steps, so that the drag starts a step or two after
# the press, past the 6 px a press may travel and still be a click.
DRAG_TRAVEL = (48, 36)
DRAG_STEPS = 20
DRAG_SLACK = 3

# A hand's double click: press, release and press 50 ms apart in the
# server's time; 50 ms into the held second press the pointer drifts 2 px,
# and the button comes up 100 ms after the program's frames took the drift
# (a slow frame must not let the release overtake it). The normal window lies at
# NORMAL_PLACE of the usable area, so that maximizing moves its corner and
# the pointer's window coordinates jump under the held press.
HAND_GAP_MS = 50
DRIFT = (2, 0)
DRIFT_AFTER_MS = 50
RELEASE_AFTER_MS = 100
NORMAL_PLACE = (100, 40)

# The hand's gestures: what, whether the window starts maximized, and when
# the drift comes into the held press that toggled (or, for "manager", a
# single press held while the window manager maximizes or restores the
# window on the test's request). "during": all sent at once, the drift
# DRIFT_AFTER_MS into the held press; "before": the drift sent with the
# second press, so the frame after the press's takes it before the window
# manager has answered; "after": the drift once the window shows the new
# state and frames were drawn in it.
HAND_GESTURES = [
    ("a normal window's double click, the drift 50 ms into the held press", False, "during"),
    ("a normal window's double click, the drift before the frames see the maximized window",
     False, "before"),
    ("a normal window's double click, the drift once the frames show the maximized window",
     False, "after"),
    ("a maximized window's double click, the drift 50 ms into the held press", True, "during"),
    ("a press held while the window manager maximizes the window, then the drift", False,
     "manager"),
]

# The step the chord entry edits: step 3 (C), which no tie enters or leaves.
# Step 2, the fixture's selection, receives ties from step 1, and changing
# its chord is refused until they are released.
EDITED_STEP = 2
TAPS = 20
CHORD = "Am7"
TYPED = CHORD + "x" * TAPS

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtest = ctypes.cdll.LoadLibrary("libXtst.so.6")
xdamage = ctypes.cdll.LoadLibrary("libXdamage.so.1")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_ulong]
xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]
xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_int)]
xdamage.XDamageCreate.restype = ctypes.c_ulong
xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
xdamage.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_ulong]
X_DAMAGE_NOTIFY = 0
X_DAMAGE_REPORT_NON_EMPTY = 3

# A window that goes away while the test holds it (a program ending) must
# not end the test: Xlib's default handler would exit on the error.
X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
x11.XSetErrorHandler.argtypes = [X_ERROR_HANDLER]
x11.XSetErrorHandler.restype = ctypes.c_void_p
ignore_x_errors = X_ERROR_HANDLER(lambda display, event: 0)
x11.XSetErrorHandler(ignore_x_errors)

# Lines in the order they happened, beside the failures on stderr.
sys.stdout.reconfigure(line_buffering=True)
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("window_manager_test: no display; run it under scripts/with-xvfb.sh")


class XKeyboardControl(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in (
        "key_click_percent", "bell_percent", "bell_pitch", "bell_duration", "led", "led_mode",
        "key", "auto_repeat_mode")]


# The server repeats a key held past its repeat delay, and a loaded machine
# holds the test's keys that long: a repeat of the "a" of ctrl+a that the
# server sent between the two releases typed an "a" into the entry. The
# keys pressed here are held for exactly as long as the test holds them.
KB_AUTO_REPEAT_MODE = 1 << 7
AUTO_REPEAT_MODE_OFF = 0
x11.XChangeKeyboardControl.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                       ctypes.POINTER(XKeyboardControl)]
x11.XChangeKeyboardControl(display, KB_AUTO_REPEAT_MODE,
                           ctypes.byref(XKeyboardControl(auto_repeat_mode=AUTO_REPEAT_MODE_OFF)))
x11.XSync(display, 0)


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


class Frames:
    """The frames `process` presents in `window`, counted on a connection of
    the test's own: DAMAGE reports the first drawing after each subtraction,
    and every report is subtracted at once, so one report is one frame."""

    def __init__(self, window, process):
        self.process = process
        self.count = 0
        self.connection = x11.XOpenDisplay(None)
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not self.connection or not xdamage.XDamageQueryExtension(
                self.connection, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.notify = event_base.value + X_DAMAGE_NOTIFY
        self.damage = xdamage.XDamageCreate(self.connection, int(window, 16),
                                            X_DAMAGE_REPORT_NON_EMPTY)
        self.socket = x11.XConnectionNumber(self.connection)
        self.event = (ctypes.c_long * 24)()  # an XEvent
        x11.XFlush(self.connection)

    def presented(self, timeout=0.0):
        """The frames counted so far, after reading every report that came
        (waiting at most `timeout` seconds for one when none has)."""
        if timeout > 0 and not x11.XPending(self.connection):
            select.select([self.socket], [], [], timeout)
        while x11.XPending(self.connection):
            x11.XNextEvent(self.connection, self.event)
            if ctypes.cast(self.event, ctypes.POINTER(ctypes.c_int))[0] == self.notify:
                xdamage.XDamageSubtract(self.connection, self.damage, 0, 0)
                self.count += 1
        return self.count

    def wait(self, n, what):
        """True once `n` (at least FRAMES_AT_LEAST) frames were presented after
        the call; False, with a failure naming `what`, when the program ends
        or the deadline passes first."""
        n = max(n, FRAMES_AT_LEAST)
        start = self.presented()
        until = time.monotonic() + DEADLINE_S
        while self.presented(POLL_S) - start < n:
            if self.process.poll() is not None:
                fail(f"{what}: the program ended first (status {self.process.returncode})")
                return False
            if time.monotonic() >= until:
                fail(f"{what}: {self.count - start} of {n} frames within {DEADLINE_S:.0f} s")
                return False
        return True

    def close(self):
        # Closing the connection frees the damage object with it, even when
        # the window has gone.
        x11.XCloseDisplay(self.connection)


def settle(what, condition, process, frames, describe=None):
    """Waits for `condition` after an input. False, with a failure naming
    `what` (and `describe()`, what was found instead), once VERDICT_FRAMES
    frames were presented without it, or the program ended, or the
    deadline passed."""
    start = frames.presented()
    until = time.monotonic() + DEADLINE_S
    found = (lambda: f" ({describe()})") if describe else (lambda: "")
    while True:
        seen = frames.presented(POLL_S) - start
        if condition():
            return True
        if process.poll() is not None:
            fail(f"{what}: the program ended first (status {process.returncode})")
            return False
        if seen >= VERDICT_FRAMES:
            fail(f"{what}: not after {seen} frames{found()}")
            return False
        if time.monotonic() >= until:
            fail(f"{what}: not within {DEADLINE_S:.0f} s{found()}")
            return False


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


def size_of(window):
    """The window's width and height; None when it has gone."""
    shown = geometry(window)
    return shown[2:] if shown else None


def net_state(window):
    return output("xprop", "-id", window, "_NET_WM_STATE").strip()


def described(window):
    """The window's state atoms and geometry, for a failure's message."""
    atoms = net_state(window).partition("=")[2].strip() or "no state"
    return f"{atoms}, geometry {geometry(window)}"


def maximized(window):
    state = net_state(window)
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


def any_maximized(window):
    return "_NET_WM_STATE_MAXIMIZED_" in net_state(window)


def iconic(window):
    return "window state: Iconic" in output("xprop", "-id", window, "WM_STATE")


def ppm_image(ppm):
    """A binary PPM's (width, height, RGB bytes), or None."""
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm or b"")
    if header is None:
        return None
    return int(header.group(1)), int(header.group(2)), ppm[header.end():]


def screen_ppm():
    """The root window's pixels as a PPM of 8-bit samples: xwdtopnm writes
    16-bit ones for some mixes of the screen's windows' depths."""
    xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True)
    ppm = subprocess.run(["xwdtopnm"], input=xwd.stdout, capture_output=True).stdout
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
    if header is None or header.group(3) == b"255":
        return ppm
    if header.group(3) == b"65535":
        # Big-endian samples: the high byte is the 8-bit sample.
        return b"P6\n%s %s\n255\n" % header.group(1, 2) + ppm[header.end():][0::2]
    return subprocess.run(["pnmdepth", "255"], input=ppm, capture_output=True).stdout


def screen():
    """The root window's pixels: (width, height, RGB bytes)."""
    return ppm_image(screen_ppm())


def pixel(shot, x, y):
    width, _, data = shot
    at = (y * width + x) * 3
    return data[at], data[at + 1], data[at + 2]


def crop(rect):
    """The screen's pixels in `rect` (x, y, width, height on the root), as
    a PPM cut by netpbm."""
    x, y, width, height = rect
    return subprocess.run(["pnmcut", "-left", str(x), "-top", str(y), "-width", str(width),
                           "-height", str(height)], input=screen_ppm(),
                          capture_output=True).stdout


def region(ppm, rect):
    """The RGB rows of `rect` (relative to the PPM's own corner)."""
    image = ppm_image(ppm)
    if image is None:
        return None
    width, _, data = image
    x, y, w, h = rect
    return b"".join(data[((y + row) * width + x) * 3:((y + row) * width + x + w) * 3]
                    for row in range(h))


def save_png(ppm, name):
    png = subprocess.run(["pnmtopng"], input=ppm, capture_output=True).stdout
    with open(os.path.join(evidence, name), "wb") as target:
        target.write(png)


def save_screen(name):
    save_png(screen_ppm(), name)


def write_evidence(name, lines):
    with open(os.path.join(evidence, name), "w") as record:
        record.write("\n".join(lines) + "\n")


def keep(lines, line):
    """Prints `line` as it happens and keeps it for the evidence file."""
    print(line)
    lines.append(line)


def button_point(window, button):
    x, y, width, _ = geometry(window)
    strip_left = x + width - STRIP_RIGHT_MARGIN - STRIP_WIDTH
    return int(strip_left + BUTTON_CENTRES[button]), y + BUTTON_Y


def bar_point(window, menus_right, shift=0):
    """A point on the title bar's empty part: between the menu titles' right
    end and the button strip, `shift` from the middle of that span."""
    x, y, width, _ = geometry(window)
    strip_left = width - STRIP_RIGHT_MARGIN - STRIP_WIDTH
    return x + (menus_right + strip_left) // 2 + shift, y + BUTTON_Y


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
    xtest.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
    x11.XSync(display, 0)


def button_event(down, after_ms=0):
    """A press or release of the primary button, `after_ms` milliseconds of
    the server's time after the event before it."""
    xtest.XTestFakeButtonEvent(display, 1, down, after_ms)
    x11.XSync(display, 0)


def press_and_release():
    for down in (1, 0):
        button_event(down)


def double_click(frames, point, what):
    """Four button events sent at once, DOUBLE_CLICK_GAP_MS apart in the
    server's time, once frames with the pointer resting at `point` were
    presented."""
    move(*point)
    if not frames.wait(FRAMES_AFTER_INPUT, f"{what}: the pointer on the title bar"):
        return False
    for index, down in enumerate((1, 0, 1, 0)):
        button_event(down, 0 if index == 0 else DOUBLE_CLICK_GAP_MS)
    return True


def drag(frames, start, travel, what):
    """Presses at `start`, moves by `travel` in DRAG_STEPS steps with the
    button held and releases; frames are presented between the steps, as
    between a hand's."""
    move(*start)
    if not frames.wait(FRAMES_AFTER_INPUT, f"{what}: the pointer on the title bar"):
        return None
    button_event(1)
    if not frames.wait(FRAMES_AT_LEAST, f"{what}: the press"):
        button_event(0)
        return None
    for step in range(1, DRAG_STEPS + 1):
        move(start[0] + travel[0] * step // DRAG_STEPS, start[1] + travel[1] * step // DRAG_STEPS)
        if not frames.wait(FRAMES_AT_LEAST, f"{what}: step {step} of the drag"):
            button_event(0)
            return None
    button_event(0)
    return start[0] + travel[0], start[1] + travel[1]


def hand_double_click(point, drift):
    """Sends a hand's double click at `point` (the pointer already there):
    press, release and press HAND_GAP_MS apart in the server's time, and for
    drift "during" or "before" the drift DRIFT_AFTER_MS (or 0 ms) into the
    held press. The button stays held."""
    button_event(1)
    button_event(0, HAND_GAP_MS)
    button_event(1, HAND_GAP_MS)
    if drift in ("during", "before"):
        drift_from(point, DRIFT_AFTER_MS if drift == "during" else 0)


def drift_from(point, after_ms=0):
    """The held pointer drifts by DRIFT from `point`, `after_ms` after the
    event before it in the server's time."""
    xtest.XTestFakeMotionEvent(display, -1, point[0] + DRIFT[0], point[1] + DRIFT[1], after_ms)
    x11.XSync(display, 0)


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


X_CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                           ctypes.POINTER(XEvent)]


def ask_state(window, action, *atoms):
    """Asks the window manager to change the window's _NET_WM_STATE as a
    pager does: `action` 0 removes the `atoms` (one or two), 1 adds them."""
    event = XEvent()
    message = event.xclient
    message.type = X_CLIENT_MESSAGE
    message.window = int(window, 16)
    message.message_type = x11.XInternAtom(display, b"_NET_WM_STATE", 0)
    message.format = 32
    message.data[0] = action
    for index, atom in enumerate(atoms):
        message.data[1 + index] = x11.XInternAtom(display, atom.encode(), 0)
    message.data[3] = 2  # from a pager: the user's own request
    x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0,
                   SUBSTRUCTURE_NOTIFY_MASK | SUBSTRUCTURE_REDIRECT_MASK, ctypes.byref(event))
    x11.XSync(display, 0)


def manager_caught_up(process, window, what):
    """Waits until the window manager has taken every request the server
    handed it before this call (the program's among them): it takes them in
    order, so once its answer to a request sent now shows (the window's
    "above" state), the earlier ones are done. The state is taken off again
    by the returned function."""
    above = "_NET_WM_STATE_ABOVE"
    ask_state(window, 1, above)
    if not wait_for(f"{what}: the window manager answers a request sent after it",
                    lambda: above in net_state(window), process):
        return None

    def done():
        ask_state(window, 0, above)
        wait_for(f"{what}: the window manager takes the window's above state off",
                 lambda: above not in net_state(window), process)

    return done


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


def click_widget(frames, window, rect, what):
    """A click at the centre of `rect` (window coordinates), the button held
    across frames as a hand holds it."""
    x, y, _, _ = geometry(window)
    move(x + rect[0] + rect[2] // 2, y + rect[1] + rect[3] // 2)
    if not frames.wait(FRAMES_AFTER_INPUT, f"{what}: the pointer on it"):
        return False
    button_event(1)
    held = frames.wait(FRAMES_AT_LEAST, f"{what}: the press")
    button_event(0)
    return held and frames.wait(FRAMES_AT_LEAST, f"{what}: the release")


def xdotool(*arguments):
    done = subprocess.run(["xdotool", *arguments], capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"xdotool {' '.join(arguments)}: status {done.returncode}: {done.stderr.strip()}")
    return done.returncode == 0


def hold_keys(frames, keys, what):
    """Presses `keys` (xdotool's form, ctrl+a), holds them across frames and
    lets go, the last pressed first, as a hand does (the modifier still
    holds while the key it modifies comes up): a key the program cannot
    miss."""
    if not xdotool("keydown", keys):
        return False
    held = frames.wait(FRAMES_AT_LEAST, f"{what}: {keys} held")
    released = all([xdotool("keyup", key) for key in reversed(keys.split("+"))])
    return held and released and frames.wait(FRAMES_AT_LEAST, f"{what}: {keys} released")


def home_for(name):
    """A home of its own with a copy of the project: (home, project, env)."""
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
    return home, copy, env


def start_program(name):
    """The program on a copy of the project: (process, window, frames), the
    window and frames None when it never showed."""
    home, copy, env = home_for(name)
    errors = open(os.path.join(home, "stderr"), "w")
    process = subprocess.Popen([lutmora, copy], env=env, stdout=subprocess.DEVNULL, stderr=errors)
    processes.append(process)
    found = {}

    def mapped():
        found["window"] = client_window(process.pid)
        return found["window"] is not None

    if not wait_for(f"{name}: the window is mapped", mapped, process):
        return process, None, None
    window = found["window"]
    frames = Frames(window, process)
    # The first frame is drawn once the buttons are: hovering them shows
    # their glyphs.
    move(*button_point(window, "close"))
    if not wait_for(f"{name}: the first frame", lambda: glyphs_shown(window), process):
        frames.close()
        return process, None, None
    return process, window, frames


def first_area(usable):
    x, y, width, height = usable
    w, h = min(1400, width), min(900, height)
    return x + (width - w) // 2, y + (height - h) // 2, w, h


def errors_of(name):
    with open(os.path.join(work, name, "stderr")) as errors:
        return errors.read().strip()


def end(process, frames=None):
    if frames is not None:
        frames.close()
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=DEADLINE_S)
        except subprocess.TimeoutExpired:
            fail("the program did not end after SIGTERM")
            process.kill()
            process.wait()


def bench_widgets(width, height):
    """The widgets' rectangles (window coordinates, whole pixels) where the
    view bench draws them in a window of the program's size."""
    _, copy, env = home_for("bench")
    dump = os.path.join(work, "bench", "widgets.json")
    done = subprocess.run([viewbench, "--app", "--window", "--size", f"{width}x{height}",
                           "--project", copy, "--step", "await:chord-entry-new", "--dump", dump],
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        fail(f"viewbench exited {done.returncode}: {done.stderr.strip()}")
        return None
    rects = {}
    for widget in json.load(open(dump))["widgets"]:
        r = widget.get("rect")
        if widget.get("id") and r:
            left, top = int(r["x"]), int(r["y"])
            rects[widget["id"]] = (left, top, int(r["x"] + r["w"] + 0.999) - left,
                                   int(r["y"] + r["h"] + 0.999) - top)
    return rects


def around(rects, margin, origin):
    """The rectangle holding `rects` and `margin` more on each side, moved
    by `origin` (the window's corner on the root)."""
    left = min(r[0] for r in rects) - margin
    top = min(r[1] for r in rects) - margin
    right = max(r[0] + r[2] for r in rects) + margin
    bottom = max(r[1] + r[3] for r in rects) + margin
    return origin[0] + left, origin[1] + top, right - left, bottom - top


def shrink(process, window, frames):
    """Gives the window NORMAL_SIZE through the window manager."""
    if not xdotool("windowsize", window, str(NORMAL_SIZE[0]), str(NORMAL_SIZE[1])):
        return False
    return (settle(f"the window takes the normal size {NORMAL_SIZE[0]}x{NORMAL_SIZE[1]}",
                   lambda: size_of(window) == NORMAL_SIZE, process, frames,
                   lambda: f"it is {geometry(window)}")
            and frames.wait(FRAMES_AFTER_INPUT, "the frames at the normal size"))


def buttons_and_close(usable, size):
    """The first size, then Maximize, Restore, Maximize and Close."""
    process, window, frames = start_program("close")
    if window is None:
        end(process)
        return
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
                write_evidence(f"maximized-close-{size}.txt", [line])
                if status != 0:
                    fail(f"the maximized window's Close ended the program with {status}: "
                         f"{errors_of('close')}")
            except subprocess.TimeoutExpired:
                fail(f"Close on the maximized window: still running {DEADLINE_S:.0f} s on")
    end(process, frames)


def minimize_maximized():
    process, window, frames = start_program("minimize")
    if window is not None:
        if (click(process, window, "maximize")
                and wait_for("maximize before minimize", lambda: maximized(window), process)
                and click(process, window, "minimize")):
            wait_for("minimize iconifies the maximized window", lambda: iconic(window), process)
    end(process, frames)
    if process.returncode not in (0, None):
        fail(f"the minimized program ended with {process.returncode} after SIGTERM: "
             f"{errors_of('minimize')}")


def title_double_click(usable, size, widgets):
    """A double click on the bar's empty part maximizes, a second restores."""
    process, window, frames = start_program("double-click")
    if window is None:
        end(process)
        return
    menus_right = widgets["main-menu-help"][0] + widgets["main-menu-help"][2]
    record = []

    def note(when):
        keep(record, f"{size}: {when}: {net_state(window)}  geometry {geometry(window)}")

    try:
        if not shrink(process, window, frames):
            return
        normal = geometry(window)
        note("before")
        found = lambda: described(window)
        first = bar_point(window, menus_right, -BAR_SHIFT)
        if not (double_click(frames, first, "the first double click")
                and settle("a double click on the title bar's empty part maximizes the normal "
                           f"window to the usable area {usable}",
                           lambda: maximized(window) and geometry(window) == usable,
                           process, frames, found)):
            note("after the first double click")
            keep(record, f"{size}: the second double click was not sent")
            return
        note("after the first double click")
        if not frames.wait(FRAMES_AFTER_INPUT, "the frames of the maximized window"):
            return
        second = bar_point(window, menus_right, BAR_SHIFT)
        if double_click(frames, second, "the second double click"):
            settle(f"a second double click on the title bar restores the window to {normal}",
                   lambda: not any_maximized(window) and geometry(window) == normal,
                   process, frames, found)
        note("after the second double click")
    finally:
        if record:
            write_evidence(f"title-double-click-{size}.txt", record)
        end(process, frames)


def title_drag(usable, size, widgets):
    """Dragging the bar moves a normal window and restores a maximized one."""
    process, window, frames = start_program("drag")
    if window is None:
        end(process)
        return
    menus_right = widgets["main-menu-help"][0] + widgets["main-menu-help"][2]
    record = []
    found = lambda: described(window)
    try:
        # A normal window follows the pointer.
        before = geometry(window)
        target = (before[0] + DRAG_TRAVEL[0], before[1] + DRAG_TRAVEL[1]) + before[2:]

        def moved():
            now = geometry(window)
            return (now is not None and now[2:] == before[2:]
                    and all(abs(a - b) <= DRAG_SLACK for a, b in zip(now[:2], target[:2])))

        if drag(frames, bar_point(window, menus_right), DRAG_TRAVEL, "the normal window's drag"):
            settle(f"dragging the normal window's title bar by {DRAG_TRAVEL} moves it from "
                   f"{before} to {target} (within {DRAG_SLACK} px), its size kept",
                   moved, process, frames, found)
        keep(record, f"{size}: a normal window dragged by {DRAG_TRAVEL}: {before} -> "
                     f"{geometry(window)}")

        # A maximized window leaves the maximized state under the pointer.
        if not shrink(process, window, frames):
            return
        normal = geometry(window)
        if not (click(process, window, "maximize")
                and settle("Maximize before the drag", lambda: maximized(window), process,
                           frames, found)):
            return
        frames.wait(FRAMES_AFTER_INPUT, "the frames of the maximized window")
        maximized_at = geometry(window)
        pointer = drag(frames, bar_point(window, menus_right), DRAG_TRAVEL,
                       "the maximized window's drag")
        if pointer is None:
            return
        restored = settle(f"dragging the maximized window's title bar by {DRAG_TRAVEL} leaves "
                          f"the maximized state with the normal size {normal[2:]}",
                          lambda: not any_maximized(window) and size_of(window) == normal[2:],
                          process, frames, found)
        now = geometry(window)
        keep(record, f"{size}: a maximized window {maximized_at} dragged by {DRAG_TRAVEL} to "
                     f"the pointer at {pointer}: {now}, {net_state(window)}")
        if restored and not (now[0] <= pointer[0] < now[0] + now[2]
                             and now[1] <= pointer[1] < now[1] + BAR_HEIGHT):
            fail(f"the window dragged out of the maximized state lies at {now}, its title bar "
                 f"not under the pointer at {pointer}")

        # Maximize and Restore bring back the normal size.
        if any_maximized(window):
            keep(record, f"{size}: still maximized after the drag: Restore pressed at once")
        elif not (click(process, window, "maximize")
                  and settle("Maximize after the drag", lambda: maximized(window), process,
                             frames, found)):
            return
        if click(process, window, "maximize"):
            settle(f"Restore gives back the normal size {normal[2:]}",
                   lambda: not any_maximized(window) and size_of(window) == normal[2:],
                   process, frames, found)
        keep(record, f"{size}: Maximize and Restore after the drag: {geometry(window)}, "
                     f"{net_state(window)}")
    finally:
        if record:
            write_evidence(f"title-drag-{size}.txt", record)
        end(process, frames)


def place_normal(process, window, frames):
    """Gives the window NORMAL_SIZE at NORMAL_PLACE of the usable area."""
    x, y = workarea()[:2]
    place = (x + NORMAL_PLACE[0], y + NORMAL_PLACE[1])
    if not (shrink(process, window, frames)
            and xdotool("windowmove", window, str(place[0]), str(place[1]))):
        return None
    normal = place + NORMAL_SIZE
    if not (settle(f"the window moves to {place}", lambda: geometry(window) == normal, process,
                   frames, lambda: f"it is {geometry(window)}")
            and frames.wait(FRAMES_AFTER_INPUT, "the frames at the normal place")):
        return None
    return normal


def hand_gesture_case(usable, size, widgets, name, start_maximized, drift, record):
    """One of HAND_GESTURES in a program of its own: a normal window ends
    maximized at the usable area, a maximized one restored to its normal
    geometry, and neither moves on the drift."""
    process, window, frames = start_program("hand-" + drift + ("-max" if start_maximized else ""))
    if window is None:
        end(process)
        return
    menus_right = widgets["main-menu-help"][0] + widgets["main-menu-help"][2]
    found = lambda: described(window)
    done = None
    try:
        normal = place_normal(process, window, frames)
        if normal is None:
            return
        if start_maximized and not (
                click(process, window, "maximize")
                and settle("Maximize before the double click",
                           lambda: maximized(window) and geometry(window) == usable, process,
                           frames, found)
                and frames.wait(FRAMES_AFTER_INPUT, "the frames of the maximized window")):
            return
        if start_maximized:
            expected = ("restored to " + str(normal),
                        lambda: not any_maximized(window) and geometry(window) == normal)
        else:
            expected = ("maximized to the usable area " + str(usable),
                        lambda: maximized(window) and geometry(window) == usable)
        point = bar_point(window, menus_right)
        move(*point)
        if not frames.wait(FRAMES_AFTER_INPUT, f"{name}: the pointer on the title bar"):
            return
        if drift == "manager":
            button_event(1)
            if not frames.wait(FRAMES_AT_LEAST, f"{name}: the press"):
                button_event(0)
                return
            maximized_atoms = ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")
            ask_state(window, 0 if start_maximized else 1, *maximized_atoms)
        else:
            hand_double_click(point, drift)
        if drift in ("after", "manager"):
            if not (settle(f"{name}: the window is {expected[0]} under the held press",
                           expected[1], process, frames, found)
                    and frames.wait(FRAMES_AFTER_INPUT, f"{name}: the frames in the new state")):
                button_event(0)
                return
            drift_from(point)
        # The button comes up once the program's frames took the drift (and
        # carried out whatever it asked for then, with the button still
        # held), RELEASE_AFTER_MS later: a slow frame must not let the
        # release come first and hide what the drift did.
        drifted = frames.wait(FRAMES_AFTER_INPUT, f"{name}: the frames after the drift")
        button_event(0, RELEASE_AFTER_MS)
        # Then the program takes the release, and the window manager
        # whatever the program asked of it before.
        if not (drifted
                and settle(f"{name}: the window is {expected[0]}", expected[1], process, frames,
                           found)
                and frames.wait(FRAMES_AFTER_INPUT, f"{name}: the frames after the release")):
            return
        done = manager_caught_up(process, window, name)
        if done is None:
            return
        # The state as the program left it, without the test's own "above".
        state = ", ".join(atom for atom in net_state(window).partition("=")[2].replace(",", " ")
                          .split() if atom != "_NET_WM_STATE_ABOVE")
        keep(record, f"{size}: {name}: {state or 'no state'}, geometry {geometry(window)}")
        if not expected[1]():
            fail(f"{name}: once the program and the window manager took the drift and the "
                 f"release the window is no longer {expected[0]} ({found()})")
    finally:
        if done is not None:
            done()
        end(process, frames)


def title_hand_gestures(usable, size, widgets):
    """The table of a hand's gestures on the title bar."""
    record = []
    try:
        for name, start_maximized, drift in HAND_GESTURES:
            hand_gesture_case(usable, size, widgets, name, start_maximized, drift, record)
    finally:
        if record:
            write_evidence(f"title-hand-gestures-{size}.txt", record)


def hover(size, widgets):
    """The New chord button follows the pointer that xdotool warps."""
    process, window, frames = start_program("hover")
    if window is None:
        end(process)
        return
    try:
        x, y, _, _ = geometry(window)
        button = widgets["chord-entry-new"]
        row = around([widgets["chord-header-title"], button,
                      widgets["chord-entry-harmony-explorer"]], 4, (x, y))
        # The button's rectangle inside the row's crop.
        inside = (x + button[0] - row[0], y + button[1] - row[1], button[2], button[3])
        away = rest_point(window)
        on = (x + button[0] + button[2] // 2, y + button[1] + button[3] // 2)

        if not (xdotool("mousemove", str(away[0]), str(away[1]))
                and frames.wait(FRAMES_AFTER_INPUT, "the frames with the pointer away")):
            return
        away_crop = crop(row)
        save_png(away_crop, f"hover-away-{size}.png")
        if ppm_image(away_crop) is None:
            fail(f"no crop of the chord header row at {row}")
            return

        shown = {"crop": away_crop}

        def changed():
            shown["crop"] = crop(row)
            return shown["crop"] != away_crop

        if not xdotool("mousemove", str(on[0]), str(on[1])):
            return
        entered = settle(f"the New chord button looks different with the pointer warped onto "
                         f"it at {on} than away from it", changed, process, frames,
                         lambda: "the chord header row is unchanged: hover did not follow")
        save_png(shown["crop"], f"hover-on-{size}.png")
        if not entered:
            return
        print(f"{size}: the New chord button shows its hover with the pointer warped onto it")
        if not xdotool("mousemove", str(away[0]), str(away[1])):
            return
        if settle("the New chord button looks as it did away from the pointer once the pointer "
                  "is warped away again",
                  lambda: region(crop(row), inside) == region(away_crop, inside),
                  process, frames, lambda: "the button still shows its hover"):
            print(f"{size}: the New chord button drops its hover with the pointer warped away")
    finally:
        end(process, frames)


def recovery_document(home):
    """The document of the newest recovery snapshot in `home`, or None."""
    newest = None
    pattern = os.path.join(home, ".local/share/velmor-software/lutmora/recovery/session-*",
                           "snapshot.recovery.json")
    for path in glob.glob(pattern):
        try:
            with open(path) as file:
                snapshot = json.load(file)
        except (OSError, ValueError):
            continue
        if newest is None or snapshot.get("revision", 0) > newest.get("revision", 0):
            newest = snapshot
    return newest["document"] if newest else None


def step_chord(home):
    document = recovery_document(home)
    return document["steps"][EDITED_STEP]["shape"].get("chord") if document else None


def rest_point(window):
    """Where the pointer rests when it is on nothing the checks look at:
    the middle of the status bar."""
    x, y, width, height = geometry(window)
    return x + width // 2, y + height - 12


def select_step(process, window, frames, tile):
    """Clicks the step's tile (its rectangles in the window and on the root)
    until it shows the step selected: a tile can still be disabled while
    the program starts, and a click on the selected step changes nothing."""
    rect, root = tile
    what = f"a click on step {EDITED_STEP + 1}'s tile selects the step"
    move(*rest_point(window))
    if not frames.wait(FRAMES_AFTER_INPUT, f"{what}: the pointer away"):
        return False
    unselected = crop(root)
    until = time.monotonic() + DEADLINE_S
    while time.monotonic() < until:
        if not click_widget(frames, window, rect, f"step {EDITED_STEP + 1}'s tile"):
            return False
        # Away from the tile its look is the selection's, not the hover's.
        move(*rest_point(window))
        start = frames.presented()
        while frames.presented(POLL_S) - start < VERDICT_FRAMES:
            if crop(root) != unselected:
                return True
            if process.poll() is not None:
                fail(f"{what}: the program ended first (status {process.returncode})")
                return False
    fail(f"{what}: not within {DEADLINE_S:.0f} s")
    return False


def backspace_taps(size, widgets):
    """Twenty Backspace taps shorter than a frame each count once."""
    process, window, frames = start_program("taps")
    if window is None:
        end(process)
        return
    home = os.path.join(work, "taps")
    x, y, _, _ = geometry(window)
    entry = around([widgets["chord-entry-input"]], 4, (x, y))
    rect = widgets[f"step-tile-{EDITED_STEP}"]
    tile = (rect, around([rect], 0, (x, y)))
    # Right of the row's last control the entry offers its commit button
    # once its text differs from the step's chord.
    bass = widgets["chord-entry-bass"]
    offer = (x + bass[0] + bass[2] + 6, y + bass[1], 60, bass[3])
    with open(project) as file:
        original = json.load(file)["steps"][EDITED_STEP]["shape"].get("chord")
    line = None
    try:
        if not select_step(process, window, frames, tile):
            return
        no_offer = crop(offer)
        if not (click_widget(frames, window, widgets["chord-entry-input"], "the chord entry")
                and hold_keys(frames, "ctrl+a", "selecting the entry's text")
                and xdotool("type", TYPED)
                and settle(f"the typed {TYPED!r} reaches the chord entry, which offers to apply "
                           "it", lambda: crop(offer) != no_offer, process, frames,
                           lambda: "no commit button beside the entry")
                and frames.wait(FRAMES_AFTER_INPUT, f"the frames after typing {TYPED}")):
            return
        before = crop(entry)
        save_png(before, f"chord-entry-before-{size}.png")
        for tap in range(1, TAPS + 1):
            if not (xdotool("key", "--delay", "0", "BackSpace")
                    and frames.wait(FRAMES_AT_LEAST, f"the frames after Backspace tap {tap}")):
                return
        if not frames.wait(FRAMES_AFTER_INPUT, "the frames after the taps"):
            return
        # Home scrolls the field back to the text's start, so the picture
        # shows what is left of it from its first character.
        if not hold_keys(frames, "Home", "the entry's start"):
            return
        if not frames.wait(FRAMES_AFTER_INPUT, "the frames after Home"):
            return
        save_png(crop(entry), f"chord-entry-after-{size}.png")

        # Return commits the entry's text when it is a chord: the step's tile
        # then names it in the frame that handles the key, and the recovery
        # snapshot has it once the change rested.
        shown = crop(tile[1])
        if not hold_keys(frames, "Return", "committing the entry"):
            return
        if not settle(f"Return commits the chord entry to step {EDITED_STEP + 1}",
                      lambda: crop(tile[1]) != shown, process, frames,
                      lambda: f"the step's tile still shows {original}: the entry's text was "
                              f"no chord, so not every tap applied ({TAPS - 1} of {TAPS} would "
                              f"leave {TYPED[:len(CHORD) + 1]!r})"):
            # The screen shows what the entry and the status line say of it.
            save_screen(f"chord-entry-taps-failed-{size}.png")
            held = step_chord(home)
            line = (f"{size}: the {TAPS} Backspace taps did not each apply once: Return "
                    f"committed nothing, " + ("no recovery snapshot was written" if held is None
                                              else f"the recovery snapshot holds step "
                                                   f"{EDITED_STEP + 1}'s chord {held!r}"))
            return
        if not wait_for(f"step {EDITED_STEP + 1}'s new chord in the recovery snapshot",
                        lambda: step_chord(home) not in (None, original), process):
            return
        chord = step_chord(home)
        if chord == CHORD:
            line = (f"{size}: {TAPS} of {TAPS} Backspace taps applied: step {EDITED_STEP + 1} "
                    f"is {chord}")
        else:
            applied = (f", {len(TYPED) - len(chord)} taps applied" if TYPED.startswith(chord)
                       else "")
            line = (f"{size}: the {TAPS} Backspace taps did not each apply once: after Return "
                    f"the recovery snapshot holds step {EDITED_STEP + 1}'s chord {chord!r}"
                    f"{applied}, not {CHORD!r}")
            fail(line)
    finally:
        if line:
            print(line)
            write_evidence(f"chord-entry-taps-{size}.txt", [line])
        end(process, frames)


manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                           stderr=open(os.path.join(work, "openbox.log"), "w"))
try:
    if not wait_for("the window manager runs", lambda: "window id" in root_property(
            "_NET_SUPPORTING_WM_CHECK") and workarea() is not None, manager):
        sys.exit(1)
    usable = workarea()
    size = f"{usable[2]}x{usable[3]}"

    buttons_and_close(usable, size)
    minimize_maximized()
    widgets = bench_widgets(*first_area(usable)[2:])
    if widgets is not None:
        title_double_click(usable, size, widgets)
        title_hand_gestures(usable, size, widgets)
        title_drag(usable, size, widgets)
        hover(size, widgets)
        backspace_taps(size, widgets)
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
