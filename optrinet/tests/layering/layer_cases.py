# The layering check's cases over OptrinetAPI's layers (run by scripts/tests/layering/check_layers_test.py).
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

