// The face records beyond the checker's tables: their rows in the reply handler, and
// the real texts under a decimal-comma locale, which must neither reach the device
// nor misread its "36.5".
#include "commands/search_reply.h"
#include "mappings/face_capture_records.h"
#include "mappings/record_readers.h"

#include "../exchange/json_test_support.h"
#include "made_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::vector<uint8_t>> g_handed;

int32_t Keep(CDvrChannel *, char *record, int32_t length, void *, void *) {
    g_handed.emplace_back(record, record + (record ? length : 0));
    return 1;
}

int32_t Feed(const std::string &name, int64_t channel, const std::string &body) {
    SearchChannelView v;
    v.callback = Keep;
    v.queryKind = 5;
    v.messageId = 1042;
    v.name = name;
    v.channelNo = channel;
    return ParseSearchReply(v, body.c_str(), int32_t(body.size() + 1));
}

TEST(FaceCaptureReaders, RowsReadTheirMemberIntoTheirSize) {
    RegisterConfigurationReaders();
    struct Row {
        const char *name;
        int64_t channel;
        const char *body;
        size_t size;
        size_t offset; // of the int32 the body sets to 7
    };
    const Row rows[] = {
        {"SmartFace.AlarmNVR.[ff]", -1, "\"SmartFace.AlarmNVR.[ff]\":[null,{\"SendMsgToIPCDelaySec\":7}]", 50176,
         1568 + 1564},
        {"SmartFace.AlarmNVR.[3]", 3, "\"SmartFace.AlarmNVR.[3]\":{\"SendMsgToIPCDelaySec\":7}", 1568, 1564},
        {"SmartFace.Temperature", 0, "\"SmartFace.Temperature\":{\"LaserEnable\":7}", 56, 8},
        {"SmartFace.FaceMode", 0, "\"SmartFace.FaceMode\":{\"CaptureMode\":7}", 16, 0},
        {"NetWork.PersonAttrConfig", 0, "\"NetWork.PersonAttrConfig\":{\"TypeUseNum\":7}", 456, 324},
        {"FaceFrame.Track", 0, "\"FaceFrame.Track\":{\"Color1\":7}", 204, 8},
    };
    for (const Row &row : rows) {
        g_handed.clear();
        EXPECT_EQ(Feed(row.name, row.channel, std::string("{\"Ret\":100,") + row.body + "}"), 1) << row.name;
        ASSERT_EQ(g_handed.size(), 1u) << row.name;
        ASSERT_EQ(g_handed[0].size(), row.size) << row.name;
        int32_t value = 0;
        std::memcpy(&value, g_handed[0].data() + row.offset, 4);
        EXPECT_EQ(value, 7) << row.name;
    }
}

// A German locale compiled into a scratch folder: the build hosts carry only C.
class DecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        locale_ = std::make_unique<optrinettest::MadeLocale>("de_DE", "UTF-8");
        if (!locale_->ok())
            GTEST_SKIP() << "no de_DE locale could be made";
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5") << "the locale does not write a decimal comma";
    }
    void TearDown() override { locale_.reset(); }
    std::unique_ptr<optrinettest::MadeLocale> locale_;
};

TEST_F(DecimalCommaLocale, RealTextsStayDecimalPoints) {
    jsontest::TraceCapture quiet; // the members the reply lacks
    SmartFaceTemperature t{};
    t.Temperature = 36.5f;
    std::string text;
    TExchangeAL<SmartFaceTemperature>::toJson(&t, &text);
    EXPECT_EQ(jsontest::Parse(text)["Temperature"].asString(), "36.500000") << text;

    SmartFaceAlarm alarm{};
    uint32_t session = 0;
    int32_t ret = 0;
    TExchangeAL<SmartFaceAlarm>::parseReply(
        "{\"Name\":\"SmartFace.Alarm\",\"Ret\":100,\"SmartFace.Alarm\":{\"Tempeuture\":\"37.3\",\"OffsetTemp\":\"-0.5\"}}",
        "SmartFace.Alarm", &session, &ret, &alarm);
    EXPECT_FLOAT_EQ(alarm.Tempeuture, 37.3f);
    EXPECT_FLOAT_EQ(alarm.OffsetTemp, -0.5f);
}

} // namespace
