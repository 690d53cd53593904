#!/usr/bin/env bash
# Checks that the component picture in docs/ARCHITECTURE.md is the one the
# build states: for every component, the components its library targets link
# (lutmora_add_component's DEPS and every target_link_libraries line of a
# non-test target in the component's CMakeLists.txt) are exactly the ones the
# picture lists after its arrow, every component of LUTMORA_ALL_COMPONENTS
# that exists appears once, and each line's floor is one above the highest
# floor it links (1 for a component that links none). Test executables, test
# support libraries and fuzz targets are left out: they are not part of the
# house. It also checks that every component links each component whose
# headers its include/ and src/ include (<x_core/...> is x-core's), so that
# the links, and with them the picture, say what the code uses. Inside the
# components listed in `layered`, the subsystems (the first folder under the
# component's own header and source roots, a header and its source being one
# subsystem) include one another without a circle, so each can be read from
# the ground up. Prints every difference and exits non-zero when there is one.
# With --print it prints the picture the build states instead, highest floor
# first, to paste into the map.
set -euo pipefail
cd "$(dirname "$0")/.."

exec python3 - "$@" <<'PYTHON'
import os
import pathlib
import re
import sys

root = pathlib.Path(".")
marker = "<!-- component links: checked by scripts/check-architecture.sh -->"


def strip_comments(text):
    return re.sub(r"#[^\n]*", "", text)


top = strip_comments((root / "CMakeLists.txt").read_text())
listed = re.search(r"set\(LUTMORA_ALL_COMPONENTS([^)]*)\)", top)
if not listed:
    sys.exit("check-architecture: no LUTMORA_ALL_COMPONENTS in CMakeLists.txt")
components = [c for c in listed.group(1).split() if (root / c / "CMakeLists.txt").exists()]

# Which component defines each target, and what each non-test target links.
owner = {}
links = {}
call = re.compile(
    r"\b(lutmora_add_component|add_library|add_executable|target_link_libraries)\s*\(([^)]*)\)")
for component in components:
    text = strip_comments((root / component / "CMakeLists.txt").read_text())
    for name, args in ((m.group(1), m.group(2).split()) for m in call.finditer(text)):
        if not args or "ALIAS" in args:
            continue
        target = args[0]
        if name != "target_link_libraries":
            owner[target] = component
        if "test" in target:
            continue
        if name == "lutmora_add_component":
            deps = args[args.index("DEPS") + 1:] if "DEPS" in args else []
        elif name == "target_link_libraries":
            deps = [a for a in args[1:] if a not in ("PUBLIC", "PRIVATE", "INTERFACE")]
        else:
            continue
        links.setdefault(component, set()).update(d.removeprefix("lutmora::") for d in deps)

built = {}
for component in components:
    found = set()
    for dep in links.get(component, set()):
        other = owner.get(dep)
        if other is not None and other != component:
            found.add(other)
    built[component] = found



def floor_of(component, seen=()):
    if component in seen:
        sys.exit(f"check-architecture: the links run in a circle through {component}")
    below = [floor_of(d, seen + (component,)) for d in built.get(component, ())]
    return 1 + max(below, default=0)


if sys.argv[1:] == ["--print"]:
    order = sorted(components, key=lambda c: (-floor_of(c), components.index(c)))
    width = max(len(c) for c in components)
    for component in order:
        linked = sorted(built[component], key=lambda c: (-floor_of(c), components.index(c)))
        print(f"floor {floor_of(component)}  {component:<{width}}  ->  {' '.join(linked) or '-'}")
    sys.exit(0)

# What each component's own code includes of other components.
problems = []
snake = {c.replace("-", "_"): c for c in components}
include_form = re.compile(r"^\s*#\s*include\s*<([a-z_]+)/", re.M)
for component in components:
    for folder in ("include", "src"):
        for path in sorted((root / component / folder).rglob("*")):
            if path.suffix not in (".hpp", ".cpp", ".h"):
                continue
            for name in include_form.findall(path.read_text(errors="replace")):
                other = snake.get(name)
                if other and other != component and other not in built[component]:
                    problems.append(f"{path} includes {other}'s headers, which {component} does not link")

