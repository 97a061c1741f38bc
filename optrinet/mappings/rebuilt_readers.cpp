#include "mappings/rebuilt_readers.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "commands/search_reply.h"
#include "exchange/message_records.h"
#include "exchange/server_records.h"
#include "mappings/face_capture_records.h"
#include "mappings/snapshot_records.h"
#include "mappings/widget_records.h"

namespace {

constexpr int32_t kSerialNoRecordSize = 256;
constexpr int32_t kNatStatusRecordSize = 68;
constexpr int32_t kCarPlateRecordSize = 24;
constexpr int32_t kUserRecordSize = 4264;
constexpr int32_t kLocalSearchEntries = 100;
constexpr int32_t kLocalSearchEntrySize = 828;
constexpr int32_t kLocalSearchRecordSize = 4 + kLocalSearchEntries * kLocalSearchEntrySize;
static_assert(kLocalSearchRecordSize == 82804, "LocalSearchRecord");

// A text into its field, cut to the field's width less its terminator.
void Put(uint8_t *field, size_t width, const std::string &text) {
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}
void PutLocal(uint8_t *field, size_t width, const std::string &text) {
    Put(field, width, text);
    FieldToLocal(reinterpret_cast<char *>(field), width);
}

// Parsed in a copy of its own (the handler's buffer has no alignment) and copied
// back; the reply's Ret decides the conversions.
template <typename T, typename Convert>
void ReadConverted(const std::string &text, const std::string &member, void *bytes, Convert convert) {
    auto record = std::make_unique<T>();
    std::memcpy(record.get(), bytes, sizeof(T));
    uint32_t session = 0;
    int32_t ret = 0;
    TExchangeAL<T>::parseReply(text, member, &session, &ret, record.get());
    convert(*record, ret);
    std::memcpy(bytes, record.get(), sizeof(T));
}

void ReadNetCommon(const std::string &text, const std::string &member, void *bytes) {
    ReadConverted<NetCommonConfig>(text, member, bytes, [](NetCommonConfig &r, int32_t ret) {
        if (ret == 100)
            FieldToLocal(r.HostName, sizeof r.HostName);
    });
}

// Channel by channel while Ret is 100.
void ReadVideoWidgets(const std::string &text, const std::string &member, void *bytes) {
    ReadConverted<VideoWidgetConfigAll>(text, member, bytes, [](VideoWidgetConfigAll &r, int32_t ret) {
        for (int i = 0; ret == 100 && i < mapping::kChannels; ++i)
            FieldToLocal(r.channels[i].Name, sizeof r.channels[i].Name);
    });
}

void ReadOsdTexts(const std::string &text, const std::string &member, void *bytes) {
    ReadConverted<OSDInfoConfigAll>(text, member, bytes, [](OSDInfoConfigAll &r, int32_t) {
        for (OSDInfoConfig &channel : r.channels)
            for (char *info : channel.Info)
                FieldToLocal(info, 64);
    });
}

void ReadPersonAttributes(const std::string &text, const std::string &member, void *bytes) {
    ReadConverted<NetPersonAttrConfig>(text, member, bytes, [](NetPersonAttrConfig &r, int32_t) {
        for (char *name : r.Personattr)
            FieldToLocal(name, 32);
        for (char *name : r.Persontype)
            FieldToLocal(name, 32);
    });
}

template <typename T> T Parsed(const std::string &text, const std::string &member) {
    T record{};
    uint32_t session = 0;
    int32_t ret = 0;
    TExchangeAL<T>::parseReply(text, member, &session, &ret, &record);
    return record;
}

// SerialNo (128) and ProductType (128), unconverted.
void ReadSerialNumber(const std::string &text, const std::string &member, void *bytes) {
    const SerialNoAbility serial = Parsed<SerialNoAbility>(text, member);
    uint8_t *out = static_cast<uint8_t *>(bytes);
    Put(out, 128, serial.SerialNo);
    Put(out + 128, 128, serial.ProductType);
}

// NatStatus (32-bit) and NaInfoCode (64), unconverted.
void ReadNatStatus(const std::string &text, const std::string &member, void *bytes) {
    const NatStatusInfo nat = Parsed<NatStatusInfo>(text, member);
    uint8_t *out = static_cast<uint8_t *>(bytes);
    std::memcpy(out, &nat.NatStatus, 4);
    Put(out + 4, 64, nat.NaInfoCode);
}

void ReadCarPlate(const std::string &text, const std::string &member, void *bytes) {
    PutLocal(static_cast<uint8_t *>(bytes), kCarPlateRecordSize,
             Parsed<CarPlateConfig>(text, member).PlateName);
}

// The queried name (32) and the account record of the user: right count, 128
// rights of 32 bytes, group, memo, name and password (32 each), reserved, sharable.
void ReadQueriedUser(const std::string &text, const std::string &member, void *bytes) {
    const ModifyUserConfig user = Parsed<ModifyUserConfig>(text, member);
    uint8_t *out = static_cast<uint8_t *>(bytes);
    PutLocal(out, 32, user.Name);
    uint8_t *account = out + 32;
    const int32_t rights = int32_t(std::min<size_t>(user.User.AuthorityList.size(), 128));
    std::memcpy(account, &rights, 4);
    for (int32_t i = 0; i < rights; ++i)
        Put(account + 4 + 32 * i, 32, user.User.AuthorityList[size_t(i)]);
    PutLocal(account + 4100, 32, user.User.Group);
    PutLocal(account + 4132, 32, user.User.Memo);
    PutLocal(account + 4164, 32, user.User.Name);
    Put(account + 4196, 32, user.User.Password);
    account[4229] = user.User.Sharable ? 1 : 0; // the reserved flag stays 0
}

// A count and up to 100 entries, each led by the device's 276-byte network record.
void ReadLocalSearch(const std::string &text, const std::string &member, void *bytes) {
    Json::Value root;
    Json::Reader().parse(text, root, true);
    Json::Value &list = root[member];
    uint8_t *out = static_cast<uint8_t *>(bytes);
    int32_t count = 0;
    if (list.type() == Json::arrayValue) {
        for (; count < kLocalSearchEntries && count < int32_t(list.size()); ++count) {
            NetCommonConfig entry{};
            if (list[count].type() == Json::objectValue)
                TExchangeAL<NetCommonConfig>::exchange(list[count], &entry, 1);
            std::memcpy(out + 4 + kLocalSearchEntrySize * count, &entry, sizeof entry);
        }
    }
    std::memcpy(out, &count, 4);
}

} // namespace

