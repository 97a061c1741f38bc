#!/usr/bin/env python3
"""core/ and exchange/ are the ground the command, stream, mapping and SDK layers
build on: a file of theirs includes only core/, exchange/, platform/ and the C API.
Usage: check_ground_includes.py <optrinet source folder>"""
import os
import re
import sys

GROUND = ("core", "exchange")
ALLOWED = ("core/", "exchange/", "platform/")
ALLOWED_FILES = ("OptrinetAPI.h", "OptrinetOrdinals.h")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# Angle includes of system headers are fine; one naming a layer of ours is not.
LAYERS = re.compile(r"^(\.\./)*(commands|streams|mappings|sdk|api)/")


def offending(path):
    out = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(2)
            if m.group(1) == '"':
                if target.startswith(ALLOWED) or target in ALLOWED_FILES:
                    continue
                out.append((number, target))
            elif LAYERS.match(target):
                out.append((number, target))
    return out


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    root = sys.argv[1]
    bad = []
    seen = 0
    for ground in GROUND:
        for folder, _, names in os.walk(os.path.join(root, ground)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                seen += 1
                path = os.path.join(folder, name)
                for number, target in offending(path):
                    bad.append("%s:%d: includes %s" % (os.path.relpath(path, root), number, target))
    if seen == 0:
        print("no sources under %s" % root)
        return 1
    for line in bad:
        print(line)
    if bad:
        print("%d includes reach above the ground" % len(bad))
        return 1
    print("%d files, every include within the ground" % seen)
    return 0


if __name__ == "__main__":
    sys.exit(main())
