// The records that own texts or lists (name lists, watermarks, the simplified set
// form, the digital encoders' channel list), the count forms of the per-channel
// collections, and the counts that size a list or a bit mask.
#include "mappings/ability_records.h"
#include "mappings/alarm_records.h"
#include "mappings/analysis_records.h"
#include "mappings/encode_records.h"
#include "mappings/snapshot_records.h"
#include "mappings/widget_records.h"

#include "../exchange/json_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Both texts as the JSON layer reads them (its writer spaces arrays its own way).
std::string canonical(const std::string &text) {
    return jsontest::Fast(jsontest::Parse(text));
}

// The text comes back exactly as toJson made it, trailing newline included, as the raw comparison
// of the "PAL|NTSC" text shows. Checks that do not care about layout pass the result through
// canonical first.
template <typename T> std::string written(T &record) {
    std::string text;
    TExchangeAL<T>::toJson(&record, &text);
    return text;
}

// Two list forms are covered: one text whose names are separated by a bar, and a JSON array with
// one name per element.
TEST(NameLists, ReadAndWriteTheirForms) {
    struct Case {
        const char *json;
        // Splitting keeps empty names: "PAL|" gives PAL and an empty second name, and an empty
        // text gives one empty name rather than none. The number 7 is no text, so it reads like
        // the empty text.
        Names want;
    } const vstd[] = {
        {R"("PAL|NTSC")", {"PAL", "NTSC"}},
        {R"("")", {""}},
        {R"("PAL|")", {"PAL", ""}},
        {"7", {""}},
    };
    for (const Case &c : vstd) {
        // A fresh record for each case, so names read by an earlier case cannot satisfy a later
        // one.
        MultVstdFunction r;
        TExchangeAL<MultVstdFunction>::fromJson(c.json, &r);
        EXPECT_EQ(r.names, c.want) << c.json;
    }
    MultVstdFunction two{{"PAL", "NTSC"}};
    EXPECT_EQ(written(two), "\"PAL|NTSC\"\n");

    // An element that gives no text still takes its place in the list, so positions match the
    // JSON: 5 and null become empty names, true becomes "true". The way back is therefore no exact
    // round trip, as the four elements are written as texts.
    MultiLangFunction langs;
    TExchangeAL<MultiLangFunction>::fromJson(R"(["English", 5, true, null])", &langs);
    EXPECT_EQ(langs.names, (Names{"English", "", "true", ""}));
    EXPECT_EQ(canonical(written(langs)), canonical(R"(["English","","true",""])"));

    // The read-only lists read whatever direction they are given.
    Json::Value value = jsontest::Parse(R"(["DynDNS","No-IP"])");
    // Direction 0 is the one that writes in the count forms further down, yet here the list must
    // be filled from the value.
    DDNSServiceFunction ddns;
    TExchangeAL<DDNSServiceFunction>::exchange(value, &ddns, 0);
    EXPECT_EQ(ddns.names, (Names{"DynDNS", "No-IP"}));
    VNetKeyboardAbility keyboard;
    // The two lists have different lengths, one name and two, so a mix-up of the members would
    // show.
    TExchangeAL<VNetKeyboardAbility>::fromJson(R"({"ParserProtocol":["P"],"TransProtocol":["T1","T2"]})",
                                               &keyboard);
    EXPECT_EQ(keyboard.TransProtocol, (Names{"T1", "T2"}));
    EXPECT_EQ(keyboard.ParserProtocol, (Names{"P"}));
}