void RegisterRebuiltReaders() {
    RegisterSearchRecordReader(1042, "NetWork.NetCommon", int32_t(sizeof(NetCommonConfig)), ReadNetCommon);
    RegisterSearchRecordReader(1042, "AVEnc.VideoWidget", int32_t(sizeof(VideoWidgetConfigAll)),
                               ReadVideoWidgets);
    RegisterSearchRecordReader(1042, "fVideo.OSDInfo", int32_t(sizeof(OSDInfoConfigAll)), ReadOsdTexts);
    RegisterSearchRecordReader(1042, "NetWork.PersonAttrConfig", int32_t(sizeof(NetPersonAttrConfig)),
                               ReadPersonAttributes);
    RegisterSearchRecordReader(1042, "Ability.SerialNo", kSerialNoRecordSize, ReadSerialNumber);
    RegisterSearchRecordReader(1042, "Status.NatInfo", kNatStatusRecordSize, ReadNatStatus);
    RegisterSearchRecordReader(1042, "Car.CarPlate", kCarPlateRecordSize, ReadCarPlate);
    RegisterSearchRecordReader(1042, "NetWork.getUser", kUserRecordSize, ReadQueriedUser);
    RegisterSearchRecordReader(1042, "NetLocalSearch", kLocalSearchRecordSize, ReadLocalSearch);
}
