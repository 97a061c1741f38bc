/*
 * Turns one binary snapshot report into two JSON texts, one for faces and one for objects.
 * decode_face_report checks the head, puts a report_reader at the first item and reads, item by
 * item, a header and then its blocks in a fixed order. Blocks carry no marks of their own, so an
 * unwanted block must still be stepped over, or the next header is read from the wrong place. A
 * background shared by the report is filled in last, and the JSON is written after the whole
 * report has been read.
 */
#include "sessions/face_report.h"

#include "api/text_helpers.h"

#include <json/json.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace zvwrapper {

namespace {

// The last field read is the float at offset 108, which ends at byte 112. Reading a later field
// needs a larger value here.
constexpr size_t kItemHeaderRead = 112;

// One face or object snapshot while the report is decoded.
struct AICamSnapedInfo {
    uint32_t start_time = 0;
    uint32_t end_time = 0;
    int8_t gender = -1, age = -1, expression = -1, beauty = -1, race = -1, glasses = -1, mouth_mask = -1;
    bool attributes_valid = false;
    int32_t channel = -1;
    uint32_t snap_id = 0;
    uint32_t feature_word = 0xFFFFFFFFu;
    std::vector<uint8_t> face_picture; // first picture of a face
    std::vector<uint8_t> picture_135;  // second picture of a face, or object types 1, 3, 5
    std::vector<uint8_t> picture_246;  // object types 2, 4, 6
    std::vector<uint8_t> background;
    std::vector<uint8_t> feature; // four-byte values
    uint8_t flag55 = 0;
    uint8_t score = 0;
    uint8_t type = 0;
};

// Copied instead of cast, because a header can start at any offset in the report and the pointer
// may be unaligned.
uint32_t u32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
int32_t s32(const uint8_t *p) {
    return int32_t(u32(p));
}
uint16_t u16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
float f32(const uint8_t *p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Truncated toward zero into 8 bits; a value no integer holds (NaN, infinities, huge
// numbers) gives 0 instead of an undefined conversion.
int8_t attribute(float v) {
    if (!std::isfinite(v) || std::fabs(v) >= 2147483648.0f)
        return 0;
    // 200.7 becomes 200, byte 0xC8, and comes out as -56; -1.5 becomes -1.
    return int8_t(uint8_t(uint32_t(int32_t(v)) & 0xFF));
}

// Seven bytes: a two-byte year counted from 2000, then month, day, hour, minute and second. A year
// field of 24 is 2024.
uint32_t record_time(const uint8_t *h, size_t at) {
    return civil_seconds(u16(h + at) + 2000, h[at + 2], h[at + 3], h[at + 4], h[at + 5], h[at + 6]);
}

// Reads the sizes and blocks of a report, keeping every sum in 64 bits.
class report_reader {
public:
    report_reader(const uint8_t *p, size_t size) : p_(p), size_(size) {}
    // A block header (its first uint32 is its size, at least 4) into a zeroed buffer.
    bool header(uint8_t (&out)[kItemHeaderRead]) {
        // A header shorter than the buffer leaves zeros behind, so a size field it lacks reads as
        // 0, meaning no block.
        std::memset(out, 0, sizeof out);
        if (t_ + 4 > size_)
            return false;
        const uint32_t hs = u32(p_ + t_);
        if (hs < 4 || t_ + hs > size_)
            return false;
        // The copy stops at the buffer's end but the position moves by the full size: of a
        // 128-byte header the last 16 bytes are skipped.
        std::memcpy(out, p_ + t_, std::min<size_t>(hs, kItemHeaderRead));
        t_ += hs;
        return true;
    }
    // A block of size bytes (nothing for 0 or less); keep says whether it is copied.
    bool block(int32_t size, std::vector<uint8_t> *keep) {
        if (size <= 0)
            return true;
        if (t_ + uint64_t(size) > size_)
            return false;
        if (keep)
            keep->assign(p_ + t_, p_ + t_ + size);
        t_ += uint64_t(size);
        return true;
    }
    void seek(uint64_t t) { t_ = t; }
    uint64_t remaining() const { return t_ <= size_ ? size_ - t_ : 0; }

private:
    const uint8_t *p_;
    uint64_t size_;
    uint64_t t_ = 0;
};

// Kinds beyond the six known ones are reported as 7 whatever their class.
uint8_t object_type(uint8_t kind, uint8_t object_class) {
    if (kind > 6)
        return 7;
    // Class 0 keeps the kind. Class 1 keeps 3 and 4, class 2 moves them to 5 and 6, and the
    // remaining pairs end as 7: kind 3 with class 2 gives 5, kind 1 with class 2 gives 7.
    if (object_class == 0)
        return kind;
    if (object_class == 1 && (kind == 3 || kind == 4))
        return kind;
    if (object_class == 2 && kind == 3)
        return 5;
    if (object_class == 2 && kind == 4)
        return 6;
    return 7;
}

std::string b64(const std::vector<uint8_t> &v) {
    return base64_text(v.data(), v.size());
}

} // namespace

std::string base64_text(const uint8_t *data, size_t size) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each three bytes begun: 4 bytes need 4 * (6 / 3) = 8.
    out.reserve(4 * ((size + 2) / 3));
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    // One byte left gives two characters and two pads: 0x4D becomes "TQ==", as 0x4D0000 >> 18 is
    // 19 and the next six bits are 16.
    if (size - i == 1) {
        const uint32_t v = uint32_t(data[i]) << 16;
        out += alphabet[v >> 18];
        out += alphabet[v >> 12 & 63];
        out += "==";
    } else if (size - i == 2) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8;
        out += alphabet[v >> 18];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += '=';
    }
    return out;
}

