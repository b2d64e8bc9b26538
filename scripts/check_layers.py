#!/usr/bin/env python3
"""Prints every include that breaks the shape of the program's rooms; exits 1 if there is one.

The rooms from the bottom up: xlsx/ (the spreadsheet engine), core/, project/, runs/ (the run
routines), workbooks/, extras/, then shell/ and batch/ side by side (neither includes the other), and
main.cpp over both. A `gui/` folder belongs to the room it sits in. Besides pointing down, two rules
keep the lower rooms free of the window: nothing in xlsx/ or runs/ includes a Qt Widgets header, and
no program file (tests, benchmarks and fuzz targets aside) grows past 1,000 lines.
"""
import pathlib
import re
import sys

ORDER = ["xlsx", "core", "project", "runs", "workbooks", "extras", "shell", "batch", "main.cpp"]
LEVEL = {"xlsx": 0, "core": 1, "project": 2, "runs": 3, "workbooks": 4, "extras": 5,
         "shell": 6, "batch": 6, "main.cpp": 7}
NO_WIDGETS = {"xlsx", "runs"}
MAX_LINES = 1000
WIDGET_HEADER = re.compile(r'^\s*#\s*include\s+<(QtWidgets/|Q(Widget|Dialog|MainWindow|Application|'
                           r'MessageBox|FileDialog|Label|PushButton|LineEdit|ListWidget|'
                           r'PlainTextEdit|ProgressBar|StatusBar|ToolButton|TableWidget)\b)')


def room(path):
    for name in ORDER:
        if path == name or path.startswith(name + "/"):
            return name
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    found = []
    for file in sorted(root.rglob("*")):
        if file.suffix not in (".cpp", ".h") or not file.is_file():
            continue
        rel = file.relative_to(root).as_posix()
        source = room(rel)
        if source is None:
            continue
        lines = file.read_text(encoding="utf-8").splitlines()
        if len(lines) > MAX_LINES:
            found.append(f"{rel}: {len(lines)} lines, more than {MAX_LINES}: split it by what its parts do")
        for number, line in enumerate(lines, 1):
            if source in NO_WIDGETS and WIDGET_HEADER.match(line):
                found.append(f"{rel}:{number}: {source}/ includes a window header ({line.strip()})")
            m = include.match(line)
            target = room(m.group(1)) if m else None
            if target is None or target == source:
                continue
            if LEVEL[target] >= LEVEL[source]:
                found.append(f"{rel}:{number}: {source}/ includes {m.group(1)} from a room above or beside it")
    print("\n".join(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
