/*
 * Moves the remote-device, channel-capability and channel-state records between Json::Value and
 * C++ structs, with one function body serving both directions. The direction argument is either
 * fixed into a CJsonExchanger or handed on to a mapping helper, so a key spelled once is used for
 * reading and for writing. Records that cover all channels walk their array and leave the fields
 * to the per-channel code. The capability records share one key table, which keeps digital, analog
 * and stand-alone counts of the same index on the same unit.
 */
#include "mappings/remote_device_records.h"

namespace {

// Index k of a unit: its key in a mode's flat object (digital, analog) and alone.
struct CapKeys {
    const char *digital;
    const char *analog;
    // Cannot be derived from the other two keys: at k = 6 it is "MaxPlayback" while the mode keys
    // end in "Play".
    const char *alone;
};
// Row k names counts[k] of ChnResolutionCaps, so row 3 ties "DigitalCap1080P", "AnalogCap1080P"
// and "1080P" to counts[3]. Swapping two rows would still compile and would silently move their
// counts to each other's keys.
const CapKeys kCapKeys[16] = {
    {"DigitalCapD1", "AnalogCapD1", "D1"},
    {"DigitalCap960H", "AnalogCap960H", "960H"},
    {"DigitalCap720P", "AnalogCap720P", "720P"},
    {"DigitalCap1080P", "AnalogCap1080P", "1080P"},
    {"DigitalCapCIF", "AnalogCapCIF", "CIF"},
    {"DigitalCapHD1", "AnalogCapHD1", "HD1"},
    {"DigitalCapPlay", "AnalogCapPlay", "MaxPlayback"},
    {"DigitalCapDigiTal", "AnalogCapDigiTal", "MaxDigitalChn"},
    {"DigitalCap960PChn", "AnalogCap960PChn", "960P"},
    {"DigitalCap3MChn", "AnalogCap3MChn", "3M"},
    {"DigitalCap5MChn", "AnalogCap5MChn", "5M"},
    {"DigitalCapWUXGAChn", "AnalogCapWUXGAChn", "WUXGA"},
    {"DigitalCap1080N", "AnalogCap1080N", "1080N"},
    {"DigitalCap4M", "AnalogCap4M", "4M"},
    {"DigitalCap720N", "AnalogCap720N", "720N"},
    {"DigitalCapWSVGA", "AnalogCapWSVGA", "WSVGA"},
};

} // namespace

// Expects an object holding a single set of counts. Only counts is carried; the 16 reserved bytes
// keep whatever the caller put there.
void CJsonExchanger::exchangeChnResolutionCaps(Json::Value &value, ChnResolutionCaps *caps) const {
    for (int k = 0; k < 16; ++k)
        exchangeChar(value, kCapKeys[k].alone, &caps->counts[k]);
}

// Both halves sit in one flat object of 32 keys, told apart by prefix alone: k = 1 pairs
// "AnalogCap960H" with analog.counts[1] and "DigitalCap960H" with digital.counts[1].
void CJsonExchanger::exchangeChnModeCaps(Json::Value &value, ChnModeCaps *caps) const {
    for (int k = 0; k < 16; ++k) {
        exchangeChar(value, kCapKeys[k].analog, &caps->analog.counts[k]);
        exchangeChar(value, kCapKeys[k].digital, &caps->digital.counts[k]);
    }
}

template <>
void TExchangeAL<NetDecorderConfig>::exchange(Json::Value &v, NetDecorderConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeCString(v, "UserName", r->UserName);
    x.exchangeCString(v, "PassWord", r->PassWord);
    x.exchangeCString(v, "IPAddress", r->IPAddress);
    // The number has meaning only against TcpUdpNames. The V3 device uses DigitalProtocolNames for
    // its Protocol, so check both tables before copying a value from one generation to the other.
    x.exchangeEnum(v, "Protocol", &r->Protocol, TcpUdpNames);
    x.exchangeInt(v, "Port", &r->Port);
    x.exchangeInt(v, "Channel", &r->Channel);
    x.exchangeInt(v, "Interval", &r->Interval);
}

template <>
void TExchangeAL<NetDecorderConfigAll>::exchange(Json::Value &v, NetDecorderConfigAll *r, int direction) {
    mapping::exchangeEach(v, r->channels, direction);
}
template <>
void TExchangeAL<NetDecorderConfigAll>::exchangeCount(Json::Value &v, NetDecorderConfigAll *r, int direction,
                                                      int count) {
    mapping::exchangeElements(v, r->channels, direction, count, mapping::kChannels, false);
}

template <>
void TExchangeAL<NetDecorderConfigAll_V2>::exchange(Json::Value &v, NetDecorderConfigAll_V2 *r,
                                                    int direction) {
    const CJsonExchanger x(direction);
    // The skip applies to writing only; reading visits every channel. With devices on channels 0
    // and 2 alone, writing addresses elements 0 and 2 and nothing after them.
    for (int i = 0; i < mapping::kChannels; ++i) {
        // A channel without entries is not touched: the array ends at the last one with some.
        if (direction == mapping::kToJson && r->channels[i].empty())
            continue;
        mapping::exchangeList(x.at(v, i), &r->channels[i], direction);
    }
}

