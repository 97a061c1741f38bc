/*
 * Checks how start parameters become a connection description, once as JSON text through
 * build_conn_json and once as a conn_desc record through fill_conn_desc. Most tests build a
 * ZVNetConnectionParamV1 with make_param, change a few fields, convert it and compare, reading the
 * JSON back through parse where the exact text does not matter. The others check the small lookup
 * functions for types and protocols, the widening of older parameter records, the byte layout of
 * the device information block and the reading of a frame head. No connection is opened, and each
 * test builds its own inputs, so the order of the tests does not matter.
 */
#include "conn/conn_desc.h"

#include "base/zv_frame_head.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// A text that does not parse records a failure with the parser's message but does not end the
// test: the caller goes on with whatever value was left.
Json::Value parse(const std::string &text) {
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    Json::Value v;
    std::string err;
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &err)) << err;
    return v;
}

// The empty braces value-initialise the record, so options a test does not set itself keep their
// initial values and cannot disturb the comparison.
ZVNetConnectionParamV1 make_param(const char *address, int port, int type) {
    ZVNetConnectionParamV1 p{};
    p.base.address = address;
    p.base.port = port;
    p.base.user = "admin";
    p.base.password = "secret";
    p.p2p_type = type;
    return p;
}

TEST(ConnDesc, P2PTypeTable) {
    struct Row {
        int type;
        const char *text;
        // False for types 1, 10, 11 and 24, where the given port is dropped and 0 is reported in
        // its place.
        bool keeps_port;
    };
    // Type 1000 stands for a number outside the named ones: it falls back to "ip" and keeps its
    // port.
    const Row rows[] = {
        {0, "ip", true},    {1, "id", false},   {2, "tutk", true}, {3, "ip", true},  {4, "V02", true},
        {5, "vv", true},    {6, "ip", true},    {7, "zvvv", true}, {8, "ip", true},  {9, "shangyun v2", true},
        {10, "Z02", false}, {11, "BO3", false}, {12, "vv", true},  {16, "vv", true}, {21, "vv", true},
        {22, "tutk", true}, {23, "ddns", true}, {24, "zv", false}, {25, "ip", true}, {1000, "ip", true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_STREQ(zvnet::p2p_type_text(r.type), r.text);
        EXPECT_EQ(zvnet::p2p_type_port(r.type, 9988), r.keeps_port ? 9988u : 0u);
        Json::Value v = parse(zvnet::build_conn_json(make_param("dev-1", 9988, r.type)));
        EXPECT_EQ(v["p2p type"].asString(), r.text);
        EXPECT_EQ(v["port"].asUInt(), r.keeps_port ? 9988u : 0u);
        EXPECT_EQ(v["login type int"].asUInt(), uint32_t(r.type));
        // The label shows the port after the type rule was applied, not the one passed in: type 1
        // with port 9988 gives [dev-1:0].
        EXPECT_EQ(v["log_dev"].asString(), std::string("[dev-1:") + (r.keeps_port ? "9988" : "0") + "]");
    }
}

// The device label of every session log line: an address with user information in
// front of its host shows none of it.
TEST(ConnDesc, LogLabelHidesUserInformation) {
    const ZVNetConnectionParamV1 p = make_param("admin:Pa/ss?w#o@rd@10.0.0.41", 34567, 0);
    EXPECT_EQ(parse(zvnet::build_conn_json(p))["log_dev"].asString(), "[***@10.0.0.41:34567]");
    zvnet::conn_desc d;
    zvnet::fill_conn_desc(d, p);
    EXPECT_EQ(d.log_dev, "[***@10.0.0.41:34567]");
    EXPECT_EQ(d.ip, "admin:Pa/ss?w#o@rd@10.0.0.41") << "the address itself as given";
}

// Types 1, 10 and 11 take the configured server, with null turned into an empty text. Type 23
// answers with the device's own name instead, and types 0 and 2 use no server at all.
TEST(ConnDesc, IdServerAddress) {
    EXPECT_EQ(zvnet::id_server_address(1, "ids.example", "dev"), "ids.example");
    EXPECT_EQ(zvnet::id_server_address(10, "ids.example", "dev"), "ids.example");
    EXPECT_EQ(zvnet::id_server_address(11, nullptr, "dev"), "");
    EXPECT_EQ(zvnet::id_server_address(23, "ids.example", "name.ddns"), "name.ddns");
    EXPECT_EQ(zvnet::id_server_address(0, "ids.example", "dev"), "");
    EXPECT_EQ(zvnet::id_server_address(2, "ids.example", "dev"), "");
}

TEST(ConnDesc, OemAndProtocolTexts) {
    // Runs through every value a uint8_t can hold, so a number that gains a text without being
    // added to the list below fails here.
    for (int oem = 0; oem < 256; ++oem) {
        std::string t = zvnet::oem_type_text(uint8_t(oem));
        bool listed =
            oem == 2 || oem == 3 || oem == 4 || oem == 6 || oem == 7 || oem == 8 || oem == 11 || oem == 12;
        if (!listed) {
            EXPECT_EQ(t, "default") << oem;
        } else if (oem == 12) {
            // Value 12 has no text of its own form: it is the text of value 4 with "-1" appended,
            // which is why it is left out of the three-character check.
            EXPECT_EQ(t, std::string(zvnet::oem_type_text(4)) + "-1");
        } else {
            // Has to be an ASSERT, because the next checks index the first three characters.
            ASSERT_EQ(t.size(), 3u) << oem; // a letter and two digits
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(t[0])));
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(t[1])) &&
                        std::isdigit(static_cast<unsigned char>(t[2])));
        }
    }
    struct Row {
        uint8_t automatic, bits;
        const char *text;
    };
    // The automatic flag counts only while bits is 0: {1, 0} gives "auto", but {1, 1} stays
    // "media" and {1, 4} stays "https". Bits must match 1, 2 or 4 exactly; a combination such as 3
    // or an unlisted value such as 8 gives "auto" even with the flag off.
    const Row rows[] = {{1, 0, "auto"},  {0, 0, "media"}, {0, 1, "media"}, {1, 1, "media"}, {0, 2, "http"},
                        {1, 4, "https"}, {0, 3, "auto"},  {0, 8, "auto"},  {0, 255, "auto"}};
    for (const Row &r : rows)
        EXPECT_STREQ(zvnet::protocol_text(r.automatic, r.bits), r.text)
            << int(r.automatic) << "/" << int(r.bits);
}

