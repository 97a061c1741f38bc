#pragma once
// The alarm input pages: the per-input linkage record (518, or 531 on device type 4)
// and the larger record with PTZ linkage and three input blocks (808).
#include "params/param_base.h"

namespace zvwrapper {

constexpr uint32_t kAlarmIoRecordSize = 136;
constexpr uint32_t kAlarmNewIoRecordSize = 3632;

// Kept: list 0 the records; number: the alarm-output count of the last conversion.
class AlarmIO : public CParamBase {
public:
    AlarmIO() : CParamBase(518) {}
    std::string Query(int flag) override;
    int Set(const std::string &data) override;

private:
    uint32_t type() const;
};

// Kept: list 0 the records; the JSON lists block 0 of every record, then block 1, then 2.
class AlarmNewIO : public CParamBase {
public:
    AlarmNewIO() : CParamBase(808) {}
    std::string Query(int flag) override;
    int Set(const std::string &data) override;
};

} // namespace zvwrapper
