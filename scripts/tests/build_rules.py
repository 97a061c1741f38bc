#!/usr/bin/env python3
"""The tree's build keeps its rules. Reads the target table the configure step writes
(velmoran_write_target_table) and fails when:
  - a target needs a target of a component added after its own (links it, takes its
    objects, depends on it or needs its file to link): the components are added bottom
    first, in the order given;
  - a target compiles a file of another folder than its own (the build's helpers in
    cmake/ and generated files aside): it links the owning library instead;
  - a library hands its users more than one include folder of the tree, the top of the
    tree, or a folder outside its own;
  - a target reads an include folder of the tree outside its own other than the top,
    from which every header of another folder is named.

Usage: build_rules.py <target table> <tree> <component>... [--expect-fail] [--generated <dir>]
  --generated: the build folder, whose files the build makes (it may lie inside the tree);
  --expect-fail: succeed only if every rule above is broken at least once (the check
  of the check, on a made table).
"""
import os
import re
import sys

FIELDS = ("sources", "links", "interface_links", "added", "link_depends", "includes",
          "interface_includes")
WRAPPED = re.compile(r"^\$<(?:LINK_ONLY|LINK_LIBRARY:[^,>]+|TARGET_OBJECTS|TARGET_FILE|TARGET_LINKER_FILE),([^>]+)>$|"
                     r"^\$<(?:LINK_ONLY|TARGET_OBJECTS|TARGET_FILE|TARGET_LINKER_FILE):([^>]+)>$")


def cmake_list(text):
    """A CMake list, with ';' inside $<...> kept in its item."""
    items, depth, cur = [], 0, ""
    for i, ch in enumerate(text):
        if text.startswith("$<", i):
            depth += 1
        elif ch == ">" and depth:
            depth -= 1
        if ch == ";" and depth == 0:
            items.append(cur)
            cur = ""
        else:
            cur += ch
    items.append(cur)
    return [i for i in items if i]


def read_table(path):
    targets = {}
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 3 + len(FIELDS):
                continue
            name, kind, folder = parts[:3]
            entry = {"type": kind, "folder": os.path.normpath(folder)}
            for field, value in zip(FIELDS, parts[3:]):
                entry[field] = cmake_list(value)
            targets[name] = entry
    return targets


def named_target(item):
    m = WRAPPED.match(item)
    if m:
        return m.group(1) or m.group(2)
    return None if item.startswith(("$<", "::@", "-")) else item


def inside(path, folder):
    return path == folder or path.startswith(folder + os.sep)


def check(targets, tree, order, generated=None):
    tree = os.path.normpath(tree)
    helpers = os.path.join(tree, "cmake")
    generated = os.path.normpath(generated) if generated else None
    rank = {name: i for i, name in enumerate(order)}
    found = {"order": [], "sources": [], "interface": [], "includes": []}

    def shown(folder):
        return "the top of the tree" if folder == tree else os.path.relpath(folder, tree)

    def component(folder):
        rel = os.path.relpath(folder, tree)
        return rel.split(os.sep)[0] if not rel.startswith("..") else None

    for t in targets.values():   # a made table may name folders from the top of the tree
        t["folder"] = os.path.normpath(os.path.join(tree, t["folder"]))
    for name, t in sorted(targets.items()):
        own = component(t["folder"])
        needs = set()
        for field in ("links", "interface_links", "added", "link_depends"):
            for item in t[field]:
                other = named_target(item)
                if other in targets:
                    needs.add(other)
        for item in t["sources"]:
            if item.startswith("$<TARGET_OBJECTS:"):
                needs.add(named_target(item))
        for other in sorted(needs):
            theirs = component(targets[other]["folder"])
            if own in rank and theirs in rank and rank[theirs] > rank[own]:
                found["order"].append("%s (%s) needs %s of %s, which is added after it" %
                                      (name, own, other, theirs))

        for item in t["sources"]:
            if item.startswith("$<"):
                continue
            path = os.path.normpath(os.path.join(t["folder"], item))
            if not inside(path, tree) or inside(path, helpers) or inside(path, t["folder"]):
                continue
            if generated and inside(path, generated):
                continue
            found["sources"].append("%s (%s) compiles %s of another folder" %
                                    (name, os.path.relpath(t["folder"], tree), os.path.relpath(path, tree)))

        handed = [os.path.normpath(os.path.join(t["folder"], d)) for d in t["interface_includes"]
                  if not d.startswith("$<")]
        handed = [d for d in handed if inside(d, tree)]
        for d in handed:
            if d == tree or not inside(d, t["folder"]):
                found["interface"].append("%s hands its users %s, outside its own folder %s" %
                                          (name, shown(d), shown(t["folder"])))
        if len(handed) > 1:
            found["interface"].append("%s hands its users %d include folders: %s" %
                                      (name, len(handed), ", ".join(shown(d) for d in handed)))

        for d in t["includes"]:
            if d.startswith("$<"):
                continue
            d = os.path.normpath(os.path.join(t["folder"], d))
            if generated and inside(d, generated):
                continue
            if inside(d, tree) and d != tree and not inside(d, t["folder"]):
                found["includes"].append("%s (%s) reads the include folder %s of another folder" %
                                         (name, os.path.relpath(t["folder"], tree), os.path.relpath(d, tree)))
    return found


def main():
    args = [a for a in sys.argv[1:] if a != "--expect-fail"]
    expect_fail = len(args) != len(sys.argv) - 1
    generated = None
    if "--generated" in args:
        at = args.index("--generated")
        if at + 1 >= len(args):
            print(__doc__)
            return 2
        generated = args[at + 1]
        del args[at:at + 2]
    if len(args) < 3:
        print(__doc__)
        return 2
    targets = read_table(args[0])
    found = check(targets, args[1], args[2:], generated)
    for rule, lines in found.items():
        for line in lines:
            print(line)
    broken = [rule for rule, lines in found.items() if lines]
    print("%d targets; rules broken: %s" % (len(targets), ", ".join(broken) or "none"))
    if expect_fail:
        return 0 if len(broken) == len(found) else 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
