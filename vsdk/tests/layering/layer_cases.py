# The layering check's cases over the VSDK layer's floors (run by
# scripts/tests/layering/check_layers_test.py).
# (what, [(layer, file name, source)], expected exit, text or texts the output must hold)
CASES = [
    ("the tree as built", [], 0, "largest loop of files: 0"),
    ("a backend that calls the integrator back",
     [("families", "probe_back.cpp",
       "class SdkIntegrator {\npublic:\n    static SdkIntegrator &instance();\n};\n"
       "void ProbeBack() { SdkIntegrator::instance(); }\n")],
     1, "needs _ZN13SdkIntegrator8instanceEv, which only api above it defines"),
    ("a backend that includes the integrator's header",
     [("families", "probe_include.cpp", '#include "vsdk/api/SdkIntegrator.h"\nint ProbeInclude() { return 1; }\n')],
     1, "families includes api/SdkIntegrator.h of api above it"),
    ("the backend base calling into a family",
     [("backend", "probe_family.cpp",
       "struct VSDK_Result;\n"
       "class ZvsdkInterface {\npublic:\n    static bool initSdk(VSDK_Result *result);\n};\n"
       "bool ProbeFamily() { return ZvsdkInterface::initSdk(nullptr); }\n")],
     1, "needs _ZN14ZvsdkInterface7initSdkEP11VSDK_Result, which only families above it defines"),
    ("the LAN search asking the backend factory for a port",
     [("shared", "probe_port.cpp", "int defaultPortBySdkType(int sdkType);\nint ProbePort() { return defaultPortBySdkType(7); }\n")],
     1, "needs _Z20defaultPortBySdkTypei, which only backend above it defines"),
    ("a utility that calls an export",
     [("util", "probe_export.cpp",
       'struct VSDK_Result;\nextern "C" bool VSDK_init(VSDK_Result *result);\nbool ProbeExport() { return VSDK_init(nullptr); }\n')],
     1, "needs VSDK_init, which only api above it defines"),
    ("two families that call each other",
     [("families", "probe_zv.cpp", "int ProbeMorvik();\nint ProbeZv() { return ProbeMorvik() + 1; }\n"),
      ("families", "probe_morvik.cpp", "int ProbeZv();\nint ProbeMorvik() { return ProbeZv() - 1; }\n")],
     1, ("a loop of 2 files through includes and calls", "probe_zv.cpp", "probe_morvik.cpp")),
]
