#pragma once
// The detection pages: video motion (516) and passive infrared (723), one record per
// channel with the region area in two forms, and a one-channel sub-page query.
#include "params/param_base.h"

namespace zvwrapper {

constexpr uint32_t kMotionRecordSize = 440;
constexpr uint32_t kPirRecordSize = 472;

// Kept: list 0 the records; number: the alarm-output count of the last conversion.
class DetectionPage : public CParamBase {
public:
    struct tail_key {
        const char *key;
        size_t at;
        bool written;
    };
    DetectionPage(int message_id, uint32_t record_size, const tail_key *tail, size_t tail_count, bool pir)
        : CParamBase(message_id), size_(record_size), tail_(tail), tail_count_(tail_count), pir_(pir) {}
    std::string Query(int flag) override;
    std::string QuerySub(int n) override;
    int Set(const std::string &data) override;

private:
    void record_json(page_state &st, size_t i);
    uint32_t type() const { return uint32_t(message_id()); }

    const uint32_t size_;
    const tail_key *tail_;
    const size_t tail_count_;
    const bool pir_;
};

class AlarmMotion : public DetectionPage {
public:
    AlarmMotion();
};

class AlarmPIR : public DetectionPage {
public:
    AlarmPIR();
};

} // namespace zvwrapper
