#pragma once
// The on-screen display page of every channel (573): names, positions, time display,
// overlay rows, watermark, font and colours.
#include "params/param_base.h"

namespace zvwrapper {

constexpr uint32_t kOsdRecordSize = 1696;

// Kept: list 0 the records.
class ChLive : public CParamBase {
public:
    ChLive() : CParamBase(573) {}
    std::string Query(int flag) override;
    std::string QuerySub(int n) override;
    int Set(const std::string &data) override;

private:
    void record_json(const uint8_t *r, size_t i);
};

} // namespace zvwrapper
