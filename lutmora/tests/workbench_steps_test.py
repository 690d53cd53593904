#!/usr/bin/env python3
"""What a user does in the real window, step by step.

Each run starts the program (viewbench --app, a real window) on a copy of the
G major fixture in a home of its own, plays its pointer and key steps in real
time and reads back the dump: the widgets of the last frame and every action
the frames queued. A pointer step first waits until its widget is drawn,
enabled and settled (windows slide in, and the workbench is disabled until
the preferences are loaded), however long a loaded machine takes, rather
than for a fixed time. The PNG of each run's last frame stays in OUT_DIR.

    workbench_steps_test.py VIEWBENCH FIXTURE OUT_DIR
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

viewbench, fixture, out = sys.argv[1:4]
os.makedirs(out, exist_ok=True)
home_root = tempfile.mkdtemp()
failures = []


class Run:
    def __init__(self, name, dump):
        self.name = name
        self.widgets = dump["widgets"]
        self.actions = dump.get("actions", [])

    def widget(self, widget_id):
        return next((w for w in self.widgets if w.get("id") == widget_id), None)

    def label(self, widget_id):
        found = self.widget(widget_id)
        return found.get("label") if found else None

    def labels(self):
        return [w.get("label") for w in self.widgets]

    def kinds(self):
        return [a["kind"] for a in self.actions]

    def of_kind(self, kind):
        return [a for a in self.actions if a["kind"] == kind]

    def expect(self, what, ok):
        if not ok:
            failures.append(f"{self.name}: expected {what}")


def run(name, steps, lang="C.UTF-8"):
    home = os.path.join(home_root, name)
    os.makedirs(home)
    project = os.path.join(home, "project.lutmora")
    shutil.copy(fixture, project)
    env = {k: v for k, v in os.environ.items() if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES")}
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), LANG=lang)
    dump = os.path.join(out, f"steps-{name}.json")
    command = [viewbench, "--app", "--window", "--size", "1400x900", "--project", project]
    for step in steps:
        kind, _, target = step.partition(":")
        if kind in POINTER_STEPS:
            command += ["--step", "await:" + target]
        command += ["--step", step]
    command += ["--dump", dump, "--screenshot", os.path.join(out, f"steps-{name}.png")]
    done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True)
    if done.returncode != 0:
        failures.append(f"{name}: viewbench exited {done.returncode}: {done.stderr.strip()}")
        return None
    return Run(name, json.load(open(dump)))


# The steps that act on a widget, each preceded by an await of it.
POINTER_STEPS = ("click", "rclick", "press", "hover")

# Typing a chord into the entry renames the selected step: the fixture's tie
# into step 2 refuses it and the status line says why. Typed into a new
# chord, it becomes the draft; the palette picks the key's second degree.
r = run("chord-entry", ["click:chord-entry-input", "key:ctrl+a", "type:Am7", "key:enter",
                        "frames:2"])
if r:
    r.expect("SetStepChordSymbol Am7",
             [a.get("chord") for a in r.of_kind("SetStepChordSymbol")] == ["Am7"])
    r.expect("the refusal in the status line", "Tie" in (r.label("status-text") or ""))
r = run("new-chord", ["click:chord-entry-new", "click:chord-entry-input", "key:ctrl+a",
                      "type:Am7", "key:enter", "frames:2"])
if r:
    r.expect("StartNewChord then SetChordSymbol Am7",
             r.kinds()[:1] == ["StartNewChord"]
             and [a.get("chord") for a in r.of_kind("SetChordSymbol")] == ["Am7"])
    r.expect("the root reads A", r.label("chord-entry-root") == "A")
    r.expect("the colour reads m7", r.label("chord-entry-color") == "m7")
r = run("palette", ["click:key-palette-1", "frames:2"])
if r:
    r.expect("SetChordSymbol Am", [a.get("chord") for a in r.of_kind("SetChordSymbol")] == ["Am"])

# A voicing card chooses its shape; the transport plays and lists its targets.
r = run("transport", ["click:voicing-card-1", "click:transport-play-stop",
                      "click:transport-target", "await:@Step 2 · Em"])
if r:
    r.expect("one ChooseCandidate", len(r.of_kind("ChooseCandidate")) == 1)
    r.expect("one Play", len(r.of_kind("Play")) == 1)
    r.expect("the target list shows Step 2 · Em", "Step 2 · Em" in r.labels())

# The File menu's Save As; closing with changes asks first, Escape leaves the
# question up and Discard answers it.
r = run("save-as", ["click:@File", "click:@Save As…", "frames:2"])
if r:
    r.expect("one SaveAs", r.kinds().count("SaveAs") == 1)
r = run("unsaved", ["click:@String 6, fret 3, G", "key:ctrl+w", "await:unsaved-project-discard",
                    "key:escape", "frames:2", "await:unsaved-project-discard"])
if r:
    r.expect("a SetFret", len(r.of_kind("SetFret")) == 1)
    r.expect("the unsaved-project question stays up after Escape",
             r.widget("unsaved-project-discard") is not None)
r = run("discard", ["click:@String 6, fret 3, G", "key:ctrl+w", "click:unsaved-project-discard",
                    "frames:2"])
if r:
    r.expect("one DiscardChanges", r.kinds().count("DiscardChanges") == 1)
r = run("menus-zh", ["await:@帮助"], lang="zh_CN.UTF-8")
if r:
    for title in ("文件", "编辑", "视图", "帮助"):
        r.expect(f"the menu title {title}", title in r.labels())

# Keep shape pins the draft; the intent editor opens, holds string 6 open
# and applies, and closes.
r = run("keep-shape", ["click:@Keep shape", "frames:2"])
if r:
    r.expect("one SetDraftIntent", len(r.of_kind("SetDraftIntent")) == 1)
r = run("intent-editor", ["click:@Voicing intent", "click:fixed-0", "click:@Open",
                          "click:@Apply intent", "gone:intent-apply"])
if r:
    r.expect("one ApplyIntentEditor", r.kinds().count("ApplyIntentEditor") == 1)
    r.expect("the editor is closed", r.widget("intent-apply") is None)

# Move shape or transpose: the whole project a semitone up; the personal
# shapes window recalls the second shape with its own sound.
r = run("transpose", ["key:ctrl+t", "click:@Transpose whole project",
                      "click:@Apply transformation", "gone:transform-apply", "frames:2"])
if r:
    r.expect("one ApplyTransformation", r.kinds().count("ApplyTransformation") == 1)
    r.expect("the key reads G#", r.label("tonic") == "G#")
    r.expect("the window is closed", r.widget("transform-apply") is None)
r = run("personal-shapes", ["click:@Personal shapes", "click:use-original-sound-2", "frames:2"])
if r:
    uses = r.of_kind("UsePersonalShape")
    r.expect("UsePersonalShape of shape 2 with its sound",
             [(u.get("shape_id"), u.get("restore_instrument")) for u in uses] == [(2, True)])

# Settings: three cards, a tone preset is a draft until applied, Escape
# closes; the export dialog's Browse starts an export without a destination.
r = run("settings", ["key:ctrl+comma", "click:settings-tone", "click:@Warm", "frames:2",
                     "await:settings-tone"])
if r:
    r.expect("the settings window", r.widget("lutmora-settings") is not None)
    r.expect("its three cards", all(r.widget(f"settings-card-{card}") is not None
                                     for card in ("preferences", "audition", "output")))
    r.expect("the tone reads Warm", r.label("settings-tone") == "Warm")
    r.expect("no action from the draft", r.actions == [])
r = run("settings-closed", ["key:ctrl+comma", "await:lutmora-settings", "key:escape",
                            "gone:lutmora-settings"])
if r:
    r.expect("Escape closes the settings", r.widget("lutmora-settings") is None)
r = run("export", ["key:ctrl+e", "click:export-action-browse", "frames:2"])
if r:
    r.expect("the export dialog", r.widget("practice-export") is not None)
    starts = r.of_kind("StartExport")
    r.expect("one StartExport without a destination",
             len(starts) == 1 and starts[0].get("destination") is None)

# Harmony explorer opens Harmony in context on one page of targets; with the
# window open, Compare fingerings… below it still opens the comparison.
r = run("harmony", ["click:@Harmony explorer", "await:target-card-0",
                    "click:@Compare fingerings…", "await:@Use suggested fingerings"])
if r:
    ids = [w.get("id") or "" for w in r.widgets]
    cards = [i for i in ids if re.fullmatch(r"target-card-\d+", i)]
    r.expect("the Harmony in context window", r.widget("contextual-harmony") is not None)
    r.expect(f"1 to 16 target cards, not {len(cards)}", 1 <= len(cards) <= 16)
    r.expect("the pager's label",
             any(re.fullmatch(r"\d+ harmonic targets · page 1 of \d+", l or "")
                 for l in r.labels()))
    r.expect("the comparison window", r.widget("phrase-comparison") is not None)
    r.expect("how many of the 4 shapes change",
             any("of 4 shapes change" in (l or "") for l in r.labels()))

shutil.rmtree(home_root, ignore_errors=True)
for failure in failures:
    print("workbench steps: " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
