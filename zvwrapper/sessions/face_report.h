#pragma once
// The binary face and object snapshot report of media-port devices (report type 0),
// turned into the JSON texts HTTP-API devices send: faces under "FaceInfo", object
// snapshots under "SnapedObjInfo", every picture in Base64.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zvwrapper {

struct face_report_texts {
    std::string faces;   // {"FaceInfo": [...]}, empty when the report holds no face
    std::string objects; // {"SnapedObjInfo": [...]}, empty when it holds no snapshot
    int version = 0;
};

// False, with nothing in out, when the report is cut short, a size runs past its end,
// or its version is below 2: a report is delivered whole or not at all.
bool decode_face_report(const uint8_t *payload, size_t size, face_report_texts &out);

// Standard alphabet, "=" padding, no line breaks.
std::string base64_text(const uint8_t *data, size_t size);

// Seconds since 1970 of a civil date and time taken as given (no time zone).
uint32_t civil_seconds(int year, int month, int day, int hour, int minute, int second);

} // namespace zvwrapper
