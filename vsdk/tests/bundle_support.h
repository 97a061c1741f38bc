/*
 * Runs make_bundle.py in a Python process to write a bundle for a test, and supplies a ready
 * configuration to put in one.
 */
#pragma once
// Bundles for the tests, written by make_bundle.py (the format's own writer).
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "media_test_support.h"

namespace bundletest {

// entries: [[name, text], ...]; flags as make_bundle.py takes them.
inline void makeBundle(const std::string &out, const nlohmann::json &entries,
                       std::vector<std::string> flags = {}) {
    const char *python = std::getenv("VELMORAN_PYTHON");
    const char *dir = std::getenv("VSDK_TEST_DIR");
    // The script takes the output path, then all entries as JSON text in a single argument, then
    // the flags.
    std::vector<std::string> argv{python ? python : "python3",
                                  std::string(dir ? dir : ".") + "/make_bundle.py", out, entries.dump()};
    argv.insert(argv.end(), flags.begin(), flags.end());
    const auto outcome = mediatest::run(argv);
    // EXPECT marks the test as failed but lets the caller go on, so the bundle may be absent
    // afterwards.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
}

// Only the ordered-upgrade value varies; tests can compare the other fields with these fixed ones.
inline nlohmann::json config(nlohmann::json ordered) {
    return {{"UDID", 7},
            {"DEVICE_TYPE", 2},
            {"DEVICE_MODEL", "VM-IPC"},
            {"ORDERED_UPGRADE", std::move(ordered)},
            {"FIRMWARE_BOARD", "B1"},
            {"FIRMWARE_STAMP", "S3"},
            {"FIRMWARE_DATE", "2026-01-02"},
            {"FIRMWARE_MODULES", "M2"},
            {"FIRMWARE_DESCRIPTION", "test release"},
            {"FIRMWARE_BOARD_ALIASES", {"B1a", "B1b"}}};
}

} // namespace bundletest
