#!/usr/bin/env python3
"""A library's layers call only down, and no files call or include each other in a loop.

Each layer is a set of source folders built into one archive (or object files); layers
are given bottom first. The check reads the sources' includes and the archives' symbols
(nm) and fails when:
  - a source lies in no layer's folders, or its object is missing from its layer's files;
  - a file includes a file of a higher layer (other than a shared header);
  - a layer needs a symbol that only a higher layer defines;
  - files form a loop through includes and calls (every loop is reported, largest first).

An include names a file from the library's folder, from the folder above it (with the
library's folder name in front) or from the including file's own folder.

Usage: check_layers.py --source <library folder> --nm <nm>
           --layer <name> <folder>[,<folder>...] <archive or object>[;<file>...] ...
           [--shared-header <file>]   a header of a higher layer every layer may include:
                                      types and inline code, whose calls are still read
           [--member <layer> <object name>]   an archive member made from a source
                                      outside the layer's folders (generated or borrowed)
           [--extra <layer> <source> <object>]   a probe file counted as part of a layer
"""
import argparse
import os
import re
import subprocess
import sys
from collections import defaultdict

from file_loops import loops as largest_loop  # the client's loop check's, beside this one

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# Symbols that define something (strong or weak); U is a need.
DEFINING = set("TDBRVWuiGSC")
STRONG = set("TDBRGS")


class Layer:
    def __init__(self, rank, name, folders, files):
        self.rank, self.name = rank, name
        self.folders = [f.strip("/") for f in folders.split(",") if f]
        self.files = [f for f in files.split(";") if f]


def sources_under(root):
    out = []
    for folder, dirs, names in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == "tests" or rel.startswith("tests" + os.sep):
            dirs[:] = []
            continue
        for name in names:
            if name.endswith((".h", ".cpp")):
                out.append(os.path.normpath(os.path.join(rel, name)))
    return sorted(out)


def layer_of_path(layers, path):
    best = None
    for layer in layers:
        for folder in layer.folders:
            if path.startswith(folder + "/") and (best is None or len(folder) > len(best[1])):
                best = (layer, folder)
    return best[0] if best else None