uint32_t civil_seconds(int year, int month, int day, int hour, int minute, int second) {
    int64_t m = month - 2;
    int64_t y = year;
    // The year is counted from March, so that the leap day comes last. 1970-01-01 becomes month 11
    // of 1969, and the day sum below is 477 + 336 + 1 + 718685 - 719499 = 0.
    if (m <= 0) {
        m += 12;
        y -= 1;
    }
    const int64_t days = y / 4 - y / 100 + y / 400 + 367 * m / 12 + day + 365 * y - 719499;
    return uint32_t(((days * 24 + hour) * 60 + minute) * 60 + second);
}

bool decode_face_report(const uint8_t *payload, size_t size, face_report_texts &out) {
    out = face_report_texts{};
    // The head's fields run to byte 10.
    if (!payload || size < 11)
        return false;
    const uint32_t header_size = u32(payload);
    const uint32_t count = u32(payload + 4);
    const int version = u16(payload + 8);
    const bool shared_background = payload[10] != 0;
    if (header_size > size || version < 2)
        return false;
    // With a shared background the count includes it: 3 means two items and then the background. A
    // count of 0 stays 0 instead of wrapping to 4294967295.
    uint32_t items = count;
    if (shared_background)
        items = count ? count - 1 : 0;
    report_reader r(payload, size);
    r.seek(header_size);
    // Every item takes at least its 4-byte header: a larger count cannot be whole.
    if (uint64_t(items) * 4 > r.remaining())
        return false;

    std::vector<std::shared_ptr<AICamSnapedInfo>> faces, objects;
    for (uint32_t k = 0; k < items; ++k) {
        uint8_t h[kItemHeaderRead];
        if (!r.header(h))
            return false;
        auto item = std::make_shared<AICamSnapedInfo>();
        // Kind 0 is a face, 1 to 6 an object. A higher kind has its blocks stepped over but still
        // joins the objects, with type 7.
        const uint8_t kind = h[54];
        const bool face = kind == 0;
        const bool object = kind >= 1 && kind <= 6;
        std::vector<uint8_t> *first = face     ? &item->face_picture
                                      : object ? (kind % 2 ? &item->picture_135 : &item->picture_246)
                                               : nullptr;
        const int32_t feature_size = version >= 3 ? s32(h + 64) : 0;
        if (!r.block(s32(h + 8), first) || !r.block(s32(h + 12), face ? &item->picture_135 : nullptr))
            return false;
        std::vector<uint8_t> feature;
        if (!r.block(feature_size, face ? &feature : nullptr))
            return false;
        if (version >= 4 && !r.block(s32(h + 68), face || object ? &item->background : nullptr))
            return false;
        if (face && feature_size > 0) {
            // Cut to whole four-byte values, so 10 bytes become 8. The reader has already passed
            // the full block.
            feature.resize(feature.size() / 4 * 4);
            item->feature = std::move(feature);
            item->feature_word = u32(h + 60);
        }
        item->channel = s32(h + 4);
        item->snap_id = u32(h + 16);
        item->start_time = record_time(h, 36);
        item->end_time = record_time(h, 44);
        // No end given (its fields all zero) is the start.
        static const uint8_t no_time[7] = {};
        // The bytes are compared too, because a zeroed record does not give 0: year 2000, month 0,
        // day 0 comes out as 943920000.
        if (item->end_time == 0 || std::memcmp(h + 44, no_time, 7) == 0)
            item->end_time = item->start_time;
        item->flag55 = h[55] == 2;
        item->score = h[56];
        item->type = object_type(kind, h[57]);
        if (version >= 5) {
            item->age = attribute(f32(h + 72));
            item->beauty = attribute(f32(h + 76));
            item->race = attribute(f32(h + 92));
            item->expression = attribute(f32(h + 96));
            item->gender = attribute(f32(h + 100));
            item->glasses = attribute(f32(h + 104));
            item->mouth_mask = attribute(f32(h + 108));
            item->attributes_valid = true;
        }
        (face ? faces : objects).push_back(std::move(item));
    }
    // The shared background follows the last item, with a header of its own whose size field is at
    // offset 8, as for an item's first block. It goes to items that have no background yet, so an
    // item's own picture wins.
    if (shared_background) {
        uint8_t h[kItemHeaderRead];
        if (!r.header(h))
            return false;
        std::vector<uint8_t> picture;
        const int32_t p = s32(h + 8);
        if (!r.block(p, &picture))
            return false;
        if (p >= 1)
            for (auto *list : {&faces, &objects})
                for (auto &item : *list)
                    if (item->background.empty())
                        item->background = picture;
    }

    out.version = version;
    if (!faces.empty()) {
        Json::Value array(Json::arrayValue);
        for (const auto &f : faces) {
            Json::Value o;
            o["SnapId"] = Json::UInt(f->snap_id);
            o["Chn"] = Json::Int(f->channel);
            o["Score"] = Json::Int(f->score);
            o["StartTime"] = Json::UInt(f->start_time);
            o["EndTime"] = Json::UInt(f->end_time);
            if (f->attributes_valid) {
                Json::Value a;
                a["Age"] = f->age;
                a["Beauty"] = f->beauty;
                a["Expression"] = f->expression;
                a["Gender"] = f->gender;
                a["GlassType"] = f->glasses;
                a["MouthMask"] = f->mouth_mask;
                a["Race"] = f->race;
                a["bFAttr"] = true;
                o["FaceAttr"] = a;
            }
            if (!f->face_picture.empty())
                o["Image2"] = b64(f->face_picture);
            if (!f->picture_135.empty())
                o["Image3"] = b64(f->picture_135);
            if (!f->background.empty())
                o["Image4"] = b64(f->background);
            if (!f->feature.empty())
                o["Feature"] = b64(f->feature);
            array.append(o);
        }
        Json::Value root;
        root["FaceInfo"] = array;
        out.faces = write_json(root);
    }
    if (!objects.empty()) {
        Json::Value array(Json::arrayValue);
        for (const auto &s : objects) {
            Json::Value o;
            o["SnapId"] = Json::UInt(s->snap_id);
            o["Chn"] = Json::Int(s->channel);
            o["StartTime"] = Json::UInt(s->start_time);
            o["EndTime"] = Json::UInt(s->end_time);
            o["Type"] = Json::Int(s->type);
            // An object's kind filled at most one of the two, so the one that is not empty is the
            // picture. A kind above 6 has neither.
            const auto &picture = s->picture_135.empty() ? s->picture_246 : s->picture_135;
            if (!picture.empty())
                o["ObjectImage"] = b64(picture);
            if (!s->background.empty())
                o["Background"] = b64(s->background);
            array.append(o);
        }
        Json::Value root;
        root["SnapedObjInfo"] = array;
        out.objects = write_json(root);
    }
    return true;
}

} // namespace zvwrapper
