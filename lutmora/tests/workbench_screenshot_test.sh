#!/usr/bin/env bash
# The workbench in a real window: the program's own start and frames
# (viewbench --app) on the G major fixture at 1400 x 900, read back once its
# status line reads Ready (the preferences applied, the first search done: a
# loaded machine only takes longer to get there). The title bar spans y
# 0-44, the status bar the last 29 pixels, the progression panel is at
# least 182 high and holds the transport above the status bar, the musical
# context and chord entry panels are there, and the title bar's and the
# status bar's pixels are the application palette's background (14, 15, 18)
# and surface (21, 22, 26).
# In English it also shows the chord entry, the key's seven palette chords
# (G to F#dim), the transport's Play and the four menu titles, and the
# board's head column is its dark wood (28, 20, 16) 50 pixels in, at mid
# height (the board takes the central area's room: 239 to 447 at this
# size). Runs in English, under a Simplified Chinese locale, and in the
# light theme chosen in Settings; the PNGs stay in OUT_DIR for a look.
#
#   workbench_screenshot_test.sh VIEWBENCH FIXTURE OUT_DIR
set -euo pipefail

viewbench="$1"
fixture="$2"
out="$3"
mkdir -p "$out"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

# Runs the workbench as NAME under LANG until the status line reads READY,
# then the steps that follow.
run() {
  local name="$1" lang="$2" ready="$3"
  shift 3
  mkdir -p "$home/$name"
  cp "$fixture" "$home/$name/project.lutmora"
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES HOME="$home/$name" \
    XDG_CONFIG_HOME="$home/$name/config" XDG_DATA_HOME="$home/$name/data" LANG="$lang" \
    "$viewbench" --app --window --size 1400x900 --project "$home/$name/project.lutmora" \
    --step "until:status-text=$ready" "$@" --dump "$out/workbench-$name.json" \
    --screenshot "$out/workbench-$name.png" \
    --probe 300,20 --probe 300,890 --probe 72,343 >"$out/workbench-$name.probes"
  /usr/bin/python3 - "$out/workbench-$name.json" "$out/workbench-$name.probes" "$name" <<'PY'
import json, sys

dump = json.load(open(sys.argv[1]))
name = sys.argv[3]
widgets = {}
labels = {}
for widget in dump["widgets"]:
    widgets[widget["id"]] = widget["rect"]
    labels[widget["id"]] = widget.get("label")
failures = []

def expect(what, ok):
    if not ok:
        failures.append(what)

title = widgets.get("velmor-window-titlebar")
status = widgets.get("lutmora-statusbar")
progression = widgets.get("progression")
expect("the title bar spans y 0-44", title and title["y"] == 0 and title["h"] == 44)
expect("the status bar is the last 29 pixels",
       status and status["h"] == 29 and status["y"] + status["h"] == 900)
play = widgets.get("transport-play-stop")
expect("the progression panel is at least 182 high", progression and progression["h"] >= 182)
expect("the transport inside the progression, above the status bar",
       progression and play and status and play["y"] + play["h"] <= progression["y"] + progression["h"]
       and play["y"] + play["h"] <= status["y"])
expect("the musical context panel is there", "musical-context" in widgets)
expect("the chord entry panel is there", "chord-entry" in widgets)
probes = open(sys.argv[2]).read().split("\n")
board = widgets.get("fretboard")
expect("the board at x 22, y 239-447, so that x 72, y 343 is in its head column",
       board and board["x"] + 50 == 72 and board["y"] + board["h"] // 2 == 343)
if name == "light":
    expect("the light title bar (250, 249, 246)", "probe 300 20 250 249 246 255" in probes)
else:
    expect("the title bar is the background (14, 15, 18)", "probe 300 20 14 15 18 255" in probes)
    expect("the status bar is the surface (21, 22, 26)", "probe 300 890 21 22 26 255" in probes)
    expect("the board's head column is dark wood (28, 20, 16)", "probe 72 343 28 20 16 255" in probes)
if name == "dark":
    expect("the chord entry field", "chord-entry-input" in widgets)
    palette = [labels.get(f"key-palette-{i}") or "" for i in range(7)]
    expect("the palette G, Am, Bm, C, D, Em, F#dim, not %r" % palette,
           [label.split()[-1] if label else "" for label in palette]
           == ["G", "Am", "Bm", "C", "D", "Em", "F#dim"])
    expect("the transport's Play", labels.get("transport-play-stop") == "Play")
    menus = [labels.get(f"main-menu-{m}") for m in ("file", "edit", "view", "help")]
    expect("the menu titles File, Edit, View, Help, not %r" % menus,
           menus == ["File", "Edit", "View", "Help"])
for failure in failures:
    print("workbench screenshot: expected " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
}

run dark en_US.UTF-8 Ready
run zh zh_CN.UTF-8 就绪
run light en_US.UTF-8 Ready --step key:ctrl+comma --step await:settings-theme-light \
  --step click:settings-theme-light --step key:escape --step gone:lutmora-settings
