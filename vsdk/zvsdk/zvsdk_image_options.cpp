// A channel's image options (auto iris, backlight compensation, flip, mirror,
// day/night mode) as JSON, over the channel's page-587 record.
#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "vsdk/util/vsdk_log.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvsdk_params.h"

using nlohmann::json;

namespace {

using ImageRecord = std::array<uint8_t, vsdk::zv::kImageOptionsSize>;

// Byte offset of the day/night mode in the 104-byte record; dayNightMember decodes that byte and
// modeByName encodes it.
constexpr size_t kDayNightAt = 8;

// Ties a JSON key to the byte of the record that holds its switch. Each offset has to stay below
// kImageOptionsSize, because the record is indexed without a check.
struct Switch {
    const char *key;
    size_t at;
};
constexpr Switch kSwitches[] = {
    {"AutoIris", 35}, {"BLCMode", 14}, {"PictureFlip", 12}, {"PictureMirror", 11}};

// The device and the JSON number the modes differently, so both numbers are kept: device value 4
// is id 7, "Trigger", and 5 is id 8, "Schedule".
struct Mode {
    int deviceValue;
    int id;
    const char *name;
};
constexpr Mode kModes[] = {{0, 1, "Auto"},    {1, 2, "Day"},     {2, 3, "Night"}, {3, 4, "Smart Detection"},
                           {4, 7, "Trigger"}, {5, 8, "Schedule"}};

json modeValue(int id, const char *name) {
    return json{{"id", id}, {"name", name}};
}

// Lists every mode of kModes and picks the current one in the same pass. A device value outside
// the table keeps the starting value: 9 answers id 0, "unknown", beside the full list.
json dayNightMember(uint8_t deviceValue) {
    json available = json::array();
    json current = modeValue(0, "unknown");
    for (const Mode &m : kModes) {
        available.push_back(modeValue(m.id, m.name));
        if (m.deviceValue == deviceValue)
            current = modeValue(m.id, m.name);
    }
    return json{{"availableValues", std::move(available)}, {"value", std::move(current)}};
}

const Switch *findSwitch(const std::string &key) {
    for (const Switch &s : kSwitches)
        if (key == s.key)
            return &s;
    return nullptr;
}

// A switch's "value": a boolean, or an integer (non-zero is on).
bool switchValue(const json &member) {
    // at() throws when the member is no object or has no "value"; setVideoOptions catches that
    // before its write, so one bad member leaves the device unchanged.
    const json &v = member.at("value");
    if (v.is_boolean())
        return v.get<bool>();
    // Integers only: 2 turns a switch on and 0 turns it off, while 1.0 or "1" falls through to the
    // throw.
    if (v.is_number_integer())
        return v.get<int64_t>() != 0;
    throw std::invalid_argument("Not a bool");
}

// An exact, case-sensitive match: "Night" gives 2, but "night" gives 0 like any other unknown
// name.
uint8_t modeByName(const std::string &name) {
    for (const Mode &m : kModes)
        if (name == m.name)
            return static_cast<uint8_t>(m.deviceValue);
    return 0; // Auto
}

} // namespace

std::string ZvsdkInterface::getVideoOptions(int channel, std::string text) {
    try {
        const json request = json::parse(text);
        if (!request.is_array())
            throw std::invalid_argument("Not an array");
        // A failed read answers the switches off and the mode Auto.
        ImageRecord record{};
        queryImageParam(this, static_cast<unsigned>(channel), record);
        json answer = json::object();
        for (const json &item : request) {
            // An item that is not a string throws, and the whole answer becomes "{}"; a string
            // that names no option is left out of the answer.
            const std::string name = item.get<std::string>();
            if (const Switch *s = findSwitch(name))
                answer[name] = json{{"value", record[s->at] != 0}};
            else if (name == "DayNightMode")
                answer[name] = dayNightMember(record[kDayNightAt]);
        }
        return answer.dump();
    } catch (const std::exception &e) {
        vsdk::vsdkLog(std::string("ZvsdkInterface::getVideoOptions() ") + e.what());
        return "{}";
    }
}

bool ZvsdkInterface::setVideoOptions(int channel, std::string text) {
    ImageRecord record{};
    try {
        const json options = json::parse(text);
        if (!options.is_object())
            throw std::invalid_argument("Not an object");
        // Nothing is written over a record that was never read.
        if (!queryImageParam(this, static_cast<unsigned>(channel), record)) {
            vsdk::vsdkLog("ZvsdkInterface::setVideoOptions() the channel's image options could not be read");
            return false;
        }
        // Only the named bytes change; the rest of the record goes back as it was read. Unknown
        // keys are skipped.
        for (const auto &member : options.items()) {
            if (const Switch *s = findSwitch(member.key()))
                record[s->at] = switchValue(member.value()) ? 1 : 0;
            else if (member.key() == "DayNightMode")
                record[kDayNightAt] = modeByName(member.value().at("value").get<std::string>());
        }
    } catch (const std::exception &e) {
        vsdk::vsdkLog(std::string("ZvsdkInterface::setVideoOptions() ") + e.what());
        return false;
    }
    const std::vector<std::vector<uint8_t>> elements{std::vector<uint8_t>(record.begin(), record.end())};
    return vsdk::zv::writeApplied(
        vsdk::zv::writePage(connection(), vsdk::zv::kPageImageOptions, nullptr, elements, configWaitMs()));
}