TEST(ConnDesc, JsonDescriptionExactText) {
    ZVNetConnectionParamV1 p = make_param("192.168.1.10", 9000, 0);
    p.remote_terminal_info = "windows";
    p.enable_http_api_version_check = 1;
    p.oem_type = 7;
    p.protocol = 4;
    p.has_real_protocol = 1;
    // Compared as raw text rather than parsed, so the key order, the tabs and the spaces around
    // the colons are fixed along with the values. Protocol 4 appears as "https", while the OEM
    // type stays the number 7.
    const std::string expected = "{\n"
                                 "\t\"ddns id server addr\" : \"\",\n"
                                 "\t\"enable_http_api_version_check\" : 1,\n"
                                 "\t\"enable_new_cgi_check\" : 0,\n"
                                 "\t\"has_real_protocol\" : true,\n"
                                 "\t\"ip or id\" : \"192.168.1.10\",\n"
                                 "\t\"log_dev\" : \"[192.168.1.10:9000]\",\n"
                                 "\t\"log_msg\" : \"sdk_new\",\n"
                                 "\t\"login type int\" : 0,\n"
                                 "\t\"oem type int\" : 7,\n"
                                 "\t\"p2p alone\" : false,\n"
                                 "\t\"p2p type\" : \"ip\",\n"
                                 "\t\"port\" : 9000,\n"
                                 "\t\"protocol\" : \"https\",\n"
                                 "\t\"remote_terminal_info\" : \"windows\"\n"
                                 "}";
    EXPECT_EQ(zvnet::build_conn_json(p), expected);
    // The password never enters the description.
    EXPECT_EQ(zvnet::build_conn_json(p).find("secret"), std::string::npos);
    // Null texts become empty.
    ZVNetConnectionParamV1 q{};
    Json::Value v = parse(zvnet::build_conn_json(q));
    EXPECT_EQ(v["ip or id"].asString(), "");
    EXPECT_EQ(v["remote_terminal_info"].asString(), "");
    // With neither address nor port the label keeps its brackets and colon.
    EXPECT_EQ(v["log_dev"].asString(), "[:0]");
}

