// Random payloads through the face report decoding: a report is decoded whole or not at
// all, and whatever comes out is JSON with whole Base64 texts.
#include "api/text_helpers.h"
#include "sessions/face_report.h"

#include <json/json.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zvwrapper::face_report_texts out;
    if (!zvwrapper::decode_face_report(data, size, out)) {
        if (!out.faces.empty() || !out.objects.empty())
            std::abort();
        return 0;
    }
    for (const std::string *text : {&out.faces, &out.objects}) {
        if (text->empty())
            continue;
        Json::Value v;
        if (!zvwrapper::parse_json_text(text->c_str(), v) || !v.isObject())
            std::abort();
        for (const auto &list : v)
            for (const auto &item : list)
                for (const char *key : {"Image2", "Image3", "Image4", "Feature", "ObjectImage", "Background"})
                    if (item.isMember(key) && item[key].asString().size() % 4 != 0)
                        std::abort();
    }
    return 0;
}
