#!/usr/bin/env python3
"""The portable tree (build/bin) holds the program and its files: the only program in it is gatherly.

    check_portable_tree.py BIN_DIR
Names every other executable file found below BIN_DIR and fails when there is one."""
import os
import sys


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: check_portable_tree.py BIN_DIR", file=sys.stderr)
        return 2
    root = sys.argv[1]
    if not os.path.isfile(os.path.join(root, "gatherly")):
        print(f"{root}/gatherly is missing", file=sys.stderr)
        return 1
    strays = []
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if path == os.path.join(root, "gatherly") or os.path.islink(path):
                continue
            if os.access(path, os.X_OK):
                strays.append(os.path.relpath(path, root))
    for stray in sorted(strays):
        print(f"not part of the program: {stray}", file=sys.stderr)
    return 1 if strays else 0


if __name__ == "__main__":
    sys.exit(main())
