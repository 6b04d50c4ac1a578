#!/usr/bin/env python3
"""The includes run one way: the core under the windows, the shell on top.

- No file outside src/app/ includes a header of src/app/ (the command groups reach
  the main window through ui/MainShell.h).
- A core source (listed into mirelo_core by its folder's CMakeLists.txt), and the
  header of the same name, includes no header of a window source (listed into
  mirelo_gui) and nothing of src/ui/.
Prints each breach as FILE:LINE and exits 1 when there is one.
"""
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve() / "src"
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
listing = re.compile(r"target_sources\((mirelo_core|mirelo_gui)\s+PRIVATE(.*?)\)", re.S)

core, gui = set(), set()
for cmake in src.glob("*/CMakeLists.txt"):
    folder = cmake.parent.relative_to(src)
    for target, body in listing.findall(cmake.read_text()):
        for name in body.split():
            if name.endswith(".cpp"):
                (core if target == "mirelo_core" else gui).add(str(folder / name))

gui_headers = {g[:-4] + ".h" for g in gui}
breaches = []


def includes(path):
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        m = include.match(line)
        if m:
            yield number, m.group(1)


for path in sorted(src.rglob("*")):
    if path.suffix not in (".cpp", ".h"):
        continue
    rel = str(path.relative_to(src))
    in_app = rel.startswith("app/")
    stem = rel[:-4] if rel.endswith(".cpp") else rel[:-2]
    is_core = stem + ".cpp" in core or (rel.endswith(".h") and stem + ".cpp" in core)
    for number, target in includes(path):
        if target.startswith("app/") and not in_app:
            breaches.append(f"src/{rel}:{number}: includes {target} from outside src/app/")
        if is_core and (target.startswith("ui/") or target in gui_headers):
            breaches.append(f"src/{rel}:{number}: core file includes the window header {target}")

for b in breaches:
    print(b)
print(f"{len(core)} core and {len(gui)} window sources checked; {len(breaches)} breaches")
sys.exit(1 if breaches else 0)
