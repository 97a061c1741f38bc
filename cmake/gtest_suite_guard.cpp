// Linked into every test executable. A failed SetUpTestSuite or TearDownTestSuite
// leaves its cases marked skipped, and ctest counts a skip as no failure, so a
// broken fixture would hide its whole suite. Such a run ends in abort() instead:
// ctest reports a crash as a failure whatever the output says.
// A run whose every case skipped ends with 77, which ctest counts as a skip: a group of
// cases run in one process reads as skipped only when none of them ran.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class SuiteGuard : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest &unit) override {
        bool failed = unit.ad_hoc_test_result().Failed();
        for (int i = 0; i < unit.total_test_suite_count(); ++i) {
            const ::testing::TestSuite *suite = unit.GetTestSuite(i);
            if (suite->ad_hoc_test_result().Failed()) {
                std::fprintf(stderr, "suite %s: its set-up or tear-down failed\n", suite->name());
                failed = true;
            }
        }
        if (failed) {
            std::fflush(nullptr);
            std::abort();
        }
        if (unit.Passed() && unit.test_to_run_count() > 0 &&
            unit.skipped_test_count() == unit.test_to_run_count()) {
            std::fflush(nullptr);
            std::exit(77);
        }
    }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SuiteGuard);
    return true;
}();

} // namespace
