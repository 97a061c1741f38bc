// The alarm status table and the JSON messages of devices logged in over the HTTP API:
// device information, channel information and event checks.
#include "device/device_connection.h"

#include "api/text_helpers.h"
#include "api/wrapper_log.h"

#include <cstring>

namespace zvwrapper {
namespace {

// Keeps the alarm status table, one row per channel and one byte per alarm slot, and reads the
// JSON messages of HTTP API devices into it. The setters write single slots by message type or
// slot number, while on_http_message writes rows directly and also keeps channel names, online
// codes and abilities. alarm_change_array compares the table with the copy from the previous
// report, so only differences reach the caller. Channel information has to arrive before event
// checks, since events find their channel by the names it stored. The order of the keys here is
// the slot order, starting at slot 5.
const char *const kSlotKeys[] = {"record",    "motion",   "io",       "hdd",      "lens cover", "smart",
                                 "pir",       "lcd",      "pid",      "sod",      "smart lcd",  "smart sod",
                                 "smart pid", "smart pd", "smart fd", "smart cc", "sound",      "vt",
                                 "pvd",       "cd",       "qd",       "lpd",      "rsd",        "ad"};
constexpr int kFirstKeyedSlot = 5, kLastKeyedSlot = 28;

// Maps a message type to its table slot, or -1 for a type without one. type_of_slot in
// set_slot_index is the reverse of this mapping, so the two must change together.
int slot_of_type(int type) {
    switch (type) {
    case 187:
        return 11;
    case 191:
        return 6;
    case 192:
        return 7;
    case 207:
        return 9;
    case 212:
        return 5;
    case 213:
        return 8;
    case 215:
        return 12;
    case 216:
        return 14;
    case 218:
        return 13;
    case 251:
        return 10;
    default:
        return -1;
    }
}

// An unknown or missing status gives -1, which keeps it apart from a channel known to be offline
// (0). The match is case-sensitive.
int online_code(const std::string &status) {
    if (status == "Online")
        return 1;
    if (status == "Sleep")
        return 3;
    if (status == "Offline")
        return 0;
    return -1;
}

// Present and, for arrays and objects, holding members.
bool non_empty(const Json::Value &v) {
    // A scalar counts as present even when it is 0, false or an empty string; null, [] and {} do
    // not.
    return !v.empty() || (!v.isNull() && !v.isArray() && !v.isObject());
}

// A name's position in the table is the byte it sets, so "Ptz" sets byte 5. Bytes are only ever
// set here: a name absent from the list leaves its byte as it was, and unknown names are skipped.
void set_channel_abilities(uint8_t abilities[8], const Json::Value &list) {
    static const char *const names[] = {"Mainstream", "Substream", "Mobilestream", "TalkHalf",
                                        "TalkFull",   "Ptz",       "NewPtz",       "Fisheye"};
    for (const Json::Value &a : list) {
        const std::string text = a.asString();
        for (int i = 0; i < 8; ++i)
            if (text == names[i])
                abilities[i] = 1;
    }
}

// The two sources use different vocabularies: only the intelligent table knows pd_vd (slot 23),
// and only the other knows cd, qd, lpd, rsd and ad. Unknown texts give -1, which callers must test
// before indexing a row.
int subtype_slot(const std::string &s, bool intelligent) {
    static const struct {
        const char *text;
        int slot;
    } state[] = {{"video_tamper", 22}, {"lcd", 15}, {"sod", 16},   {"pid", 17}, {"pd", 18},
                 {"fd", 19},           {"cc", 20},  {"sound", 21}, {"cd", 24},  {"qd", 25},
                 {"lpd", 26},          {"rsd", 27}, {"ad", 28}},
      intel[] = {{"video_tamper", 22}, {"sod", 16},   {"lcd", 15},   {"pid", 17}, {"pd", 18},
                 {"fd", 19},           {"sound", 21}, {"pd_vd", 23}, {"cc", 20}};
    if (intelligent) {
        for (auto &e : intel)
            if (s == e.text)
                return e.slot;
    } else {
        for (auto &e : state)
            if (s == e.text)
                return e.slot;
    }
    return -1;
}

} // namespace

const char *device_connection::slot_key(int slot) {
    return slot >= kFirstKeyedSlot && slot <= kLastKeyedSlot ? kSlotKeys[slot - kFirstKeyedSlot] : nullptr;
}

// Stores 0 for off, 1 for on and 2 for on with second set. alarm_changed_ describes this call
// alone: true means a slot was written, even with the value it already had.
void device_connection::set_alarm_slot(int channel, int type, bool on, bool second) {
    const int slot = slot_of_type(type);
    if (slot < 0 || channel < 0 || channel >= kMaxChannels) {
        alarm_changed_ = false;
        return;
    }
    alarm_[channel][slot] = on ? (second ? 2 : 1) : 0;
    alarm_changed_ = true;
}

// Goes through the message type so that set_alarm_slot does the bounds check and the flag. A value
// of 2 is stored as 2 and any other non-zero value as 1; slots outside 5 to 14 change nothing, not
// even alarm_changed_.
void device_connection::set_slot_index(int channel, int slot, uint8_t value) {
    static const int type_of_slot[] = {0, 0, 0, 0, 0, 212, 191, 192, 213, 207, 251, 187, 215, 218, 216};
    if (slot >= 5 && slot <= 14)
        set_alarm_slot(channel, type_of_slot[slot], value != 0, value == 2);
}

// Spreads the general smart alarm in slot 10 over the detailed slots 15 to 20, so slot 10 has to
// be set first. With row[10] at 2 and alarm_type 0x28, slots 15 and 16 become 2 and the other four
// 0.
void device_connection::copy_smart_slots(int channel, uint32_t alarm_type) {
    if (channel < 0 || channel >= kMaxChannels)
        return;
    uint8_t *row = alarm_[channel];
    // Cleared before the check of slot 10, so that an ended smart alarm also switches its details
    // off.
    std::memset(row + 15, 0, 6);
    if (row[10] == 0)
        return;
    static const struct {
        uint32_t bit;
        int slot;
    } bits[] = {{0x8, 15}, {0x20, 16}, {0x40, 17}, {0x80, 18}, {0x100, 19}, {0x200, 20}};
    for (auto &b : bits)
        if (alarm_type & b.bit)
            row[b.slot] = row[10];
}

Json::Value device_connection::alarm_change_array() {
    Json::Value list(Json::arrayValue);
    const int n = channel_count_locked();
    for (int c = 0; c < n; ++c) {
        // Stays null when the channel has no change, but is appended all the same, because the
        // position in the list is the channel number.
        Json::Value o;
        for (int s = kFirstKeyedSlot; s <= kLastKeyedSlot; ++s)
            if (alarm_[c][s] != alarm_prev_[c][s])
                o[slot_key(s)] = int(alarm_[c][s]);
        list.append(o);
    }
    // Makes the current table the new baseline, so a difference is returned once; a second call
    // straight afterwards would find none.
    std::memcpy(alarm_prev_, alarm_, sizeof alarm_);
    return list;
}

void device_connection::on_http_message(unsigned short type, const char *data, int size, outbox &out) {
    if (type < 65500 || type > 65502 || !data || size <= 0)
        return;
    Json::Value root;
    // strnlen bounds the text by size, so data needs no terminator, and anything after an early
    // one is ignored.
    if (!parse_json_text(data, strnlen(data, size_t(size)), root))
        return;
    const Json::Value &d = root["data"];
    if (type == 65500) {
        // Absent keys read as false, so bytes 2, 3 and 5 follow each message, while the talk bytes
        // 0 and 1 are set here but not cleared.
        device_http_abilities_[2] = d["support_playback_new_rec_detail"].asBool();
        device_http_abilities_[3] = d["support_playback_new_rec_file_download"].asBool();
        device_http_abilities_[5] =
            d["support_ai_pic_report"].asBool() ||
            (d.isMember("device_preview_AI_item") && non_empty(d["device_preview_AI_item"]));
        if (d.isMember("talkback")) {
            const std::string talk = d["talkback"].asString();
            if (talk == "TalkHalf")
                device_http_abilities_[0] = 1;
            if (talk == "TalkFull")
                device_http_abilities_[1] = 1;
        }
        return;
    }
    if (type == 65501) {
        const Json::Value &items = d["channel_param"]["items"];
        // The item's position becomes the channel index, and the name stored with it is what the
        // event check later looks up.
        for (Json::ArrayIndex i = 0; i < items.size() && i < Json::ArrayIndex(kMaxChannels); ++i) {
            const Json::Value &item = items[i];
            copy_text_field(http_channels_[i].name, sizeof http_channels_[i].name,
                            item["channel"].asString());
            http_channels_[i].online = online_code(item["connect_status"].asString());
            if (item.isMember("ability"))
                set_channel_abilities(channel_http_abilities_[i], item["ability"]);
        }
        return;
    }
    // Event check.
    const Json::Value &alarms = d["alarm_list"];
    // Error details count only when both keys are there, and then the message is handled even with
    // an empty alarm_list.
    const bool has_error = d.isMember("error_code") && d.isMember("reason");
    if (alarms.empty() && !has_error)
        return;
    // These locals are separate from the member alarm_changed_, which this method neither reads
    // nor writes.
    bool channel_changed = false, alarm_changed = false;
    const int n = channel_count_locked();
    for (const Json::Value &entry : alarms) {
        if (entry.empty())
            continue;
        for (const Json::Value &sys : entry["system_alarm"]) {
            if (sys.empty())
                continue;
            const bool ok = sys.isMember("hdd") && sys["hdd"].isMember("hdd_alarm_type") &&
                            sys["hdd"]["hdd_alarm_type"].asString() == "OK";
            // The disk alarm belongs to no channel and goes into row 0, slot 8. Only the exact
            // text "OK" gives 0; a missing type counts as an alarm.
            alarm_[0][8] = ok ? 0 : 2;
        }
        const Json::Value &chans = entry["channel_alarm"];
        for (Json::ArrayIndex k = 0; k < chans.size() && k <= 255; ++k) {
            const Json::Value &e = chans[k];
            if (e.empty())
                continue;
            const std::string name = e["channel"].asString();
            // An entry without a name applies to channel 0, while a name that matches no stored
            // channel is skipped. The first match wins if names repeat.
            int c = 0;
            if (!name.empty()) {
                c = -1;
                for (int i = 0; i < n; ++i)
                    if (name ==
                        std::string(http_channels_[size_t(i)].name,
                                    strnlen(http_channels_[size_t(i)].name, sizeof http_channels_[0].name))) {
                        c = i;
                        break;
                    }
                if (c < 0)
                    continue;
            }
            uint8_t *row = alarm_[c];
            if (e.isMember("camera_connect_status")) {
                const Json::Value &cs = e["camera_connect_status"];
                if (cs.isMember("connect_status")) {
                    http_channels_[size_t(c)].online = online_code(cs["connect_status"].asString());
                    channel_changed = true;
                }
                if (cs.isMember("ability"))
                    set_channel_abilities(channel_http_abilities_[c], cs["ability"]);
            }
            // Rewrites slots 5 to 11 completely: {"m":"R","s":"x"} sets slot 6 to 2, slot 10 to 1
            // and the rest to 0. For "r" the mere presence of the key gives 2.
            if (e.isMember("record_flag")) {
                alarm_changed = true;
                const Json::Value &f = e["record_flag"];
                static const struct {
                    const char *key;
                    int slot;
                } flags[] = {{"m", 6}, {"i", 7}, {"p", 11}, {"s", 10}, {"h", 8}, {"c", 9}};
                for (auto &fl : flags)
                    row[fl.slot] = !f.isMember(fl.key) ? 0 : f[fl.key].asString() == "R" ? 2 : 1;
                row[5] = f.isMember("r") ? 2 : 0;
            }
            if (e.isMember("alarm_state")) {
                alarm_changed = true;
                // The list is the full state of slots 15 to 28, so all 14 are cleared first and a
                // subtype no longer listed goes off.
                std::memset(row + 15, 0, 14);
                for (const Json::Value &st : e["alarm_state"]) {
                    const int s = subtype_slot(st["int_subtype"].asString(), false);
                    if (s > 0)
                        row[s] = 1;
                }
            }
            if (e.isMember("int_alarm")) {
                alarm_changed = true;
                // Only slots 15 to 20 are cleared here. Slots 21 to 23 (sound, video_tamper,
                // pd_vd) keep their value until an event names them with alarm_val false.
                std::memset(row + 15, 0, 6);
                const Json::Value &ia = e["int_alarm"];
                if (ia.isMember("int_subtype")) {
                    const int s = subtype_slot(ia["int_subtype"].asString(), true);
                    if (s > 0)
                        row[s] = ia["alarm_val"].asBool() ? 1 : 0;
                }
            }
            // Comes after camera_connect_status and overrides it: a channel just set to 3 for
            // "Sleep" becomes 1 when videoloss is false.
            if (e.isMember("videoloss")) {
                channel_changed = true;
                http_channels_[size_t(c)].online = e["videoloss"].asBool() ? 0 : 1;
            }
        }
    }
    if (channel_changed)
        report_http_channels(out);
    std::string error_code, reason, kind;
    if (has_error) {
        // Forces the report out even when no slot differs, as the error fields travel with it.
        alarm_changed = true;
        error_code = d["error_code"].asString();
        reason = d["reason"].asString();
        kind = d["type"].asString();
    }
    if (!alarm_changed)
        return;
    // Taken once and used in both messages below, because a second call would return only nulls.
    Json::Value list = alarm_change_array();
    if (list.empty() || !connected_)
        return;
    alarm(out, "ZVSDKAlarmStatus", list);
    Json::Value ex;
    ex["alarm_list"] = list;
    if (has_error) {
        ex["error_code"] = error_code;
        ex["reason"] = reason;
        ex["type"] = kind;
    }
    alarm(out, "ZVSDKAlarmStatusEx", ex);
}

} // namespace zvwrapper
