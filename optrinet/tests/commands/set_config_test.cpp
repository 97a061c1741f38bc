// The set-configuration request's frames: binary forms, operation envelopes, the
// empty text of a request no row builds, and no connection; the named sets' forms by
// channel, the channel count bounded to the caller's 32 records, names without a row,
// channel names, debug texts, and texts converted to UTF-8 within their fields in a
// two-byte code page.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/set_config.h"
#include "core/crypto/scrambler.h"
#include "core/session/dvr_device.h"
#include "exchange/json_reader.h"
#include "exchange/json_value.h"
#include "made_locale.h"
#include "mappings/record_writers.h"
#include "recording_connection.h"

namespace {

using optrinettest::RecordingConnection;

// Builds set requests into a ConfigSetOpenInfo, passes them to SendSetConfig on a device without a
// network, and checks the bytes its connection recorded. The connection moves into the device, so
// conn is a borrowed pointer that must not be used once TearDown has dropped the device's
// reference. U32 reads header fields from the recorded frame, and Text turns a scrambled text body
// back into plain text. NamedSet adds the configuration writers and a one-call send that the
// table-driven tests loop over.
struct SetConfig : ::testing::Test {
    RecordingConnection *conn = nullptr;
    CDvrDevice *device = nullptr;
    void SetUp() override {
        auto c = std::make_unique<RecordingConnection>();
        // The raw pointer has to be taken before the move below, which leaves c empty.
        conn = c.get();
        device = new CDvrDevice(0, DeviceLoginInfo{}, std::move(c), "127.0.0.1", "", 1, "", "", nullptr,
                                nullptr, 0);
    }
    void TearDown() override { device->device_DecRef(); }
    // Copies four bytes in the host's order, so the expected values hold where that order is
    // little-endian. The caller must make sure that at + 4 lies within the frame.
    static uint32_t U32(const std::string &f, size_t at) {
        uint32_t v;
        std::memcpy(&v, f.data() + at, 4);
        return v;
    }
    // Skips the 20-byte header and scrambles the body a second time, which restores the plain
    // text, then cuts it at the first zero byte. A body of one zero byte gives the empty text. A
    // frame shorter than 20 bytes would make substr throw.
    std::string Text() const {
        std::string body = conn->sent.substr(20);
        ScramblePayload(&body[0]);
        return body.substr(0, body.find('\0'));
    }
};

TEST_F(SetConfig, BinarySetsKeepTheirBytes) {
    const uint8_t record[5] = {1, 0, 2, 0, 3};
    ConfigSetOpenInfo info;
    info.messageId = 1056;
    info.commandId = 4;
    info.channel = 2;
    info.data = record;
    info.dataLength = 5;
    ASSERT_TRUE(SendSetConfig(device, info, 9, 0x1A2B, 4));
    // 20 header bytes and the 5 record bytes: this form adds neither a prefix nor a closing zero.
    ASSERT_EQ(conn->sent.size(), 25u);
    EXPECT_EQ(conn->sent[2], 4);
    EXPECT_EQ(conn->sent[3], 2);
    EXPECT_EQ(U32(conn->sent, 8), 9u);
    EXPECT_EQ(conn->sent.substr(20), std::string(reinterpret_cast<const char *>(record), 5));

    // 48 bytes are two 24-byte records. This message puts a 16-byte prefix before them, so the
    // length field counts 16 + 48 = 64. The filler has no zero byte, so scrambled data would show
    // up in the last comparison.
    std::string big(48, 'r');
    info.messageId = 1050;
    info.channel = 7;
    info.data = big.data();
    info.dataLength = 48;
    ASSERT_TRUE(SendSetConfig(device, info, 1, 0x1A2B, 4));
    ASSERT_EQ(conn->sent.size(), 20u + 16 + 48);
    EXPECT_EQ(U32(conn->sent, 16), 64u);
    EXPECT_EQ(conn->sent[12], 7);
    // The added zero ends the body for ScramblePayload, because this binary form carries no
    // closing zero of its own.
    std::string body = conn->sent.substr(20) + std::string(1, '\0');
    ScramblePayload(&body[0]);
    // The first two prefix bytes are joined as a little-endian number, 16 + (0 << 8) here.
    EXPECT_EQ(uint8_t(body[0]) | uint8_t(body[1]) << 8, 16) << "(48 / 24) * 8";
    EXPECT_EQ(uint8_t(body[2]), 24);
    EXPECT_EQ(conn->sent.substr(36), big) << "the scramble stops at the prefix's zero bytes";
}

TEST_F(SetConfig, OperationEnvelopes) {
    // The fourth and eighth members do not appear in the text: 2024, 1, 2 make the date, and 3, 4,
    // 5 make the time, each padded to two digits.
    SDK_SYSTEM_TIME t{2024, 1, 2, 0, 3, 4, 5, 0};
    ConfigSetOpenInfo info;
    info.messageId = 1450;
    info.name = "OPTimeSetting";
    info.data = &t;
    info.dataLength = 32;
    ASSERT_TRUE(SendSetConfig(device, info, 3, 0x1A2B, 4));
    EXPECT_EQ(Text(), "{ \"Name\" : \"OPTimeSetting\", \"OPTimeSetting\" : \"2024-01-02 03:04:05\", "
                      "\"SessionID\" : \"0x1a2b\" }\n");
    // The length field counts the closing zero byte, unlike the text that Text returns.
    EXPECT_EQ(U32(conn->sent, 16), conn->sent.size() - 20);
    EXPECT_EQ(conn->sent.back(), '\0');

    const int32_t storage[6] = {1, 2, 3, 4, 5, 6};
    info.messageId = 1460;
    // For message 1460 the given name is not used: the envelope is expected to say
    // OPStorageManager whatever the caller wrote.
    info.name = "anything";
    info.data = storage;
    info.dataLength = 24;
    ASSERT_TRUE(SendSetConfig(device, info, 3, 0x1A2B, 4));
    EXPECT_NE(Text().find("\"Name\" : \"OPStorageManager\""), std::string::npos) << Text();

    // The data is a single int with nothing of the caller's behind it, so the writer must stop at
    // dataLength instead of reading a full record from the stack.
    const int32_t shortMachine = 0; // shorter than its 12-byte record: the rest reads zero
    info.messageId = 1450;
    info.name = "OPMachine";
    info.data = &shortMachine;
    info.dataLength = 4;
    ASSERT_TRUE(SendSetConfig(device, info, 3, 0x1A2B, 4));
    EXPECT_NE(Text().find("\"OPMachine\" : { \"Action\" : \"Reboot\", \"ResetNet\" : 0"), std::string::npos)
        << Text();
}

TEST_F(SetConfig, UnbuiltRequestIsTheEmptyTextAndFailuresSendNothing) {
    const int32_t value = 1;
    ConfigSetOpenInfo info;
    info.messageId = 1450;
    info.name = "OPUnknown";
    info.data = &value;
    info.dataLength = 4;
    ASSERT_TRUE(SendSetConfig(device, info, 3, 0x1A2B, 4));
    // The send succeeds although no text was built: 20 header bytes and the one zero byte that
    // closes the empty text.
    EXPECT_EQ(conn->sent.size(), 21u);
    EXPECT_EQ(conn->sent.back(), '\0');
    // From here the connection answers each send with -2, which SendSetConfig has to turn into
    // false. A null device gives false as well.
    conn->answer = -2;
    EXPECT_FALSE(SendSetConfig(device, info, 3, 0x1A2B, 4));
    EXPECT_FALSE(SendSetConfig(nullptr, info, 3, 0x1A2B, 4));
}

// The named sets: the configuration writers plugged in, the body text of a set.
struct NamedSet : SetConfig {
    void SetUp() override {
        // The base SetUp creates conn and device, which Send needs. The writers are registered
        // again before each test of this fixture, so the registration has to bear repetition.
        SetConfig::SetUp();
        RegisterConfigurationWriters();
    }
    // The body text of a set of the name, or "" when nothing was sent.
    std::string Send(int32_t messageId, const std::string &name, int32_t channel,
                     const std::vector<uint8_t> &data, int32_t channelCount) {
        ConfigSetOpenInfo info;
        info.messageId = messageId;
        info.name = name;
        info.channel = channel;
        info.data = data.data();
        info.dataLength = int32_t(data.size());
        // Clearing first keeps a failed send from returning the text of the one before. An empty
        // result can still mean either no frame or a body of one zero byte, and callers tell them
        // apart by sent.size(), which is 21 in the second case.
        conn->sent.clear();
        if (!SendSetConfig(device, info, 1, 0x1A2B, channelCount) || conn->sent.size() < 21)
            return "";
        return Text();
    }
    // The parser's result is not looked at, so a text that does not parse is noticed through the
    // caller's checks on the members of the returned value.
    static Json::Value Parsed(const std::string &text) {
        Json::Value root;
        Json::Reader().parse(text, root, true);
        return root;
    }
};

TEST_F(NamedSet, FormsFollowTheChannelAndTheCountStaysWithinTheCallersArray) {
    struct Case {
        const char *name;
        int32_t channel;
        size_t bytes;
        int32_t count;
        const char *member; // the envelope's member, "" for a bare array
        int elements;       // of the member or the array, -1 for an object
        int32_t opt;        // 0: none
        int32_t ret;        // -1: none
    };
    // The sizes with [ff] cover 32 channels: 43520 is 32 * 1360 and 5120 is 32 * 160. A count of
    // 40 must therefore stop at 32, or the writer would read past the caller's bytes. Some names
    // ignore the count: with 4 channels, SmartFace.Common and AVEnc.VideoColor still give 32
    // elements.
    const Case cases[] = {
        {"Record.[ff]", -1, 43520, 40, "", 32, 0, -1},
        {"Record.[ff]", -1, 43520, 0, "", 0, 0, -1},
        {"Record.[2]", 2, 1360, 4, "Record.[2]", -1, 0, -1},
        {"AVEnc.VideoWidget", -1, 11520, 3, "", 3, 0, -1},
        {"Simplify.Encode.[1]", 1, 160, 4, "Simplify.Encode.[1]", 1, 0, 0},
        {"Simplify.Encode.[ff]", -1, 5120, 40, "Simplify.Encode.[ff]", 32, 0, 0},
        {"SmartFace.Common", -1, 18432, 4, "SmartFace.Common", 32, 4, -1},
        // One channel of the static parameters is its own 24 bytes, not the array.
        {"AVEnc.EncodeStaticParam.[3]", 3, 24, 4, "AVEnc.EncodeStaticParam.[3]", -1, 0, -1},
        {"AVEnc.VideoColor.[ff]", -1, 4864, 4, "AVEnc.VideoColor.[ff]", 32, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " count " + std::to_string(c.count));
        const Json::Value root =
            Parsed(Send(1040, c.name, c.channel, std::vector<uint8_t>(c.bytes, 0), c.count));
        // A bare array has no member to look up, so the root itself is the body to check.
        const Json::Value &body = *c.member ? root[c.member] : root;
        if (*c.member)
            EXPECT_EQ(root["Name"].asString(), c.member);
        else
            EXPECT_TRUE(root["Name"].isNull()) << "a bare array has no envelope";
        if (c.elements < 0)
            EXPECT_EQ(body.type(), Json::objectValue);
        else if (c.elements == 0)
            EXPECT_TRUE(body.isNull());
        else
            EXPECT_EQ(body.size(), unsigned(c.elements));
        // A missing member reads as 0 through asInt, which is why 0 in the table stands for no
        // opt.
        EXPECT_EQ(root["opt"].asInt(), c.opt);
        // Ret needs its own null test: Simplify.Encode sends a real 0, which asInt alone could not
        // tell from a missing member.
        EXPECT_EQ(root["Ret"].isNull() ? -1 : root["Ret"].asInt(), c.ret);
    }
}

TEST_F(NamedSet, NamesWithoutARowChannelNamesAndDebugTexts) {
    EXPECT_EQ(Send(1040, "Guide", -1, std::vector<uint8_t>(4, 1), 4), "");
    EXPECT_EQ(conn->sent.size(), 21u) << "a body of one zero byte";
    EXPECT_EQ(Send(1040, "NULL", -1, std::vector<uint8_t>(208, 1), 4), "");
    EXPECT_EQ(conn->sent.size(), 21u);

    // 32 slots of 64 bytes. Three are filled but the channel count is 2, so "Hall" must stay out
    // of the list.
    std::vector<uint8_t> names(2048, 0);
    std::memcpy(names.data(), "Door", 4);
    std::memcpy(names.data() + 64, "Yard", 4);
    std::memcpy(names.data() + 128, "Hall", 4);
    const Json::Value titles = Parsed(Send(1046, "ChannelTitle", -1, names, 2));
    EXPECT_EQ(titles["Ret"].asInt(), 100);
    ASSERT_EQ(titles["ChannelTitle"].size(), 2u) << "the channel count's names";
    EXPECT_EQ(titles["ChannelTitle"][1].asString(), "Yard");

    // The seven characters are passed without a closing zero, so the text has to end at
    // dataLength.
    const std::string command = "ls /mnt";
    const Json::Value debug =
        Parsed(Send(1052, "DebugCamera", -1, std::vector<uint8_t>(command.begin(), command.end()), 4));
    EXPECT_EQ(debug["DebugCamera"].asString(), command);
    EXPECT_EQ(Send(1052, "DebugShell", -1, std::vector<uint8_t>(command.begin(), command.end()), 4), "");
}

// The name lists of a count and 64-byte slots send the first count names as given;
// a count beyond the slots or the caller's bytes, or below zero, reads no further,
// and a name that fills its slot ends with the slot.
TEST_F(NamedSet, NameListsSendTheirCountOfNamesWithinTheSlots) {
    const std::string full(64, 'v');
    struct Case {
        const char *name;
        size_t bytes;
        int32_t count;
        std::string names; // joined by "|"
    };
    // 8196 is 4 + 128 * 64 and 196 is 4 + 3 * 64. With 4 + 4 * 64 bytes, a count of 1000 stops at
    // the fourth slot, where the caller's bytes end. Ability.SupportVstd stops at its third slot
    // even though the bytes hold a fourth.
    const Case cases[] = {
        {"General.SupportLang", 8196, 2, "n0|n1"},
        {"General.SupportLang", 8196, 0, ""},
        {"General.SupportLang", 8196, -5, ""},
        {"General.SupportLang", 4 + 4 * 64, 1000, "n0|n1|n2|" + full},
        {"Ability.SupportVstd", 196, 2, "n0|n1"},
        {"Ability.SupportVstd", 4 + 4 * 64, 7, "n0|n1|n2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " count " + std::to_string(c.count));
        std::vector<uint8_t> record(c.bytes, 0);
        std::memcpy(record.data(), &c.count, 4);
        // Fills whole slots only; for 196 bytes the last one is i = 2, ending at 4 + 128 + 64.
        // Slot 3 gets the 64-character name, which leaves no room for a zero, while shorter names
        // are ended by the zeros already in the record.
        for (size_t i = 0; 4 + i * 64 + 64 <= record.size(); ++i) {
            const std::string n = i == 3 ? full : "n" + std::to_string(i);
            std::memcpy(record.data() + 4 + i * 64, n.data(), n.size());
        }
        const Json::Value root = Parsed(Send(1040, c.name, -1, record, 4));
        EXPECT_EQ(root["Name"].asString(), c.name);
        const Json::Value &got = root[c.name];
        const bool joined = std::string(c.name) == "Ability.SupportVstd"; // one text of the names
        EXPECT_EQ(got.type() == Json::stringValue, joined);
        std::string names = joined ? got.asString() : std::string();
        // Lists are joined with the same separator that the one-text form already contains, so
        // both forms compare against one expected string.
        for (unsigned i = 0; !joined && got.type() == Json::arrayValue && i < got.size(); ++i)
            names += (i ? "|" : "") + got[i].asString();
        EXPECT_EQ(names, c.names);
        EXPECT_TRUE(joined || !c.names.empty() || got.isNull()) << "no names: no list";
    }
}

// Two-byte local characters take three bytes in UTF-8: the host name's 31 characters
// come out cut at a character boundary within the field, the caller's bytes as given.
TEST_F(NamedSet, ConvertedTextsAreCutWithinTheirFieldAtACharacter) {
    optrinettest::MadeLocale gbk("zh_CN", "GBK");
    if (!gbk.ok())
        GTEST_SKIP() << "no zh_CN locale source";
    // 31 characters of two bytes fill 62 bytes of the name. In UTF-8 they would need 93, so the
    // text has to be shortened.
    std::vector<uint8_t> common(276, 0);
    for (size_t i = 0; i < 31; ++i) { // U+5F20 in GBK
        common[2 * i] = 0xD5;
        common[2 * i + 1] = 0xC5;
    }
    // The copy shows whether the conversion wrote into the caller's record. If it did, the second
    // send below would convert text that is already UTF-8.
    const std::vector<uint8_t> given = common;
    const std::string text = Send(1040, "NetWork.NetCommon", -1, common, 4);
    const std::string host = Parsed(text)["NetWork.NetCommon"]["HostName"].asString();
    std::string want;
    for (int i = 0; i < 21; ++i)
        want += "\xE5\xBC\xA0";
    EXPECT_EQ(host, want) << "63 bytes: 21 whole characters";
    EXPECT_EQ(common, given);
    EXPECT_EQ(Send(1040, "NetWork.NetCommon", -1, common, 4), text) << "a retried set sends the same text";
}

} // namespace