// The cookie, reply_word160 and media_disabled are set before the fill and must come through it
// unchanged. Fields that the parameters do carry are overwritten, including auto_reconnect, which
// starts out true and ends up false here.
TEST(ConnDesc, FillKeepsFieldsAStartDoesNotSet) {
    zvnet::conn_desc d;
    EXPECT_TRUE(d.auto_reconnect);
    d.cookie = "c";
    d.reply_word160 = 77;
    d.media_disabled = true;
    // Type 24 drops the port, so the 8000 given here shows up as 0 in port, real_port and the
    // label.
    ZVNetConnectionParamV1 p = make_param("ABCD-1234", 8000, 24);
    p.oem_type = 12;
    p.login_flag_byte = 0x5a;
    p.auto_protocol = 1;
    p.disable_media_in_auto_mode = 1;
    int ctx = 0;
    p.base.user_data = &ctx;
    p.base.msg_id = 0x401;
    p.base.auto_reconnect = 0;
    zvnet::fill_conn_desc(d, p);
    EXPECT_EQ(d.ip_or_id, "ABCD-1234");
    EXPECT_EQ(d.ip, "ABCD-1234");
    EXPECT_EQ(d.port, 0u);
    EXPECT_EQ(d.real_port, 0u);
    EXPECT_EQ(d.log_dev, "[ABCD-1234:0]");
    // The protocol bits were left at 0, so auto_protocol decides and both protocol texts read
    // "auto".
    EXPECT_EQ(d.protocol, "auto");
    EXPECT_EQ(d.req_protocol, "auto");
    EXPECT_EQ(d.oem_type, std::string(zvnet::oem_type_text(4)) + "-1");
    EXPECT_EQ(d.oem_type_int, 12);
    EXPECT_EQ(d.login_flag_byte, 0x5au);
    EXPECT_FALSE(d.auto_reconnect);
    EXPECT_TRUE(d.tunnel_type_24);
    EXPECT_TRUE(d.disable_media_in_auto_mode);
    EXPECT_EQ(d.user_data, &ctx);
    EXPECT_EQ(d.msg_id, 0x401u);
    EXPECT_EQ(d.cookie, "c");
    EXPECT_EQ(d.reply_word160, 77u);
    EXPECT_TRUE(d.media_disabled);
}

// Both older record types go through their own widen_param overload and end up as "media". For the
// Ex record the ID server, the p2p type and the OEM number must survive the conversion as well.
TEST(ConnDesc, OlderRecordsWidenToMediaPort) {
    ZVNetConnectionParamEx ex{};
    ex.base.address = "10.0.0.2";
    ex.base.port = 6036;
    ex.p2p_type = 1;
    ex.id_server_addr = "ids.example";
    ex.oem_type = 2;
    ex.reserved105 = 1; // not read: an Ex start is always the media port
    ZVNetConnectionParamV1 v = zvnet::widen_param(ex);
    Json::Value j = parse(zvnet::build_conn_json(v));
    EXPECT_EQ(j["protocol"].asString(), "media");
    EXPECT_EQ(j["ddns id server addr"].asString(), "ids.example");
    EXPECT_EQ(j["p2p type"].asString(), "id");
    EXPECT_EQ(j["oem type int"].asUInt(), 2u);
    ZVNetConnectionParam plain{};
    plain.address = "h";
    plain.port = 1;
    EXPECT_EQ(parse(zvnet::build_conn_json(zvnet::widen_param(plain)))["protocol"].asString(), "media");
}