TEST(WaterMarks, NullElementsKeepTheirChannel) {
    auto marks = std::make_unique<WaterMarkConfigAll>();
    // Set before the read, so that a null element which reset its channel, or moved later elements
    // up, would be noticed.
    marks->channels[1].Key = "kept";
    TExchangeAL<WaterMarkConfigAll>::fromJson(
        R"([{"Enable":true,"Key":"k","UserData":"a long user text"},null])", marks.get());
    EXPECT_TRUE(marks->channels[0].Enable);
    EXPECT_EQ(marks->channels[0].UserData, "a long user text");
    EXPECT_EQ(marks->channels[1].Key, "kept");
    std::string text;
    // The last argument limits the writing to one channel. Channel 1 still holds "kept" and must
    // not appear in the text.
    TExchangeAL<WaterMarkConfigAll>::toJson(marks.get(), &text, 1);
    EXPECT_EQ(canonical(text), canonical(R"([{"Enable":true,"Key":"k","UserData":"a long user text"}])"));
}

TEST(Lists, ReadOneElementPerJsonElement) {
    UploadConfig upload;
    // Five stale entries tell the possible outcomes apart: appending would end with 7, overwriting
    // in place would leave 5, and clearing first gives the expected 2.
    upload.UpLoadInfo.resize(5);
    TExchangeAL<UploadConfig>::fromJson(
        R"({"UploadEn":1,"UpLoadInfo":[{"channelID":2,"uploadTime":"2021-02-03 04:05:06"},{}]})", &upload);
    ASSERT_EQ(upload.UpLoadInfo.size(), 2u) << "cleared first";
    EXPECT_EQ(upload.UpLoadInfo[0].channelID, 2);
    EXPECT_EQ(upload.UpLoadInfo[0].uploadTime.second, 6);
    // The variable hides the written template from its own declaration on, so the lambda calls
    // toJson itself. The lambda also lets the parsed value be const.
    const Json::Value written = jsontest::Parse([&] {
        std::string text;
        TExchangeAL<UploadConfig>::toJson(&upload, &text);
        return text;
    }());
    EXPECT_EQ(written["UpLoadInfo"].size(), 2u);
    SnapTimeConfigList snaps;
    // The empty object counts as an entry too, so three elements give three entries whatever
    // members they carry.
    TExchangeAL<SnapTimeConfigList>::fromJson(R"([{"SnapInterval":5},{"Enable":1},{}])", &snaps);
    ASSERT_EQ(snaps.entries.size(), 3u);
    EXPECT_EQ(snaps.entries[0].SnapInterval, 5);

    SplitDisplayConfig split{};
    // The JSON has false for channel 5. The preset true survives only if the read stops at the
    // count of 2.
    split.ChannelState[5] = true;
    Json::Value value =
        jsontest::Parse(R"({"ChannelState":[true,true,true,true,true,false],"DecChSeq":[7]})");
    // Channel 2 checks the other side of the same limit: it starts false, the JSON says true, and
    // it must stay false.
    TExchangeAL<SplitDisplayConfig>::exchangeCount(value, &split, 1, 2);
    EXPECT_TRUE(split.ChannelState[1]);
    EXPECT_FALSE(split.ChannelState[2]) << "beyond the count: not read";
    EXPECT_TRUE(split.ChannelState[5]);
    EXPECT_EQ(split.DecChSeq[0], 7) << "the second loop is not counted";
}

TEST(SimplifiedEncoders, TheListIsSizedToTheCount) {
    EncodeConfigAll_SIMPLIIFY list;
    // Seven entries to begin with, so reaching four means the list was shrunk to the count and not
    // merely grown.
    list.channels.resize(7);
    // Three elements against a count of 4: the list's size follows the count, not the length of
    // the JSON array.
    Json::Value value = jsontest::Parse(R"([{"MainFormat":{"Video":{"FPS":25}}},null,{}])");
    TExchangeAL<EncodeConfigAll_SIMPLIIFY>::exchangeCount(value, &list, 1, 4);
    ASSERT_EQ(list.channels.size(), 4u);
    EXPECT_EQ(list.channels[0].dstMainFmt.vfFormat.nFPS, 25);
    TExchangeAL<EncodeConfigAll_SIMPLIIFY>::exchangeCount(value, &list, 1, 100000);
    EXPECT_EQ(list.channels.size(), 32u) << "bounded to the channels a record holds";
    // A negative count must be caught before it becomes an unsigned size, where -1 would turn into
    // the largest possible length. The result is an empty list.
    TExchangeAL<EncodeConfigAll_SIMPLIIFY>::exchangeCount(value, &list, 1, -1);
    EXPECT_TRUE(list.channels.empty());

    list.channels.resize(4);
    // The value starts as null, so the four elements counted below all come from the write.
    Json::Value out;
    TExchangeAL<EncodeConfigAll_SIMPLIIFY>::exchangeCount(out, &list, 0, 4);
    EXPECT_EQ(out.size(), 4u) << "setting four channels writes four elements";
}

