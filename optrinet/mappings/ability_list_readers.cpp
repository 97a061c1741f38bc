// The readers of the abilities that are lists of names (handed over as a count and
// fixed slots), of the network keyboard's two protocol lists, of the access points
// a device sees and of its maker. Every list is cut to its slots and every text to
// its slot less the zero byte, so nothing is written past the caller's record.
#include "mappings/record_readers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/record_registry.h"
#include "exchange/text_fields.h"
#include "mappings/ability_records.h"
#include "mappings/parsed_reply.h"
#include "mappings/status_records.h"

namespace {

void StoreText(uint8_t *field, size_t width, const std::string &text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// A count, then slots of width bytes: the count says how many are filled.
void StoreNames(uint8_t *out, const std::vector<std::string> &names, size_t slots, size_t width) {
    const int32_t n = int32_t(std::min(names.size(), slots));
    std::memcpy(out, &n, 4);
    for (int32_t i = 0; i < n; ++i)
        StoreText(out + 4 + size_t(i) * width, width, names[size_t(i)]);
}

using mapping::Parsed;

template <typename T, size_t Slots, size_t Width>
void ReadNameList(const std::string &text, const std::string &member, void *bytes) {
    StoreNames(static_cast<uint8_t *>(bytes), Parsed<T>(text, member).names, Slots, Width);
}

template <typename T, size_t Slots, size_t Width> void NameList(const char *name) {
    RegisterSearchRecordReader(1360, name, int32_t(4 + Slots * Width), ReadNameList<T, Slots, Width>);
}

constexpr size_t kKeyboardSlots = 32, kKeyboardWidth = 32;
constexpr int32_t kKeyboardRecordSize = int32_t(2 * (4 + kKeyboardSlots * kKeyboardWidth));
void ReadKeyboardProtocols(const std::string &text, const std::string &member, void *bytes) {
    const VNetKeyboardAbility k = Parsed<VNetKeyboardAbility>(text, member);
    auto *out = static_cast<uint8_t *>(bytes);
    StoreNames(out, k.TransProtocol, kKeyboardSlots, kKeyboardWidth);
    StoreNames(out + 4 + kKeyboardSlots * kKeyboardWidth, k.ParserProtocol, kKeyboardSlots, kKeyboardWidth);
}

// 32 entries of 140 bytes: SSID (36), RSSI, Channel, NetType, EncrypType, Auth (32).
constexpr size_t kAccessPointSize = 140;
constexpr int32_t kAccessPointListSize = int32_t(4 + mapping::kChannels * kAccessPointSize);
void ReadAccessPoints(const std::string &text, const std::string &member, void *bytes) {
    const NetWifiDeviceAll all = Parsed<NetWifiDeviceAll>(text, member);
    auto *out = static_cast<uint8_t *>(bytes);
    const int32_t n = std::max(0, std::min(all.Numbers, int32_t(mapping::kChannels)));
    std::memcpy(out, &n, 4);
    for (int32_t i = 0; i < n; ++i) {
        const NetWifiDevice &ap = all.WifiAP[i];
        uint8_t *e = out + 4 + size_t(i) * kAccessPointSize;
        StoreText(e, 36, ap.SSID);
        std::memcpy(e + 36, &ap.RSSI, 4);
        std::memcpy(e + 40, &ap.Channel, 4);
        StoreText(e + 44, 32, ap.NetType);
        StoreText(e + 76, 32, ap.EncrypType);
        StoreText(e + 108, 32, ap.Auth);
    }
}

constexpr int32_t kOemInfoSize = 388;
void ReadMaker(const std::string &text, const std::string &member, void *bytes) {
    const OEMInfo info = Parsed<OEMInfo>(text, member);
    auto *out = static_cast<uint8_t *>(bytes);
    std::memcpy(out, &info.OEMID, 4);
    StoreText(out + 4, 128, info.Name);
    StoreText(out + 132, 128, info.Telephone);
    StoreText(out + 260, 128, info.Address);
}

} // namespace

void RegisterAbilityListReaders() {
    NameList<DDNSServiceFunction, 5, 64>("DDNSService");
    NameList<CommFunction, 100, 32>("ComProtocol");
    NameList<CommFunction, 100, 32>("UartProtocol");
    NameList<PTZProtocolFunction, 100, 32>("PTZProtocol");
    NameList<MultiLangFunction, 128, 64>("MultiLanguage");
    NameList<MultiLangFunction, 128, 64>("LanguageList");
    NameList<MultVstdFunction, 3, 64>("MultiVstd");
    NameList<MultVstdFunction, 3, 64>("VstdList");
    NameList<VGAResolutionAbility, 32, 10>("VGAresolution");
    RegisterSearchRecordReader(1360, "NetKeyboardability", kKeyboardRecordSize, ReadKeyboardProtocols);
    RegisterSearchRecordReader(1020, "WifiAP", kAccessPointListSize, ReadAccessPoints);
    RegisterSearchRecordReader(1020, "OEMInfo", kOemInfoSize, ReadMaker);
}
