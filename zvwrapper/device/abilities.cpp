// What the device or one of its channels can do, by the way it was logged in, and what
// the logged-in user may do, from the right masks of the device information.
#include "device/wrapper_device.h"

#include "api/text_helpers.h"

#include <cstring>
#include <string>

namespace zvwrapper {

namespace {

// memcpy lets r + at have any alignment. The word is taken in host byte order, and the caller must
// make sure that four bytes exist at that offset.
uint32_t u32_at(const uint8_t *r, size_t at) {
    uint32_t v;
    std::memcpy(&v, r + at, 4);
    return v;
}

// n must lie in 0..31, because shifting a 32-bit word by 32 or more is undefined. Callers with
// larger numbers reduce them with % 32 first.
bool bit(uint32_t word, int n) {
    return (word >> n & 1u) != 0;
}

// "term" and "channel" of a request; false when it does not parse or holds other types.
bool read_request(const char *json, std::string &term, uint64_t &channel) {
    Json::Value root;
    if (!parse_json_text(json, root) || !root.isObject())
        return false;
    const Json::Value &t = root["term"];
    const Json::Value &c = root["channel"];
    // A missing "channel" reads as null and counts as channel 0, while a negative number or a
    // string refuses the whole request.
    if (!t.isString() || !(c.isNull() || c.isUInt64()))
        return false;
    term = t.asString();
    channel = c.isNull() ? 0 : c.asUInt64();
    return true;
}

} // namespace

// A word that would run past the end of the record reads as 0, so its bits all test as clear.
uint32_t device_connection::all_status_word(size_t at) const {
    std::lock_guard<std::mutex> l(lock_);
    return at + 4 <= kAllStatusSize ? u32_at(all_status_.data(), at) : 0;
}

// Answers for a media login. Types 3 and 6 take most stream, PTZ and talk terms from the channel's
// own status bits, other types take them from bytes of the device record, and an unknown term is
// false.
bool wrapper_device::media_ability(const std::string &term, uint64_t channel) const {
    const auto info = connection_.device_info_copy();
    const uint8_t *d = info.data();
    const uint32_t type = connection_.device_type();
    uint32_t a = 0; // 0 without status slots or past the channel count
    // The range is tested on the 64-bit value before the cast to int, since 4294967296 would
    // otherwise turn into channel 0.
    if (channel < uint64_t(kMaxChannels)) {
        uint8_t slot[kChannelSlotSize];
        connection_.channel_status(int(channel), slot);
        a = u32_at(slot, 8 + 44);
    }
    const bool per_channel = type == 3 || type == 6;
    const uint32_t control2 = u32_at(d, 500);
    // Feature n is a bit in an array of words starting at byte 552: feature(24) is bit 24 of the
    // first word, and a number from 32 on would move to the word at 556.
    auto feature = [&](int n) { return bit(u32_at(d, 552 + size_t(n / 32) * 4), n % 32); };
    const uint8_t talk_mode = d[462];
    if (term == "main stream")
        return per_channel ? bit(a, 0) : true;
    if (term == "sub stream")
        return per_channel ? bit(a, 1) : true;
    // For type 4 this bit has the reverse sense: set means that there is no mobile stream. The PTZ
    // bit in byte 229 works the same way.
    if (term == "mobile stream")
        return per_channel ? bit(a, 2) : type == 4 ? !bit(u32_at(d, 432), 6) : true;
    if (term == "ptz")
        return per_channel ? bit(a, 10) : type == 4 ? !bit(d[229], 1) : false;
    if (term == "talk to device")
        return d[185] != 0;
    if (term == "talk to device analogue audio")
        return d[185] != 0 && talk_mode == 4;
    // For type 4, talk mode 1 means half duplex, 2 full duplex, and 3 answers yes to both terms.
    if (term == "talk to channel half duplex")
        return per_channel ? bit(a, 28) : type == 4 && (talk_mode == 1 || talk_mode == 3);
    if (term == "talk to channel full duplex")
        return per_channel ? bit(a, 29) : type == 4 && (talk_mode == 2 || talk_mode == 3);
    if (term == "fisheye")
        return per_channel ? bit(a, 19) : type == 4 && d[420] != 0;
    if (term == "reverse playback")
        return bit(control2, 1);
    if (term == "human face alarm") {
        if (type == 4) {
            const uint32_t w = connection_.all_status_word(340);
            return bit(w, 7) || bit(w, 8);
        }
        return feature(6);
    }
    if (term == "human face param")
        return type != 4 && feature(7);
    if (term == "new ptz")
        return type == 4 && d[452] != 0;
    if (term == "device wireless")
        return bit(control2, 3);
    if (term == "channel wireless")
        return bit(a, 25);
    if (term == "json hdd")
        return type != 4 && feature(24);
    if (term == "new record search")
        return bit(control2, 7);
    if (term == "new record download")
        return bit(control2, 8);
    return false;
}

// Answers for an HTTP login from the ability bytes gathered per channel and per device. The
// channel limit has to come first, because channel_http_abilities uses the number as an index
// without testing it.
bool wrapper_device::http_ability(const std::string &term, uint64_t channel) const {
    if (channel > 255)
        return false;
    const auto dev = connection_.device_http_abilities();
    const auto ch = connection_.channel_http_abilities(int(channel));
    // Pairs each term with its position in the channel's eight ability bytes. The positions do not
    // follow the order of the rows.
    static const struct {
        const char *term;
        int byte;
    } channel_terms[] = {{"main stream", 0},
                         {"sub stream", 1},
                         {"mobile stream", 2},
                         {"ptz", 5},
                         {"talk to channel half duplex", 3},
                         {"talk to channel full duplex", 4},
                         {"fisheye", 7},
                         {"new ptz", 6}};
    for (const auto &t : channel_terms)
        if (term == t.term)
            return ch[size_t(t.byte)] != 0;
    if (term == "talk to device")
        return dev[0] != 0 || dev[1] != 0;
    if (term == "human face alarm")
        return dev[5] != 0;
    if (term == "new record search")
        return dev[2] != 0;
    if (term == "new record download")
        return dev[3] != 0;
    // "reverse playback", the analogue talk, the face parameters, wireless and "json hdd"
    // are not offered over the HTTP API.
    return false;
}

int wrapper_device::has_ability(const char *json) const {
    std::string term;
    uint64_t channel = 0;
    if (!read_request(json, term, channel))
        return 0;
    const bool able =
        connection_.is_media_login() ? media_ability(term, channel) : http_ability(term, channel);
    return able ? 1 : 0;
}

int wrapper_device::has_authority(const char *json) const {
    std::string term;
    uint64_t channel = 0;
    // 288 is the number of channels the masks cover: 32 in the single word, then 256 in an array
    // of eight words.
    if (!read_request(json, term, channel) || channel >= 288)
        return 0;
    static const struct {
        const char *term;
        size_t mask, array;
    } rights[] = {
        {"preview", 124, 288}, {"remote playback", 128, 320}, {"download", 132, 352}, {"ptz", 136, 384}};
    for (const auto &r : rights) {
        if (term != r.term)
            continue;
        const auto info = connection_.device_info_copy();
        if (channel < 32)
            return bit(u32_at(info.data(), r.mask), int(channel)) ? 1 : 0;
        // Channels from 32 on are counted again from 0 in the array. For "preview" on channel 100,
        // c is 68, which gives word 2 at byte 296 and bit 4.
        const uint64_t c = channel - 32;
        return bit(u32_at(info.data(), r.array + size_t(c / 32) * 4), int(c % 32)) ? 1 : 0;
    }
    return 0;
}

} // namespace zvwrapper