TEST(CountForms, WriteTheFirstChannelsOnly) {
    auto motion = std::make_unique<SDK_MOTIONCONFIG_ALL>();
    // The record is plain data, so zeroing its bytes gives a defined start, and channel 1's Level
    // of 4 is the one value set for the request.
    std::memset(motion.get(), 0, sizeof *motion);
    motion->channels[1].Level = 4;
    std::string text;
    // The last argument is the channel count: 2 gives an array of two elements under the member
    // name, and index 1 is the last one written.
    TExchangeAL<SDK_MOTIONCONFIG_ALL>::buildRequestWithRet(1, 100, motion.get(), "Detect.MotionDetect", &text,
                                                           2);
    const Json::Value root = jsontest::Parse(text);
    ASSERT_EQ(root["Detect.MotionDetect"].size(), 2u);
    EXPECT_EQ(root["Detect.MotionDetect"][1]["Level"].asInt(), 4);
    // The text still holds the request from above, so the 32 elements also show that toJson
    // replaces the text it is given.
    TExchangeAL<SDK_MOTIONCONFIG_ALL>::toJson(motion.get(), &text, 40);
    EXPECT_EQ(jsontest::Parse(text).size(), 32u) << "a count beyond the channels writes 32";

    // Without the null test a null element reads as defaults; with it, it is kept.
    motion->channels[0].Level = 9;
    Json::Value nulls = jsontest::Parse("[null]");
    TExchangeAL<SDK_MOTIONCONFIG_ALL>::exchangeCount(nulls, motion.get(), 1, 1);
    EXPECT_EQ(motion->channels[0].Level, 0);
    auto widgets = std::make_unique<VideoWidgetConfigAll>();
    std::memset(widgets.get(), 0, sizeof *widgets);
    widgets->channels[0].CoversNum = 3;
    nulls = jsontest::Parse("[null]");
    TExchangeAL<VideoWidgetConfigAll>::exchangeCount(nulls, widgets.get(), 1, 1);
    EXPECT_EQ(widgets->channels[0].CoversNum, 3);

    ChannelNameConfigAll names{};
    std::strcpy(names.names[0], "Gate");
    std::strcpy(names.names[1], "Yard");
    TExchangeAL<ChannelNameConfigAll>::toJson(&names, &text, 2);
    EXPECT_EQ(canonical(text), canonical(R"(["Gate","Yard"])"));
}

TEST(CountForms, RuleRecordsReadTheirFamilyUnderRuleConfig) {
    // The first element carries two rule families with different levels, 3 and 4, so reading the
    // wrong family would show. The second element has no RuleConfig at all.
    Json::Value value =
        jsontest::Parse(R"([{"RuleConfig":{"PEARule":{"Level":3},"AVDRule":{"Level":4}}},{}])");
    PEARuleConfig pea[2] = {};
    pea[1].Level = 9;
    // Here the count form takes a pointer to the first of several consecutive records, so the
    // array must hold at least as many records as the count says.
    TExchangeAL<PEARuleConfig>::exchangeCount(value, pea, 1, 2);
    EXPECT_EQ(pea[0].Level, 3);
    EXPECT_EQ(pea[1].Level, 0) << "an element without the rule reads as defaults";
    AVDRuleConfig avd[2] = {};
    // The same starting value as pea[1] and the same empty element, but the opposite outcome: this
    // family leaves a record alone when its rule is missing.
    avd[1].rule.Level = 9;
    TExchangeAL<AVDRuleConfig>::exchangeCount(value, avd, 1, 2);
    EXPECT_EQ(avd[0].rule.Level, 4);
    EXPECT_EQ(avd[1].rule.Level, 9) << "a null rule keeps the record";
    CPCRuleConfig cpc{};
    // Flags are written as hex text padded to eight digits, so 0x10 becomes "0x00000010".
    cpc.rule.Flag = 0x10;
    Json::Value out;
    TExchangeAL<CPCRuleConfig>::exchangeCount(out, &cpc, 0, 1);
    EXPECT_EQ(out[0]["RuleConfig"]["CPCRule"]["Flag"].asString(), "0x00000010");
}

