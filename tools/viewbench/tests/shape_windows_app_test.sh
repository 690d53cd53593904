#!/usr/bin/env bash
# The Move shape or transpose window and the Personal shapes window in the
# program itself (viewbench --app, headless, 1400 x 900) on the G major
# fixture. Ctrl+T opens the transformation window (OpenTransformations);
# "Transpose whole project" by the starting amount of 1 and "Apply
# transformation" execute one ApplyTransformation, after which the key's
# tonic reads G#. "Personal
# shapes" opens its window, and the last row's "Use original sound" executes
# UsePersonalShape for that row's id 2 with the instrument restored.
#
#   shape_windows_app_test.sh VIEWBENCH FIXTURE OUT_DIR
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
    XDG_CONFIG_HOME="$home/$name/config" XDG_DATA_HOME="$home/$name/data" LANG=en_US.UTF-8 \
    "$viewbench" --app --size 1400x900 --project "$home/$name/project.lutmora" \
    --step wait:1 "$@" --dump "$out/shape-windows-$name.json" >/dev/null
}

run transpose --step key:ctrl+t --step frames:2 --step "click:@Transpose whole project" \
  --step "click:@Apply transformation" --step wait:2
run recall --step "click:@Personal shapes" --step frames:2 --step "click:@Use original sound" --step frames:2

/usr/bin/python3 - "$out/shape-windows-transpose.json" "$out/shape-windows-recall.json" <<'PY'
import json, sys

transpose = json.load(open(sys.argv[1]))
recall = json.load(open(sys.argv[2]))
failures = []

def expect(what, ok):
    if not ok:
        failures.append(what)

def widget(dump, id):
    return next((w for w in dump["widgets"] if w["id"] == id), None)

expect("Ctrl+T's OpenTransformations, then one ApplyTransformation, got %s"
       % transpose["actions"],
       [a["kind"] for a in transpose["actions"]] == ["OpenTransformations", "ApplyTransformation"])
tonic = widget(transpose, "tonic")
expect("the tonic reads G#, got %s" % tonic,
       tonic is not None and "G#" in (tonic.get("value"), tonic["label"]))
expect("the transformation window closed after applying",
       widget(transpose, "transform-apply") is None)

used = [a for a in recall["actions"] if a["kind"] == "UsePersonalShape"]
expect("one UsePersonalShape(2, true), got %s" % recall["actions"],
       used == [{"kind": "UsePersonalShape", "shape_id": 2, "restore_instrument": True}])
for failure in failures:
    print("shape windows: expected " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
