#!/usr/bin/env python3
"""The critical path of a finished Ninja build: the longest chain of edges by duration.

Reads the build folder's .ninja_log (each edge's duration in the last build), its graph
(`ninja -t graph`) and the headers the compiler reported (`ninja -t deps`, for generated
headers), and prints:
  - the build as it ran: wall time, the sum of edge durations;
  - the critical path: what the build would take with unlimited jobs, and its chain;
  - per test program, when its first object could start (every input ready) and when
    it did;
  - with --at, when the given outputs could finish and when they did.
Measure a clean build without a compiler cache (CCACHE_DISABLE=1): a cache hit is no
compile time. Durations are wall times of each edge, so a loaded machine stretches them.

Usage: build_critical_path.py <build folder> [--top N] [--tests REGEX] [--at OUTPUT ...]
                              [--log <other build>/.ninja_log]
"""
import argparse
import os
import re
import subprocess
import sys
from collections import defaultdict

NODE = re.compile(r'^"(0x[0-9a-f]+)" \[label="(.*)"(, shape=ellipse)?\]$')
ARROW = re.compile(r'^"(0x[0-9a-f]+)" -> "(0x[0-9a-f]+)"')
# A test program's objects: the programs of velmoran_add_test are named *_tests.
TEST_OBJECTS = r"/CMakeFiles/([^/]+_tests)\.dir/.*\.o$"


def read_log(path):
    """{output: (start ms, end ms)} of the last run of each edge."""
    out = {}
    with open(path) as log:
        for line in log:
            if line.startswith("#"):
                continue
            start, end, _, path, _ = line.rstrip("\n").split("\t")
            out[path] = (int(start), int(end))
    return out


def read_graph(build):
    """(edges, producer): edges as {id: (outputs, inputs)}; producer {path: edge id}."""
    text = subprocess.run(["ninja", "-C", build, "-t", "graph"], capture_output=True, text=True,
                          check=True).stdout
    label, rules = {}, set()
    arrows = []
    # An arrow may come before the nodes it joins are named.
    for line in text.splitlines():
        m = NODE.match(line)
        if m:
            if m.group(3):
                rules.add(m.group(1))
            else:
                label[m.group(1)] = m.group(2).replace('\\"', '"')
            continue
        m = ARROW.match(line)
        if m:
            arrows.append((m.group(1), m.group(2)))
    edges = defaultdict(lambda: ([], []))
    # An output that nothing else needs may stay unnamed: its edge has another.
    for a, b in arrows:
        label.setdefault(a, a)
        label.setdefault(b, b)
        if b in rules:          # input -> edge
            edges[b][1].append(label[a])
        elif a in rules:        # edge -> output
            edges[a][0].append(label[b])
        else:                   # one input, one output: the edge has no node of its own
            edges[(a, b)][0].append(label[b])
            edges[(a, b)][1].append(label[a])
    producer = {}
    for eid, (outs, _) in edges.items():
        for o in outs:
            producer[o] = eid
    return dict(edges), producer


def add_header_deps(build, edges, producer):
    """Generated headers that a compile read become inputs of its edge."""
    text = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True,
                          check=True).stdout
    root = os.path.realpath(build) + "/"
    target = None
    for line in text.splitlines():
        if not line.strip():
            target = None
        elif not line.startswith(" "):
            target = line.split(":", 1)[0]
        elif target in producer:
            dep = line.strip()
            if dep.startswith(root):
                dep = dep[len(root):]
            if dep in producer and dep not in edges[producer[target]][1]:
                edges[producer[target]][1].append(dep)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--top", type=int, default=40, help="longest edges of the path to list")
    ap.add_argument("--tests", default=TEST_OBJECTS,
                    help="regex of test programs' objects, its first group the program")
    ap.add_argument("--log", help="the .ninja_log to take durations from (another build's: "
                    "what this graph would take with that build's edge times)")
    ap.add_argument("--at", nargs="*", default=[], help="outputs to place on the time line")
    args = ap.parse_args()

    times = read_log(args.log or os.path.join(args.build, ".ninja_log"))
    edges, producer = read_graph(args.build)
    add_header_deps(args.build, edges, producer)

    def duration(eid):
        ran = [times[o] for o in edges[eid][0] if o in times]
        return max((e - s for s, e in ran), default=0)

    # Earliest finish with unlimited jobs: each edge starts once all its inputs are built.
    finish, via = {}, {}
    sys.setrecursionlimit(100000)

    def earliest(eid):
        if eid in finish:
            return finish[eid]
        ready, best = 0, None
        for i in edges[eid][1]:
            p = producer.get(i)
            if p is not None and p != eid:
                f = earliest(p)
                if f > ready:
                    ready, best = f, p
        finish[eid] = ready + duration(eid)
        via[eid] = best
        return finish[eid]

    for eid in edges:
        earliest(eid)

    ran = [t for o, t in times.items() if o in producer]
    start0 = min(s for s, _ in ran)
    wall = max(e for _, e in ran) - start0
    total = sum(duration(e) for e in edges)
    print(f"edges run: {sum(1 for e in edges if duration(e) > 0)}; wall {wall / 1000:.1f} s; "
          f"sum of edge durations {total / 1000:.1f} s")

    last = max(finish, key=finish.get)
    chain = []
    eid = last
    while eid is not None:
        chain.append(eid)
        eid = via[eid]
    chain.reverse()
    print(f"critical path (unlimited jobs): {finish[last] / 1000:.1f} s over {len(chain)} edges, "
          f"ending in {edges[last][0][0]}")
    shown = sorted((e for e in chain if duration(e) > 0), key=duration, reverse=True)[:args.top]
    for e in chain:
        if e in shown:
            start = finish[e] - duration(e)
            print(f"  {start / 1000:7.1f} s +{duration(e) / 1000:6.1f} s  {edges[e][0][0]}")

    # Per test program: when its first object could start and did, when it could be linked.
    pattern = re.compile(args.tests)
    programs = defaultdict(list)
    for e in edges:
        for o in edges[e][0]:
            m = pattern.search(o)
            if m:
                programs[m.group(1)].append(e)
    rows = []
    for name, objects in programs.items():
        could = min(finish[e] - duration(e) for e in objects) / 1000
        began = [times[o][0] for e in objects for o in edges[e][0] if o in times]
        did = f"{(min(began) - start0) / 1000:7.1f} s" if began else "      -  "
        rows.append((could, name, did))
    if rows:
        print("test programs: first object could start / did start")
    for could, name, did in sorted(rows):
        print(f"  {could:7.1f} s {did}  {name}")
    for out in args.at:
        if out not in producer:
            print(f"{out}: no edge makes it")
            continue
        e = producer[out]
        did = f"{(times[out][1] - start0) / 1000:.1f} s" if out in times else "not in the log"
        print(f"{out}: could finish at {finish[e] / 1000:.1f} s, finished at {did}")


if __name__ == "__main__":
    main()
