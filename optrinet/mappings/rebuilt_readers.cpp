/*
 * Turns reply texts into the byte records callers expect, where a plain copy of the parsed record
 * will not do. One group parses into a copy of the caller's bytes, converts some texts to the
 * local code page and copies the whole back. The other parses into a separate record and writes
 * its fields to fixed offsets of the caller's buffer. Those offsets are the caller's layout and
 * must agree with the sizes given at registration. RegisterRebuiltReaders ties each reader to its
 * name and size.
 */
#include "mappings/rebuilt_readers.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "exchange/message_records.h"
#include "exchange/record_registry.h"
#include "exchange/server_records.h"
#include "exchange/text_fields.h"
#include "mappings/face_capture_records.h"
#include "mappings/mobile_access_records.h"
#include "mappings/parsed_reply.h"
#include "mappings/platform_access_records.h"
#include "mappings/remote_device_records.h"
#include "mappings/snapshot_records.h"
#include "mappings/widget_records.h"

namespace {

// Sizes of the callers' records, each the sum of what its reader lays out: 256 is two texts of
// 128, 68 is a 32-bit status and a text of 64, and 24 is a single text.
constexpr int32_t kSerialNoRecordSize = 256;
constexpr int32_t kNatStatusRecordSize = 68;
constexpr int32_t kCarPlateRecordSize = 24;
constexpr int32_t kLocalSearchEntries = 100;
constexpr int32_t kLocalSearchEntrySize = 828;
// A 32-bit count and 100 entries of 828 bytes: 4 + 82800 = 82804.
constexpr int32_t kLocalSearchRecordSize = 4 + kLocalSearchEntries * kLocalSearchEntrySize;
static_assert(kLocalSearchRecordSize == 82804, "LocalSearchRecord");

// A text into its field, cut to the field's width less its terminator.
void Put(uint8_t *field, size_t width, const std::string &text) {
    // With a width of 64, a text of 70 bytes is cut to 63. No terminator is written and the rest
    // is not cleared, so the field has to be zero beforehand; width must be at least 1, or width -
    // 1 wraps round.
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}
void PutLocal(uint8_t *field, size_t width, const std::string &text) {
    // The cut comes before the conversion, so the width limits the bytes of the text as the device
    // sent it.
    Put(field, width, text);
    FieldToLocal(reinterpret_cast<char *>(field), width);
}

// Parsed in a copy of its own (the handler's buffer has no alignment) and copied
// back; the reply's Ret decides the conversions.
template <typename T, typename Convert>
void ReadConverted(const std::string &text, const std::string &member, void *bytes, Convert convert) {
    auto record = std::make_unique<T>();
    // Starts from the caller's bytes, so a field the parse leaves alone goes back as it came. T
    // has to be a plain record, and bytes must hold sizeof(T).
    std::memcpy(record.get(), bytes, sizeof(T));
    uint32_t session = 0;
    // Starts at 0, so unless the parse sets it to 100 the conversions that ask for 100 are
    // skipped.
    int32_t ret = 0;
    TExchangeAL<T>::parseReply(text, member, &session, &ret, record.get());
    convert(*record, ret);
    std::memcpy(bytes, record.get(), sizeof(T));
}

void ReadNetCommon(const std::string &text, const std::string &member, void *bytes) {
    ReadConverted<NetCommonConfig>(text, member, bytes, [](NetCommonConfig &r, int32_t ret) {
        // With another status the name goes back unconverted, but the record is still copied.
        if (ret == 100)
            FieldToLocal(r.HostName, sizeof r.HostName);
    });
}

// Channel by channel while Ret is 100.
void ReadVideoWidgets(const std::string &text, const std::string &member, void *bytes) {
    ReadConverted<VideoWidgetConfigAll>(text, member, bytes, [](VideoWidgetConfigAll &r, int32_t ret) {
        // ret does not change in the loop, so either all the channel names are converted or none.
        for (int i = 0; ret == 100 && i < mapping::kChannels; ++i)
            FieldToLocal(r.channels[i].Name, sizeof r.channels[i].Name);
    });
}

void ReadOsdTexts(const std::string &text, const std::string &member, void *bytes) {
    // The status is left unnamed: these texts are converted whatever the reply says.
    ReadConverted<OSDInfoConfigAll>(text, member, bytes, [](OSDInfoConfigAll &r, int32_t) {
        for (OSDInfoConfig &channel : r.channels)
            for (char *info : channel.Info)
                FieldToLocal(info, 64);
    });
}

void ReadPersonAttributes(const std::string &text, const std::string &member, void *bytes) {
    ReadConverted<NetPersonAttrConfig>(text, member, bytes, [](NetPersonAttrConfig &r, int32_t) {
        // name is a plain pointer, so sizeof would give the pointer's size; the field width of 32
        // is written out instead.
        for (char *name : r.Personattr)
            FieldToLocal(name, 32);
        for (char *name : r.Persontype)
            FieldToLocal(name, 32);
    });
}

using mapping::Parsed;

// SerialNo (128) and ProductType (128), unconverted.
void ReadSerialNumber(const std::string &text, const std::string &member, void *bytes) {
    // Parsed starts from an empty record, not from the caller's bytes as ReadConverted does.
    const SerialNoAbility serial = Parsed<SerialNoAbility>(text, member);
    uint8_t *out = static_cast<uint8_t *>(bytes);
    Put(out, 128, serial.SerialNo);
    Put(out + 128, 128, serial.ProductType);
}

// NatStatus (32-bit) and NaInfoCode (64), unconverted.
void ReadNatStatus(const std::string &text, const std::string &member, void *bytes) {
    const NatStatusInfo nat = Parsed<NatStatusInfo>(text, member);
    uint8_t *out = static_cast<uint8_t *>(bytes);
    // Copied as bytes, since the caller's buffer may not be aligned for a 32-bit store.
    std::memcpy(out, &nat.NatStatus, 4);
    Put(out + 4, 64, nat.NaInfoCode);
}

void ReadCarPlate(const std::string &text, const std::string &member, void *bytes) {
    // The whole record is one text field, so a plate takes at most 23 bytes before its conversion.
    PutLocal(static_cast<uint8_t *>(bytes), kCarPlateRecordSize,
             Parsed<CarPlateConfig>(text, member).PlateName);
}

// A count and up to 100 entries, each led by the device's 276-byte network record.
void ReadLocalSearch(const std::string &text, const std::string &member, void *bytes) {
    Json::Value root;
    Json::Reader().parse(text, root, true);
    // A member that is not there comes back as a null value; it is no array, so the caller gets a
    // count of 0.
    Json::Value &list = root[member];
    uint8_t *out = static_cast<uint8_t *>(bytes);
    int32_t count = 0;
    if (list.type() == Json::arrayValue) {
        // Stops at the end of the list or at 100, whichever comes first: 250 devices found give
        // 100 entries.
        for (; count < kLocalSearchEntries && count < int32_t(list.size()); ++count) {
            // A fresh zeroed entry each time. An element that is no object is still counted and is
            // handed over as zeros, so the entries keep the positions of the list.
            NetCommonConfig entry{};
            if (list[count].type() == Json::objectValue)
                TExchangeAL<NetCommonConfig>::exchange(list[count], &entry, 1);
            // Entry 2 starts at 4 + 828 * 2 = 1660. Just the leading network record is written;
            // the rest of the 828 bytes is left as it was.
            std::memcpy(out + 4 + kLocalSearchEntrySize * count, &entry, sizeof entry);
        }
    }
    // Written last, as the loop has to settle how many entries there are.
    std::memcpy(out, &count, 4);
}

// The network and remote-device records rebuilt for the caller.
constexpr int32_t kNet3GRecordSize = 268;
constexpr int32_t kWifiRecordSize = 284;
// A count and 32 devices of 212 bytes make 6788 a channel, and 32 channels make 217216.
constexpr int32_t kV2ChannelSize = 4 + 32 * int32_t(sizeof(NetDecorderConfig));
constexpr int32_t kV2RecordSize = 32 * kV2ChannelSize;
// 20 bytes of channel fields, 32 devices of 604 bytes and the trailing count make 19352.
constexpr int32_t kV3ChannelSize = 20 + 32 * int32_t(sizeof(NetDecorderDevice_V3)) + 4;
constexpr int32_t kV3RecordSize = 32 * kV3ChannelSize;
constexpr int32_t kBaiduCloudRecordSize = 1716;
// The callers' sizes are fixed, so a change to either device record stops the build here instead
// of shifting every later channel.
static_assert(kV2RecordSize == 217216 && kV3ChannelSize == 19352 && kV3RecordSize == 619264,
              "remote devices");

// Enable, NetType, APN, DialNum and UserName (local text), Password as given, DialIP.
void ReadMobile(const std::string &text, const std::string &member, void *bytes) {
    const Net3GConfig mobile = Parsed<Net3GConfig>(text, member);
    uint8_t *out = static_cast<uint8_t *>(bytes);
    // One byte is written; bytes 1 to 3 are padding before NetType at 4 and are left alone.
    out[0] = mobile.Enable ? 1 : 0;
    std::memcpy(out + 4, &mobile.NetType, 4);
    PutLocal(out + 8, 64, mobile.APN);
    PutLocal(out + 72, 64, mobile.DialNum);
    PutLocal(out + 136, 64, mobile.UserName);
    Put(out + 200, 64, mobile.Password);
    std::memcpy(out + 264, &mobile.DialIP, 4);
}

// Texts as given, within their fields.
void ReadWifi(const std::string &text, const std::string &member, void *bytes) {
    const NetWifiConfig wifi = Parsed<NetWifiConfig>(text, member);
    uint8_t *out = static_cast<uint8_t *>(bytes);
    out[0] = wifi.Enable ? 1 : 0;
    // SSID follows the flag directly and ends at 37; three bytes of padding then bring Channel to
    // 40.
    Put(out + 1, 36, wifi.SSID);
    std::memcpy(out + 40, &wifi.Channel, 4);
    Put(out + 44, 32, wifi.NetType);
    Put(out + 76, 32, wifi.EncrypType);
    Put(out + 108, 32, wifi.Auth);
    std::memcpy(out + 140, &wifi.KeyType, 4);
    Put(out + 144, 128, wifi.Keys);
    std::memcpy(out + 272, &wifi.HostIP, 4);
    std::memcpy(out + 276, &wifi.Submask, 4);
    std::memcpy(out + 280, &wifi.GateWay, 4);
}

// Per channel a count (at most 32) and the first count entries, byte for byte.
void ReadRemoteDevicesV2(const std::string &text, const std::string &member, void *bytes) {
    auto all = std::make_unique<NetDecorderConfigAll_V2>();
    uint32_t session = 0;
    int32_t ret = 0;
    TExchangeAL<NetDecorderConfigAll_V2>::parseReply(text, member, &session, &ret, all.get());
    uint8_t *out = static_cast<uint8_t *>(bytes);
    for (int i = 0; i < mapping::kChannels; ++i) {
        uint8_t *block = out + kV2ChannelSize * i;
        // 40 devices give 32: the block has no room for more, and the count must match what is
        // copied.
        const int32_t n = int32_t(std::min<size_t>(all->channels[i].size(), 32));
        std::memcpy(block, &n, 4);
        // The data pointer of an empty vector may be null, which memcpy must not be given even for
        // a length of 0.
        if (n > 0)
            std::memcpy(block + 4, all->channels[i].data(), sizeof(NetDecorderConfig) * size_t(n));
    }
}

// Per channel its five fields, the first (at most 32) devices with their user name,
// password and configuration name in local text, and the count at the block's end.
void ReadRemoteDevicesV3(const std::string &text, const std::string &member, void *bytes) {
    auto all = std::make_unique<NetDecorderConfigAll_V3>();
    uint32_t session = 0;
    int32_t ret = 0;
    TExchangeAL<NetDecorderConfigAll_V3>::parseReply(text, member, &session, &ret, all.get());
    uint8_t *out = static_cast<uint8_t *>(bytes);
    for (int i = 0; i < mapping::kChannels; ++i) {
        const NetDecorderConfig_V3 &channel = all->channels[i];
        uint8_t *block = out + kV3ChannelSize * i;
        block[0] = channel.Enable ? 1 : 0;
        std::memcpy(block + 4, &channel.ConnType, 4);
        std::memcpy(block + 8, &channel.TourIntv, 4);
        std::memcpy(block + 12, &channel.SingleConnId, 4);
        block[16] = channel.EnCheckTime ? 1 : 0;
        const int32_t n = int32_t(std::min<size_t>(channel.Decoder.size(), 32));
        for (int32_t j = 0; j < n; ++j) {
            // A copy, as the conversions change the texts in place and the parsed channel is
            // const.
            NetDecorderDevice_V3 device = channel.Decoder[size_t(j)];
            FieldToLocal(device.UserName, sizeof device.UserName);
            FieldToLocal(device.PassWord, sizeof device.PassWord);
            FieldToLocal(device.ConfName, sizeof device.ConfName);
            // Device 1 starts at 20 + 604 = 624 in the block; slots from n on are not written.
            std::memcpy(block + 20 + sizeof device * size_t(j), &device, sizeof device);
        }
        // The count takes the last four bytes, at 19348, and is written for a channel without
        // devices too.
        std::memcpy(block + kV3ChannelSize - 4, &n, 4);
    }
}

// Enable, the first five texts, refresh time, both channel lists (at most 32 each)
// and the three record-file numbers; the other texts and the state stay zero.
void ReadBaiduCloud(const std::string &text, const std::string &member, void *bytes) {
    const BaiduCloudCfg cloud = Parsed<BaiduCloudCfg>(text, member);
    uint8_t *out = static_cast<uint8_t *>(bytes);
    out[0] = cloud.Enable ? 1 : 0;
    const char *const texts[5] = {cloud.APIKey, cloud.SecretKey, cloud.AuthorizationCode, cloud.accessToken,
                                  cloud.refreshToken};
    // The texts stand back to back from offset 1, the second at 129. strnlen stops at 128, so a
    // field filled to its end without a terminator is not read past; Put then keeps 127 bytes.
    for (int k = 0; k < 5; ++k)
        Put(out + 1 + 128 * k, 128, std::string(texts[k], strnlen(texts[k], 128)));
    // The five texts end at 641. The other five, up to 1281, and the state at 1284 lie between
    // them and this offset.
    std::memcpy(out + 1288, &cloud.refreshTime, sizeof cloud.refreshTime);
    // No length is stored for either list. Channels stand at 1320, 1324 and so on, and a full list
    // of 32 ends at 1448, where the second begins.
    for (size_t i = 0; i < std::min<size_t>(cloud.channelMain.size(), 32); ++i)
        std::memcpy(out + 1320 + 4 * i, &cloud.channelMain[i], 4);
    for (size_t i = 0; i < std::min<size_t>(cloud.channelExtra.size(), 32); ++i)
        std::memcpy(out + 1448 + 4 * i, &cloud.channelExtra[i], 4);
    // The three numbers end at 1588; the 128 bytes after them complete the record's 1716.
    std::memcpy(out + 1576, &cloud.recordFileMode, 4);
    std::memcpy(out + 1580, &cloud.recordFileSize, 4);
    std::memcpy(out + 1584, &cloud.recordFileTime, 4);
}

} // namespace

// The size given with each name is the room its reader counts on, so a reader that writes further
// needs its constant changed too.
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
    RegisterSearchRecordReader(1042, "NetLocalSearch", kLocalSearchRecordSize, ReadLocalSearch);
    RegisterSearchRecordReader(1042, "NetWork.Net3G", kNet3GRecordSize, ReadMobile);
    RegisterSearchRecordReader(1042, "NetWork.Wifi", kWifiRecordSize, ReadWifi);
    RegisterSearchRecordReader(1042, "NetWork.RemoteDeviceV2", kV2RecordSize, ReadRemoteDevicesV2);
    RegisterSearchRecordReader(1042, "NetWork.RemoteDeviceV3", kV3RecordSize, ReadRemoteDevicesV3);
    RegisterSearchRecordReader(1042, "NetWork.BaiduCloud", kBaiduCloudRecordSize, ReadBaiduCloud);
}
