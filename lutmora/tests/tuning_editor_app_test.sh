#!/usr/bin/env bash
# The custom tuning editor in the real program: on the G major fixture,
# once the status line reads Ready, the tuning list's "Custom tuning…" opens
# it, "E Standard" then "Apply tuning" queue one ApplyTuningEditor of the six
# standard pitches, and the tuning drop-down comes to read "Custom tuning"
# with the editor closed. Each step waits for the widget it acts on to be
# drawn and at rest. The PNGs of the open editor and of the result stay in
# OUT_DIR for a look.
#
#   tuning_editor_app_test.sh VIEWBENCH FIXTURE OUT_DIR
set -euo pipefail

viewbench="$1"
fixture="$2"
out="$3"
mkdir -p "$out"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

run() {
  local name="$1"
  shift
  mkdir -p "$home/$name"
  cp "$fixture" "$home/$name/project.lutmora"
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES HOME="$home/$name" \
    XDG_CONFIG_HOME="$home/$name/config" XDG_DATA_HOME="$home/$name/data" LANG=C.UTF-8 \
    "$viewbench" --app --window --size 1400x900 --project "$home/$name/project.lutmora" \
    --step until:status-text=Ready --step await:tuning --step click:tuning \
    --step "await:@Custom tuning…" --step "click:@Custom tuning…" --step await:tuning-apply \
    "$@" --dump "$out/$name.json" --screenshot "$out/$name.png" >/dev/null
}

run tuning-editor-open
run tuning-editor-applied --step "click:@E Standard" --step "click:@Apply tuning" \
  --step "until:tuning=Custom tuning" --step gone:tuning-apply

/usr/bin/python3 - "$out/tuning-editor-open.json" "$out/tuning-editor-applied.json" <<'PY'
import json, sys

def labels(path):
    return {w["id"]: w.get("label") for w in json.load(open(path))["widgets"] if w.get("id")}

opened = labels(sys.argv[1])
applied = labels(sys.argv[2])
failures = []
applies = [a for a in json.load(open(sys.argv[2]))["actions"]
           if a.get("kind") == "ApplyTuningEditor"]
if [a.get("pitches") for a in applies] != [[40, 45, 50, 55, 59, 64]]:
    failures.append("one ApplyTuningEditor of 40 45 50 55 59 64, not %r" % applies)
if opened.get("tuning-apply") != "Apply tuning":
    failures.append("the editor is open with its Apply tuning button")
if opened.get("tuning") != "E Standard":
    failures.append("the fixture starts in E Standard")
if applied.get("tuning") != "Custom tuning":
    failures.append("after the apply the tuning drop-down reads Custom tuning, not %r"
                    % applied.get("tuning"))
if "tuning-apply" in applied:
    failures.append("the applied editor is closed")
for failure in failures:
    print("tuning editor: expected " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