TEST(ConnDesc, DeviceInformationBlock) {
    zvnet::dev_info info;
    // A fill pattern other than zero makes it visible which bytes set_http_fields writes and which
    // it leaves alone.
    std::memset(info.bytes, 0xEE, sizeof info.bytes);
    zvnet::dev_info_http_fields f;
    // Stored with the low byte first: bit 0 lands in byte 0 as 0x01 and bit 42 in byte 5 as 0x04,
    // with zeros between them.
    f.dev_type = 0x0000040000000001ull;
    f.mac_addr = "00:11:22:33:44:55";
    f.channel_num = 0x110; // low 8 bits kept
    f.analog_channel_num = 4;
    f.dev_play_backcap = 3;
    f.support_backward_play = true;
    f.sys_channel_num = 0x01020304;
    info.set_http_fields(f);
    EXPECT_EQ(info.size, 1232u);
    const uint8_t *b = info.bytes;
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(b[5], 0x04); // bits 40..43
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b + 80)), "00:11:22:33:44:55");
    // The MAC text has 17 characters in bytes 80 to 96 and its terminator in byte 97, so byte 98
    // is the first that must still hold the pattern.
    EXPECT_EQ(b[80 + 18], 0xEE); // only text and terminator written
    EXPECT_EQ(b[166], 0x10);
    EXPECT_EQ(b[245], 4);
    EXPECT_EQ(b[282], 3);
    EXPECT_EQ(b[500], 0xEE | 2); // other capability bits untouched
    // Low byte first again: 0x01020304 puts 0x04 at 724 and 0x01 at 727.
    EXPECT_EQ(b[724], 0x04);
    EXPECT_EQ(b[727], 0x01);
    EXPECT_EQ(b[1], 0); // dev_type is written whole

    // A MAC text of 36 bytes or more is cut at 36 without a terminator.
    f.mac_addr = std::string(40, 'M');
    info.set_http_fields(f);
    // The length is passed explicitly because no terminator follows. The cut text fills bytes 80
    // to 115, and byte 116 still holds the pattern.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b + 80), 36), std::string(36, 'M'));
    EXPECT_EQ(b[116], 0xEE);

    // Each byte holds its own index modulo 256, so a copied byte tells which position it came
    // from.
    uint8_t reply[3000];
    for (size_t i = 0; i < sizeof reply; ++i)
        reply[i] = uint8_t(i);
    info.set_media_reply(reply, 100);
    EXPECT_EQ(info.size, 100u);
    // The size follows the reply, as with 100 above, until the block is full: 3000 bytes are cut
    // to 2048.
    info.set_media_reply(reply, sizeof reply);
    EXPECT_EQ(info.size, 2048u);
    uint8_t out[16];
    // The copy is bounded by the caller's buffer, here 16 of the 2048 bytes, and a null buffer
    // yields 0.
    EXPECT_EQ(info.copy_out(out, sizeof out), 16u);
    EXPECT_EQ(out[15], 15);
    EXPECT_EQ(info.copy_out(nullptr, 16), 0u);
}

TEST(ZVFrameHeadLayout, ReadsTheFieldsTheSessionUses) {
    uint8_t raw[48] = {};
    raw[4] = 'I';
    raw[8] = 0x10;
    // The number is stored low byte first: 0x27 * 256 + 0x10 = 10000.
    raw[9] = 0x27; // frame 10000
    raw[12] = 8;   // payload 8
    zvnet::ZVFrameHead h;
    // A buffer of 39 bytes is refused as too short for a head, before the full 48 bytes are
    // accepted.
    EXPECT_FALSE(zvnet::read_frame_head(raw, 39, h));
    ASSERT_TRUE(zvnet::read_frame_head(raw, sizeof raw, h));
    EXPECT_EQ(h.frame_number, 10000u);
    EXPECT_EQ(h.payload_length, 8u);
    EXPECT_TRUE(zvnet::is_key_frame(h));
    h.frame_kind = 'P';
    EXPECT_FALSE(zvnet::is_key_frame(h));
    h.frame_kind = 'A';
    EXPECT_TRUE(zvnet::is_audio_frame(h));
}

} // namespace
