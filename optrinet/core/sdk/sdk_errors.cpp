/*
 * Turns the "Ret" number of a device's reply into the library's result codes: refusals go through
 * a table, small results through a numeric range, and other values are negated.
 */
#include "core/sdk/sdk_errors.h"

namespace {

struct RetRow {
    int32_t ret;
    int32_t code;
};

// 203 and 106 share -11301, so a code does not always lead back to one Ret.
constexpr RetRow kRetRows[] = {
    {202, -11306}, {107, -11300}, {203, -11301}, {205, -11302}, {206, -11303}, {207, -11304},
    {208, -11305}, {209, -11308}, {210, -11309}, {211, -11310}, {212, -11311}, {213, -11312},
    {214, -11313}, {215, -11314}, {216, -11315}, {217, -11316}, {602, -11400}, {603, -11401},
    {604, -11402}, {605, -11403}, {606, -11404}, {609, -11405}, {101, -10009}, {102, -11001},
    {103, -10000}, {104, -11305}, {106, -11301}, {108, -10005}, {109, -11501}, {116, -11700},
};

// -Ret without overflow for the one value that has no negative.
int32_t Negated(int32_t ret) {
    return ret == INT32_MIN ? INT32_MIN : -ret;
}

} // namespace

int32_t DevRetToSdkError(int32_t ret) {
    for (const RetRow &row : kRetRows)
        if (row.ret == ret)
            return row.code;
    return Negated(ret);
}

int32_t DevRetToResult(int32_t ret) {
    if (ret == kOptrinetRetOk)
        return 1;
    // 160 gives -1 and 178 gives -19; 179 is past the range and gives -179.
    if (ret >= 160 && ret <= 178)
        return -(ret - 160 + 1);
    return Negated(ret);
}
