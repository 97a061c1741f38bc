// The set-configuration request's frames: binary forms, operation envelopes, the
// empty text of a request no row builds, and no connection.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "commands/set_config.h"
#include "core/crypto/scrambler.h"
#include "core/session/dvr_device.h"
#include "recording_connection.h"

namespace {

using optrinettest::RecordingConnection;

struct SetConfig : ::testing::Test {
    RecordingConnection *conn = nullptr;
    CDvrDevice *device = nullptr;
    void SetUp() override {
        auto c = std::make_unique<RecordingConnection>();
        conn = c.get();
        device = new CDvrDevice(0, DeviceLoginInfo{}, std::move(c), "127.0.0.1", "", 1, "", "", nullptr, nullptr, 0);
    }
    void TearDown() override { device->device_DecRef(); }
    static uint32_t U32(const std::string &f, size_t at) {
        uint32_t v;
        std::memcpy(&v, f.data() + at, 4);
        return v;
    }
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
    ASSERT_EQ(conn->sent.size(), 25u);
    EXPECT_EQ(conn->sent[2], 4);
    EXPECT_EQ(conn->sent[3], 2);
    EXPECT_EQ(U32(conn->sent, 8), 9u);
    EXPECT_EQ(conn->sent.substr(20), std::string(reinterpret_cast<const char *>(record), 5));

    std::string big(48, 'r');
    info.messageId = 1050;
    info.channel = 7;
    info.data = big.data();
    info.dataLength = 48;
    ASSERT_TRUE(SendSetConfig(device, info, 1, 0x1A2B, 4));
    ASSERT_EQ(conn->sent.size(), 20u + 16 + 48);
    EXPECT_EQ(U32(conn->sent, 16), 64u);
    EXPECT_EQ(conn->sent[12], 7);
    std::string body = conn->sent.substr(20) + std::string(1, '\0');
    ScramblePayload(&body[0]);
    EXPECT_EQ(uint8_t(body[0]) | uint8_t(body[1]) << 8, 16) << "(48 / 24) * 8";
    EXPECT_EQ(uint8_t(body[2]), 24);
    EXPECT_EQ(conn->sent.substr(36), big) << "the scramble stops at the prefix's zero bytes";
}

TEST_F(SetConfig, OperationEnvelopes) {
    SDK_SYSTEM_TIME t{2024, 1, 2, 0, 3, 4, 5, 0};
    ConfigSetOpenInfo info;
    info.messageId = 1450;
    info.name = "OPTimeSetting";
    info.data = &t;
    info.dataLength = 32;
    ASSERT_TRUE(SendSetConfig(device, info, 3, 0x1A2B, 4));
    EXPECT_EQ(Text(),
              "{ \"Name\" : \"OPTimeSetting\", \"OPTimeSetting\" : \"2024-01-02 03:04:05\", \"SessionID\" : \"0x1a2b\" }\n");
    EXPECT_EQ(U32(conn->sent, 16), conn->sent.size() - 20);
    EXPECT_EQ(conn->sent.back(), '\0');

    const int32_t storage[6] = {1, 2, 3, 4, 5, 6};
    info.messageId = 1460;
    info.name = "anything";
    info.data = storage;
    info.dataLength = 24;
    ASSERT_TRUE(SendSetConfig(device, info, 3, 0x1A2B, 4));
    EXPECT_NE(Text().find("\"Name\" : \"OPStorageManager\""), std::string::npos) << Text();

    const int32_t shortMachine = 0; // shorter than its 12-byte record: the rest reads zero
    info.messageId = 1450;
    info.name = "OPMachine";
    info.data = &shortMachine;
    info.dataLength = 4;
    ASSERT_TRUE(SendSetConfig(device, info, 3, 0x1A2B, 4));
    EXPECT_NE(Text().find("\"OPMachine\" : { \"Action\" : \"Reboot\", \"ResetNet\" : 0"), std::string::npos) << Text();
}

TEST_F(SetConfig, UnbuiltRequestIsTheEmptyTextAndFailuresSendNothing) {
    const int32_t value = 1;
    ConfigSetOpenInfo info;
    info.messageId = 1450;
    info.name = "OPUnknown";
    info.data = &value;
    info.dataLength = 4;
    ASSERT_TRUE(SendSetConfig(device, info, 3, 0x1A2B, 4));
    EXPECT_EQ(conn->sent.size(), 21u);
    EXPECT_EQ(conn->sent.back(), '\0');
    conn->answer = -2;
    EXPECT_FALSE(SendSetConfig(device, info, 3, 0x1A2B, 4));
    EXPECT_FALSE(SendSetConfig(nullptr, info, 3, 0x1A2B, 4));
}

} // namespace
