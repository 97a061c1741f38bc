#!/usr/bin/env python3
"""No files of a source folder reach each other in a loop through includes and calls, and
only its composition root reaches its singletons.

The graph's nodes are units: a header and the sources that implement it (Foo.h, Foo.cpp
and Foo_<part>.cpp or Foo_<part>.h beside them) are one unit; any other file is a unit of
its own. A unit reaches another when one of its files includes one of the other's
(an include names a file from the folder's top or from the including file's own folder)
or calls a singleton the other declares (`Name::instance()`, comments left out); a
class's unit also reaches a source of another unit that defines members of the class,
since the class's callers land there. Every set of more than one unit that reaches
itself is reported, largest first, with one road round it, and fails the check.

Usage: file_loops.py SOURCE_DIR [--root UNIT]... [--expect-fail PROBES]

With --root only the units given (the composition root, e.g. MainController/MainController
and main) may call a singleton of the folder other than their own; any other call fails.

With --expect-fail every probe of PROBES is appended in turn to the file its header names
(a line `// probe: <file from the folder's top>` starts a probe) and the check must then
fail on that file (a loop it was in no loop before, or a singleton reached outside the
root); it passes when it refuses every probe, which proves it fails on an include, a
singleton call or a member definition that goes up.
"""
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SINGLETON = re.compile(r'\b([A-Za-z_]\w*)\s*::\s*instance\s*\(')
DECLARED = re.compile(r'^\s*(?:class|struct)\s+(?:[A-Z_]+_EXPORT\s+)?([A-Za-z_]\w*)\s*(?:final\s*)?[:{]', re.M)
# A member defined at the start of a line: void Name::member( or Name::Name(.
DEFINED = re.compile(r'^(?!\s)[^;=\n{}]*?\b([A-Za-z_]\w*)::~?[A-Za-z_]\w*\s*\(', re.M)
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
STRING = re.compile(r'"(?:\\.|[^"\\\n])*"')
PROBE = re.compile(r'^// probe: (\S+)\n', re.M)
SUFFIXES = ('.h', '.cpp')


def sources(root):
    out = []
    for top, dirs, names in os.walk(root):
        dirs.sort()
        rel = os.path.relpath(top, root)
        out += [os.path.normpath(os.path.join(rel, n)) for n in names if n.endswith(SUFFIXES)]
    return sorted(out)


def units_of(files):
    """{file: unit}: the stem of the header the file belongs to, else its own stem."""
    stems = {f[:-2] for f in files if f.endswith('.h')}
    unit = {}
    for f in files:
        stem = os.path.splitext(f)[0]
        best = stem if stem in stems else None
        # Foo_part.cpp and Foo_part.h belong to Foo.h; the shortest such header wins.
        cut = stem
        while '_' in os.path.basename(cut):
            cut = cut[:cut.rindex('_')]
            if cut in stems:
                best = cut
        unit[f] = best or stem
    return unit


def code_of(text):
    """The text without comments; string literals emptied so a quoted name is no call."""
    return STRING.sub('""', COMMENT.sub(lambda m: '\n' * m.group(0).count('\n'), text))


def graph(files, texts, roots=()):
    """({file: unit}, {unit: units it reaches}, {(unit, unit): the line that makes the edge},
    [(file, singleton) reached outside the roots])."""
    unit = units_of(files)
    known = set(files)
    code = {f: code_of(texts[f]) for f in files}
    declared = defaultdict(set)
    for f in files:
        if f.endswith('.h'):
            for name in DECLARED.findall(code[f]):
                declared[name].add(unit[f])
    edges = {u: set() for u in unit.values()}
    why = {}
    outside = []

    def reach(a, b, line):
        if a != b:
            edges[a].add(b)
            why.setdefault((a, b), line)

    def owner(name):
        units = declared.get(name, ())
        return next(iter(units)) if len(units) == 1 else None

    for f in files:
        for target in INCLUDE.findall(COMMENT.sub('', texts[f])):
            near = os.path.normpath(os.path.join(os.path.dirname(f), target))
            hit = target if target in known else near if near in known else None
            if hit:
                reach(unit[f], unit[hit], '%s includes %s' % (f, hit))
        for name in SINGLETON.findall(code[f]):
            if owner(name):
                reach(unit[f], owner(name), '%s calls %s::instance()' % (f, name))
                if roots and unit[f] not in roots and unit[f] != owner(name):
                    outside.append((f, name))
        # A source that defines members of a class declared elsewhere: the class's
        # callers land in it.
        if f.endswith('.cpp'):
            for name in DEFINED.findall(code[f]):
                if owner(name):
                    reach(owner(name), unit[f], '%s defines members of %s' % (f, name))
    return unit, edges, why, sorted(set(outside))


