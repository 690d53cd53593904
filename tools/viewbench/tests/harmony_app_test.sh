#!/usr/bin/env bash
# The Harmony in context window and the fingering comparison reached the way
# a user reaches them: viewbench --app on the G major fixture, a click on
# "Harmony explorer" in the voicing intent row, then (in a second run) on
# "Compare fingerings…" in the progression panel, each followed by ten
# seconds for the workers to answer. The target list then holds at most one
# page (16 cards) under the pager's label; the comparison window says how
# many of the fixture's four shapes change. The dumps stay in OUT_DIR.
#
#   harmony_app_test.sh VIEWBENCH FIXTURE OUT_DIR
set -euo pipefail

viewbench="$1"
fixture="$2"
out="$3"
mkdir -p "$out"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

run() {
  local name="$1" label="$2"
  mkdir -p "$home/$name"
  cp "$fixture" "$home/$name/project.lutmora"
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES HOME="$home/$name" \
    XDG_CONFIG_HOME="$home/$name/config" XDG_DATA_HOME="$home/$name/data" LANG=en_US.UTF-8 \
    "$viewbench" --app --size 1400x900 --project "$home/$name/project.lutmora" \
    --step wait:3 --step "click:@$label" --step wait:10 --dump "$out/$name.json"
}

run harmony-explorer "Harmony explorer"
run compare-fingerings "Compare fingerings…"

/usr/bin/python3 - "$out/harmony-explorer.json" "$out/compare-fingerings.json" <<'PY'
import json, re, sys

failures = []

def expect(what, ok):
    if not ok:
        failures.append(what)

def widgets(path):
    return json.load(open(path))["widgets"]

harmony = widgets(sys.argv[1])
ids = [w.get("id") or "" for w in harmony]
labels = [w.get("label") or "" for w in harmony]
cards = [i for i in ids if re.fullmatch(r"target-card-\d+", i)]
expect("the Harmony in context window is open", "contextual-harmony" in ids)
expect("the target list is there", "contextual-target-list" in ids)
expect("between 1 and 16 target cards, not %d" % len(cards), 1 <= len(cards) <= 16)
pager = [l for l in labels if re.fullmatch(r"\d+ harmonic targets · page \d+ of \d+", l)]
expect("the pager's label", len(pager) == 1)

comparison = widgets(sys.argv[2])
ids = [w.get("id") or "" for w in comparison]
labels = [w.get("label") or "" for w in comparison]
expect("the comparison window is open", "phrase-comparison" in ids)
expect("the step list is there", "phrase-details" in ids)
changed = [l for l in labels if re.fullmatch(r"\d of 4 shapes change · (one pass|includes the return to step 1)", l)]
expect("the line of how many of the 4 shapes change", len(changed) == 1)

for failure in failures:
    print("harmony app: expected " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
