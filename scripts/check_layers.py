#!/usr/bin/env python3
"""Prints every include that points up the program's rooms; exits 1 if there is one.

The rooms from the bottom up: engine/xlsx/, core/, project/, engine/ (the run routines), workbooks/,
extras/, then shell/ and batch/ side by side (neither includes the other), and main.cpp over both.
A `gui/` folder belongs to the room it sits in.
"""
import pathlib
import re
import sys

ORDER = ["engine/xlsx", "core", "project", "engine", "workbooks", "extras", "shell", "batch", "main.cpp"]
LEVEL = {"engine/xlsx": 0, "core": 1, "project": 2, "engine": 3, "workbooks": 4, "extras": 5,
         "shell": 6, "batch": 6, "main.cpp": 7}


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
        for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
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
