#!/usr/bin/env python3
"""The layering check refuses what it is there to refuse: each case compiles probe files
made here, counts them as part of a layer and runs check_layers.py over the built
archives with them. The tree alone passes; a probe that includes or calls a layer above
its own, or two probes that call each other, fail with the finding named.

Usage: check_layers_test.py <c++ compiler> <optrinet source folder> -- <check_layers.py arguments>
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# (what, [(layer, file name, source)], expected exit, text or texts the output must hold)
CASES = [
    ("the tree as built", [], 0, "largest loop of files: 0"),
    ("a core file that includes a stream header",
     [("core", "probe_include.cpp", '#include "streams/real_play.h"\nint ProbeInclude() { return 1; }\n')],
     1, "core includes streams/real_play.h of streams above it"),
    ("a core file that calls the command layer",
     [("core", "probe_call.cpp",
       "#include <cstdint>\n"
       "class Cdeviceconfig {\npublic:\n    static bool IsAbilityCommand(int32_t commandId);\n};\n"
       "bool ProbeCall() { return Cdeviceconfig::IsAbilityCommand(1); }\n")],
     1, "needs _ZN13Cdeviceconfig16IsAbilityCommandEi, which only commands above it defines"),
    ("an exchange file that calls an export",
     [("exchange", "probe_export.cpp",
       'extern "C" int Optrinet_GetLastError(void);\nint ProbeExport() { return Optrinet_GetLastError(); }\n')],
     1, "needs Optrinet_GetLastError, which only api above it defines"),
    ("a mappings file that makes an object of a stream manager",
     [("mappings", "probe_make.cpp",
       '#include "streams/talk_manager.h"\n'
       "CTalkManager *ProbeMake(ISdkServices &sdk) { return new CTalkManager(sdk); }\n")],
     1, "which only streams above it defines"),
    ("two core files that call each other",
     [("core", "probe_ping.cpp", "int ProbePong();\nint ProbePing() { return ProbePong() + 1; }\n"),
      ("core", "probe_pong.cpp", "int ProbePing();\nint ProbePong() { return ProbePing() - 1; }\n")],
     1, ("a loop of 2 files through includes and calls", "probe_ping.cpp", "probe_pong.cpp")),
]


def main():
    if len(sys.argv) < 4 or "--" not in sys.argv:
        print(__doc__)
        return 2
    split = sys.argv.index("--")
    compiler, source = sys.argv[1], os.path.abspath(sys.argv[2])
    check_args = sys.argv[split + 1:]
    failed = 0
    with tempfile.TemporaryDirectory(prefix="layering-") as scratch:
        for number, (what, probes, expected, text) in enumerate(CASES):
            extra = []
            for layer, name, code in probes:
                folder = os.path.join(scratch, str(number))
                os.makedirs(folder, exist_ok=True)
                path = os.path.join(folder, name)
                with open(path, "w") as f:
                    f.write(code)
                subprocess.run([compiler, "-std=c++17", "-c", path, "-o", path + ".o", "-I", source,
                                "-I", os.path.dirname(source)], check=True)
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