# Inside a layered component, no circle of includes between its subsystems.
# A component's folder tree: include/<component>/ and src/, less the one
# folder that holds everything (synth/ in synth-core).
layered = {"synth-core": ("synth",), "fx-core": (), "dsp-core": (), "fret-core": (),
           "lutmora-engine": (), "midi-core": (), "pcm-core": ()}


def subsystem_of(component, strip, path):
    parts = path.relative_to(root / component).parts
    if parts[0] == "include" and len(parts) > 2:
        parts = parts[2:]
    elif parts[0] == "src":
        parts = parts[1:]
    else:
        return None
    for folder in strip:
        if parts and parts[0] == folder:
            parts = parts[1:]
    return parts[0] if len(parts) > 1 else None


quoted_or_angled = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
for component, strip in layered.items():
    if component not in components:
        continue
    base = root / component
    uses = {}
    for folder in ("include", "src"):
        for path in sorted((base / folder).rglob("*")):
            if path.suffix not in (".hpp", ".cpp", ".h"):
                continue
            here = subsystem_of(component, strip, path)
            if here is None:
                continue
            for written in quoted_or_angled.findall(path.read_text(errors="replace")):
                for candidate in (path.parent / written, base / "include" / written,
                                  base / "src" / written):
                    if candidate.exists():
                        there = subsystem_of(component, strip,
                                             pathlib.Path(os.path.normpath(candidate)))
                        if there is not None and there != here:
                            uses.setdefault(here, {}).setdefault(there, str(path))
                        break
    state = {}

    def visit(name, trail):
        state[name] = "open"
        for other in sorted(uses.get(name, {})):
            if state.get(other) == "open":
                loop = trail[trail.index(other):] + [other]
                steps = " -> ".join(loop)
                problems.append(f"{component}'s subsystems include one another in a circle: "
                                f"{steps} ({uses[name][other]} includes {other})")
            elif other not in state:
                visit(other, trail + [other])
        state[name] = "done"

    for name in sorted(uses):
        if name not in state:
            visit(name, [name])

# The picture: the fenced block after the marker, one line per component:
#   floor N  component  ->  linked components (or "-" for none)
doc = (root / "docs" / "ARCHITECTURE.md").read_text()
if marker not in doc:
    sys.exit(f"check-architecture: docs/ARCHITECTURE.md has no line '{marker}'")
after = doc.split(marker, 1)[1]
block = re.search(r"```[^\n]*\n(.*?)```", after, re.S)
if not block:
    sys.exit("check-architecture: no fenced block after the component links marker")
line_form = re.compile(r"^floor\s+(\d+)\s+(\S+)\s+->\s*(.*)$")
drawn = {}
floors = {}
for line in block.group(1).splitlines():
    if not line.strip():
        continue
    m = line_form.match(line.strip())
    if not m:
        problems.append(f"a picture line is not 'floor N  component  ->  links': {line!r}")
        continue
    floor, component, rest = int(m.group(1)), m.group(2), m.group(3).split()
    if component in drawn:
        problems.append(f"{component} is drawn twice")
    drawn[component] = set() if rest == ["-"] else set(rest)
    floors[component] = floor

for component in components:
    if component not in drawn:
        problems.append(f"{component} is built but not drawn")
        continue
    missing = built[component] - drawn[component]
    extra = drawn[component] - built[component]
    if missing:
        problems.append(f"{component} links {' '.join(sorted(missing))}, which the picture leaves out")
    if extra:
        problems.append(f"the picture has {component} link {' '.join(sorted(extra))}, which it does not")
for component in drawn:
    if component not in built:
        problems.append(f"{component} is drawn but is no component of the build")

for component in components:
    if component in floors and floors[component] != floor_of(component):
        problems.append(f"{component} is drawn on floor {floors[component]}, "
                        f"its links put it on floor {floor_of(component)}")

for problem in dict.fromkeys(problems):
    print(f"check-architecture: {problem}")
if problems:
    sys.exit(1)
print(f"check-architecture: the picture matches the links of {len(components)} components")
PYTHON
