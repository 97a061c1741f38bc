#pragma once
// Smart alarms and the alarm parameter channel: the polling answer of the device HTTP
// API and its alarm types.
#include <cstdint>
#include <string>

namespace zvnet {

enum http_alarm_type : uint32_t {
    http_alarm_face = 1,
    http_alarm_object = 2,
    http_alarm_plate = 7,
    http_alarm_other = 255,
};

enum class http_alarm_answer : int {
    refused,   // not JSON, no "data", or too large: the polling cycle ends
    empty,     // an empty "data": nothing to deliver, polling goes on
    delivered, // text and type hold the alarm
};

// Reads one answer of "/API/AI/processAlarm/Get": the text of "data" as jsoncpp's
// default writer writes it and the alarm type.
http_alarm_answer read_http_alarm(const std::string &answer, std::string &text, uint32_t &type);

} // namespace zvnet
