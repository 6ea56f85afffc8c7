#!/usr/bin/env python3
"""Checks that no module folder includes a folder above it.

The folders stand in this order, lowest first; a source may include its own folder and the
folders before it, and nothing after it. Prints every offending #include line and exits 1 when
there is one. Usage: tools/layers.py [repository root]
"""
import os
import re
import sys

ORDER = ["core", "x86", "expr", "settings", "engine", "image", "plugins", "ui", "views", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    rank = {name: i for i, name in enumerate(ORDER)}
    bad = 0
    for folder in ORDER:
        top = os.path.join(root, folder)
        for here, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".c")):
                    continue
                path = os.path.join(here, name)
                with open(path, errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and rank.get(m.group(1), -1) > rank[folder]:
                            print(f"{os.path.relpath(path, root)}:{number}: {folder}/ includes "
                                  f"{m.group(1)}/, which stands above it")
                            bad += 1
    if bad:
        print(f"{bad} include(s) against the folder order {' < '.join(ORDER)}")
        return 1
    print(f"folder order holds: {' < '.join(ORDER)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