TEST(BoundedCounts, SizeNothingBeyondTheRecord) {
    DigitalEncodeAbility digital{};
    // The count field keeps the number as it was read, while the list made from it is bounded.
    // Code that loops over the channels has to go by the list's size, not by nCapture.
    TExchangeAL<DigitalEncodeAbility>::fromJson(R"({"nCapture":2147483647,"ability":{"MaxBitrate":5}})",
                                                &digital);
    EXPECT_EQ(digital.nCapture, 2147483647);
    EXPECT_EQ(digital.ability.channels.size(), 32u) << "bounded to the 32 channels";
    EXPECT_EQ(digital.ability.MaxBitrate, 5);
    DigitalEncodeAbility none{};
    TExchangeAL<DigitalEncodeAbility>::fromJson(R"({"nCapture":-4,"ability":{"MaxBitrate":5}})", &none);
    EXPECT_TRUE(none.ability.channels.empty());
    EXPECT_EQ(none.ability.MaxBitrate, 0) << "no ability without channels";
    DigitalEncodeAbility two{};
    // The size texts are spread over the channels by index, so channel 1 gets "0x2", while the
    // single Compression text reaches channel 1 as well.
    TExchangeAL<DigitalEncodeAbility>::fromJson(
        R"({"nCapture":2,"ability":{"ImageSizePerChannel":["0x1","0x2"],"Compression":"0xff"}})", &two);
    ASSERT_EQ(two.ability.channels.size(), 2u);
    EXPECT_EQ(two.ability.channels[1].ImageSizePerChannel, 2u);
    EXPECT_EQ(two.ability.channels[1].Compression, 0xFFu);

    struct Case {
        const char *json;
        uint8_t first; // code byte 0 after the read (the record starts at 0x5A)
        uint8_t last;  // byte 3919
    } const codes[] = {
        {R"({"size":8,"code":"0xFFFFFFFF"})", 0xFF, 0x5A},
        {R"({"size":1000,"code":"0x00000001"})", 0x01,
         0x5A}, // 177 x 177 bits: 3917 bytes read, cleared first
        {R"({"size":-5,"code":"0xFFFFFFFF"})", 0x5A, 0x5A},
    };
    for (const Case &c : codes) {
        auto entry = std::make_unique<DimenCodeEntry>();
        std::memset(entry.get(), 0x5A, sizeof *entry);
        TExchangeAL<DimenCodeEntry>::fromJson(c.json, entry.get());
        EXPECT_EQ(entry->code[0], c.first) << c.json;
        EXPECT_EQ(entry->code[kDimenCodeBytes - 1], c.last) << c.json;
        std::string text;
        TExchangeAL<DimenCodeEntry>::toJson(entry.get(), &text);
        const size_t hexDigits = jsontest::Parse(text)["code"].asString().size();
        // The bound is the "0x" prefix plus eight digits for each 32-bit word of the code. With
        // 3920 bytes that is 980 words, so at most 7842 characters, even for the entry whose size
        // was given as 1000.
        EXPECT_LE(hexDigits, size_t(2 + 8 * ((kDimenCodeBytes + 3) / 4))) << c.json;
    }
}

} // namespace
