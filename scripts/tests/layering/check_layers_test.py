#!/usr/bin/env python3
"""The layering check refuses what it is there to refuse: each case compiles probe files
made here, counts them as part of a layer and runs check_layers.py over the built
archives with them. The tree alone passes; a probe that includes or calls a layer above
its own, or two probes that call each other, fail with the finding named.

The cases come from a library's cases file, a Python file that sets
CASES = [(what, [(layer, file name, source)], expected exit, text or texts the output
must hold)].

Usage: check_layers_test.py <c++ compiler> <cases file> [-I <include folder>]...
           -- <check_layers.py arguments>
"""
import os
import runpy
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    if len(sys.argv) < 4 or "--" not in sys.argv:
        print(__doc__)
        return 2
    split = sys.argv.index("--")
    compiler, cases_file = sys.argv[1], os.path.abspath(sys.argv[2])
    given = sys.argv[3:split]
    includes = []
    while given:
        if given[0] != "-I" or len(given) < 2:
            print(__doc__)
            return 2
        includes += ["-I", os.path.abspath(given[1])]
        given = given[2:]
    check_args = sys.argv[split + 1:]
    cases = runpy.run_path(cases_file)["CASES"]
    failed = 0
    with tempfile.TemporaryDirectory(prefix="layering-") as scratch:
        for number, (what, probes, expected, text) in enumerate(cases):
            extra = []
            for layer, name, code in probes:
                folder = os.path.join(scratch, str(number))
                os.makedirs(folder, exist_ok=True)
                path = os.path.join(folder, name)
                with open(path, "w") as f:
                    f.write(code)
                subprocess.run([compiler, "-std=c++17", "-c", path, "-o", path + ".o"] + includes, check=True)
                extra += ["--extra", layer, path, path + ".o"]
            run = subprocess.run([sys.executable, os.path.join(HERE, "check_layers.py")] + check_args + extra,
                                 capture_output=True, text=True, timeout=120)
            texts = (text,) if isinstance(text, str) else text
            ok = run.returncode == expected and all(t in run.stdout for t in texts)
            print("%s: %s (exit %d)" % ("ok" if ok else "FAILED", what, run.returncode))
            if not ok:
                failed += 1
                print("  expected exit %d and: %s" % (expected, " / ".join(texts)))
                print("  " + run.stdout.replace("\n", "\n  "))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
