// Any bytes as a terminal's reply: the head's length, then the body's status.
#include "vsdk/persondb/PersonDbClient.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const size_t end = text.find("\r\n\r\n");
    const std::string head = end == std::string::npos ? text : text.substr(0, end + 4);
    const int64_t length = persondb::contentLength(head);
    if (length >= 0 && end != std::string::npos)
        persondb::parseStatus(text.substr(end + 4, static_cast<size_t>(length)));
    persondb::parseStatus(text);
    return 0;
}