template <>
void TExchangeAL<NetDecorderDevice_V3>::exchange(Json::Value &v, NetDecorderDevice_V3 *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeCString(v, "UserName", r->UserName);
    x.exchangeCString(v, "PassWord", r->PassWord);
    x.exchangeCString(v, "IPAddress", r->IPAddress);
    x.exchangeEnum(v, "Protocol", &r->Protocol, DigitalProtocolNames);
    x.exchangeInt(v, "Port", &r->Port);
    x.exchangeInt(v, "Channel", &r->Channel);
    x.exchangeInt(v, "Interval", &r->Interval);
    x.exchangeCString(v, "ConfName", r->ConfName);
    x.exchangeEnum(v, "DevType", &r->DevType, DigitalDevTypeNames);
    x.exchangeEnum(v, "StreamType", &r->StreamType, DigitalStreamTypeNames);
    x.exchangeCString(v, "MainRtspUrl", r->MainRtspUrl);
    x.exchangeCString(v, "SubRtspUrl", r->SubRtspUrl);
}

template <>
void TExchangeAL<NetDecorderConfig_V3>::exchange(Json::Value &v, NetDecorderConfig_V3 *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeEnum(v, "ConnType", &r->ConnType, ConnTypeNames);
    x.exchangeInt(v, "TourIntv", &r->TourIntv);
    // Goes through exchangeHex, unlike the integers around it; switching it to exchangeInt would
    // change its form in the JSON.
    x.exchangeHex(v, "SingleConnId", &r->SingleConnId);
    x.exchangeBool(v, "EnCheckTime", &r->EnCheckTime);
    mapping::exchangeList(x.at(v, "Decoder"), &r->Decoder,
                          direction); // addressed first: no devices write null
}

template <>
void TExchangeAL<NetDecorderConfigAll_V3>::exchange(Json::Value &v, NetDecorderConfigAll_V3 *r,
                                                    int direction) {
    mapping::exchangeEach(v, r->channels, direction);
}
template <>
void TExchangeAL<NetDecorderConfigAll_V3>::exchangeCount(Json::Value &v, NetDecorderConfigAll_V3 *r,
                                                         int direction, int count) {
    mapping::exchangeElements(v, r->channels, direction, count, mapping::kChannels, false);
}

template <>
void TExchangeAL<NetDecorderChnModeConfig>::exchange(Json::Value &v, NetDecorderChnModeConfig *r,
                                                     int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "TotalChnsModeNum", &r->TotalChnsModeNum);
    // Element i is the flat object that exchangeChnModeCaps handles, matched to TotalChnsMode[i]
    // by position, so the order of the array must be kept.
    Json::Value &modes = x.at(v, "TotalChnsMode");
    for (int i = 0; i < mapping::kChannels; ++i)
        x.exchangeChnModeCaps(x.at(modes, i), &r->TotalChnsMode[i]);
    x.exchangeInt(v, "CurChnsMode", &r->CurChnsMode);
}

template <> void TExchangeAL<ChnModeCapsTable>::exchange(Json::Value &v, ChnModeCapsTable *r, int direction) {
    const CJsonExchanger x(direction);
    // The JSON nests units under mode names while the record is one flat array. Mode 2, unit 3
    // lands in units[11], and the last pair, mode 22 and unit 3, in units[91], the end of the 92
    // entries. A change to the 4 has to be made here and in the array's size together.
    for (int m = 0; m < kChannelModes; ++m) {
        Json::Value &units = x.at(v, getChannelModeName(m));
        for (int j = 0; j < 4; ++j)
            x.exchangeChnResolutionCaps(x.at(units, j), &r->units[4 * m + j]);
    }
}

template <>
void TExchangeAL<PreHVRCapModeConfig>::exchange(Json::Value &v, PreHVRCapModeConfig *r, int direction) {
    const CJsonExchanger x(direction);
    // The 32 keys sit one level down, in a member named like the field, not directly in v.
    x.exchangeChnModeCaps(x.at(v, "PreHVRCapMode"), &r->PreHVRCapMode);
}

template <>
void TExchangeAL<NetDecorderChnStatus>::exchange(Json::Value &v, NetDecorderChnStatus *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeCString(v, "ChnName", r->ChnName);
    x.exchangeCString(v, "MaxRes", r->MaxRes);
    x.exchangeCString(v, "CurRes", r->CurRes);
    x.exchangeCString(v, "Status", r->Status);
}

template <>
void TExchangeAL<NetDecorderChnStatusAll>::exchange(Json::Value &v, NetDecorderChnStatusAll *r,
                                                    int direction) {
    mapping::exchangeEach(v, r->channels, direction);
}