def read_symbols(nm, files):
    """{member or object name: (defined set, strong set, needed set)}."""
    out = {}
    for path in files:
        text = subprocess.run([nm, "-A", "-P", path], capture_output=True, text=True, check=True).stdout
        for line in text.splitlines():
            head, _, rest = line.partition(": ")
            parts = rest.split()
            if len(parts) < 2:
                continue
            member = head[head.index("[") + 1:-1] if head.endswith("]") else head
            entry = out.setdefault(os.path.basename(member), (set(), set(), set()))
            sym, kind = parts[0], parts[1]
            if kind == "U":
                entry[2].add(sym)
            elif kind in DEFINING:
                entry[0].add(sym)
                if kind in STRONG:
                    entry[1].add(sym)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source", required=True)
    ap.add_argument("--nm", default="nm")
    ap.add_argument("--layer", nargs=3, action="append", required=True, metavar=("NAME", "FOLDERS", "FILES"))
    ap.add_argument("--shared-header", action="append", default=[], metavar="FILE")
    ap.add_argument("--member", nargs=2, action="append", default=[], metavar=("LAYER", "OBJECT"))
    ap.add_argument("--extra", nargs=3, action="append", default=[], metavar=("LAYER", "SOURCE", "OBJECT"))
    args = ap.parse_args()

    root = os.path.abspath(args.source)
    prefix = os.path.basename(root) + "/"
    shared_headers = set(args.shared_header)
    layers = [Layer(rank, *given) for rank, given in enumerate(args.layer)]
    by_name = {layer.name: layer for layer in layers}
    bad = []

    files = sources_under(root)
    layer_of = {}
    for path in files:
        layer = layer_of_path(layers, path)
        if layer:
            layer_of[path] = layer
        elif path.endswith(".cpp"):
            bad.append("%s: in no layer's folders" % path)
    # Probes: a file outside the tree counted as part of a layer.
    extra_objects = defaultdict(list)
    shown = {}
    for name, source, obj in args.extra:
        layer = by_name[name]
        key = os.path.join(layer.folders[0], os.path.basename(source))
        shown[key] = os.path.abspath(source)
        layer_of[key] = layer
        files.append(key)
        extra_objects[layer.name].append((key, obj))
    known = set(files)

    def read(path):
        return os.path.dirname(shown[path]) if path in shown else root, \
            os.path.basename(shown[path]) if path in shown else path

    edges = defaultdict(set)
    for path in files:
        base, rel = read(path)
        with open(os.path.join(base, rel), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            text = m.group(2)
            if text.startswith(prefix) and text[len(prefix):] in known:
                text = text[len(prefix):]
            target = text if text in known else None
            if target is None:
                near = os.path.normpath(os.path.join(os.path.dirname(path), text))
                target = near if near in known else None
            if target is None:
                continue
            edges[path].add(target)
            if target in shared_headers or path not in layer_of:
                continue
            upper = layer_of.get(target)
            if upper and upper.rank > layer_of[path].rank:
                bad.append("%s:%d: %s includes %s of %s above it" %
                           (path, number, layer_of[path].name, text, upper.name))

    # Symbols, per source file; a member made from no source of the folders stands for
    # itself under its own name.
    sym = {}
    members = defaultdict(list)
    for name, member in args.member:
        members[name].append(member)
    for layer in layers:
        table = read_symbols(args.nm, layer.files)
        names = defaultdict(list)
        for path, owner in layer_of.items():
            if owner is layer and path.endswith(".cpp") and path not in shown:
                names[os.path.basename(path) + ".o"].append(path)
        for member in members[layer.name]:
            key = member[:-2] if member.endswith(".o") else member
            if member in names or key in layer_of:
                bad.append("%s: member %s has the name of a source" % (layer.name, member))
                continue
            layer_of[key] = layer
            known.add(key)
            names[member].append(key)
        for member, paths in names.items():
            if len(paths) > 1:
                bad.append("%s: sources %s share an object name" % (layer.name, ", ".join(paths)))
            elif member not in table:
                bad.append("%s: not in the files of %s" % (paths[0], layer.name))
            else:
                sym[paths[0]] = table[member]
        for member in table:
            if member not in names:
                bad.append("%s: %s holds %s, which no source of its folders makes" %
                           (layer.name, " ".join(layer.files), member))
        for path, obj in extra_objects[layer.name]:
            probe = read_symbols(args.nm, [obj])
            sym[path] = next(iter(probe.values()))

    defined_at = defaultdict(list)  # symbol -> [(rank, path, strong)]
    for path, (defined, strong, _) in sym.items():
        for s in defined:
            defined_at[s].append((layer_of[path].rank, path, s in strong))
    for path in sorted(sym):
        rank = layer_of[path].rank
        for s in sorted(sym[path][2]):
            where = defined_at.get(s)
            if not where:
                continue  # the platform's, the system's or a library's
            if min(r for r, _, _ in where) > rank:
                r, owner, _ = min(where)
                bad.append("%s: %s needs %s, which only %s above it defines (%s)" %
                           (path, layers[rank].name, s, layers[r].name, owner))
            strong_owners = {p for _, p, st in where if st and p != path}
            if len(strong_owners) == 1:
                edges[path].add(next(iter(strong_owners)))

    loops = largest_loop(sorted(known), edges)
    for group in loops:
        bad.append("a loop of %d files through includes and calls: %s" % (len(group), " ".join(group)))

    for line in bad:
        print(line)
    largest = len(loops[0]) if loops else 0
    print("%d files in %d layers (%s); largest loop of files: %d" %
          (len(files), len(layers), " < ".join(layer.name for layer in layers), largest))
    if bad:
        print("%d findings" % len(bad))
        return 1
    print("every include and every call goes down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