def loops(nodes, edges):
    """The strongly connected sets of more than one node, largest first (Tarjan, iterative)."""
    index, low, on, stack, found = {}, {}, set(), [], []
    for root in sorted(nodes):
        if root in index:
            continue
        index[root] = low[root] = len(index)
        stack.append(root)
        on.add(root)
        work = [(root, iter(sorted(edges.get(root, ()))))]
        while work:
            v, it = work[-1]
            w = next(it, None)
            if w is not None:
                if w not in index:
                    index[w] = low[w] = len(index)
                    stack.append(w)
                    on.add(w)
                    work.append((w, iter(sorted(edges.get(w, ())))))
                elif w in on:
                    low[v] = min(low[v], index[w])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                group = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    group.append(w)
                    if w == v:
                        break
                if len(group) > 1:
                    found.append(sorted(group))
    return sorted(found, key=lambda g: (-len(g), g))


def cycle_in(group, edges, why):
    """One closed road through the group from its first unit, as the lines that make it."""
    members, start = set(group), group[0]
    back, frontier = {start: None}, [start]
    while frontier:
        nxt = []
        for v in frontier:
            for w in sorted(edges[v] & members):
                if w == start:
                    road, at = [(v, w)], v
                    while back[at] is not None:
                        road.append((back[at], at))
                        at = back[at]
                    return [why[e] for e in reversed(road)]
                if w not in back:
                    back[w] = v
                    nxt.append(w)
        frontier = nxt
    return []


def check(files, texts, roots=(), quiet=False):
    """({file: unit}, the loops, the files that reach a singleton outside the roots)."""
    unit, edges, why, outside = graph(files, texts, roots)
    found = loops(edges.keys(), edges)
    if not quiet:
        for f, name in outside:
            print('%s calls %s::instance() outside the composition root' % (f, name))
        for group in found:
            files_in = sorted(f for f in files if unit[f] in set(group))
            print('a loop of %d units (%d files): %s' % (len(group), len(files_in), ' '.join(group)))
            for line in cycle_in(group, edges, why):
                print('    ' + line)
        largest = max((len(g) for g in found), default=0)
        print('%d files in %d units; %d loops, the largest of %d units; %d singleton calls '
              'outside the composition root' % (len(files), len(edges), len(found), largest, len(outside)))
    return unit, found, {f for f, _ in outside}


def read_all(root, files):
    texts = {}
    for f in files:
        with open(os.path.join(root, f), encoding='utf-8', errors='replace') as handle:
            texts[f] = handle.read()
    return texts


def refuse_probes(files, texts, roots, probes_path):
    with open(probes_path, encoding='utf-8') as f:
        parts = PROBE.split(f.read())
    probes = list(zip(parts[1::2], parts[2::2]))
    if not probes:
        print('%s holds no probe' % probes_path)
        return 1
    missed = 0
    for target, body in probes:
        if target not in texts:
            print('FAILED: the probe names %s, which the folder does not hold' % target)
            missed += 1
            continue
        what = body.strip().splitlines()[0] if body.strip() else 'empty'
        unit, found, outside = check(files, texts, roots, quiet=True)
        if any(unit[target] in group for group in found) or target in outside:
            print('FAILED: %s fails the check without its probe, which proves nothing' % target)
            missed += 1
            continue
        changed = dict(texts)
        changed[target] = texts[target] + '\n' + body
        unit, found, outside = check(files, changed, roots, quiet=True)
        caught = any(unit[target] in group for group in found) or target in outside
        print('%s: %s with %s' % ('refused' if caught else 'FAILED, not refused', target, what))
        missed += 0 if caught else 1
    return 1 if missed else 0


def main(argv):
    args, roots, probes = argv[2:], set(), None
    while args and len(args) >= 2 and args[0] in ('--root', '--expect-fail'):
        if args[0] == '--root':
            roots.add(args[1])
        else:
            probes = args[1]
        args = args[2:]
    if len(argv) < 2 or args:
        print(__doc__)
        return 2
    root = os.path.abspath(argv[1])
    files = sources(root)
    texts = read_all(root, files)
    if probes:
        return refuse_probes(files, texts, roots, probes)
    _, found, outside = check(files, texts, roots)
    return 1 if found or outside else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
