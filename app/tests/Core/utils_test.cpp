/*
 * Table-driven checks of helpers that turn text into addresses, MACs, ports, firmware names and
 * cache paths, and back. Several tables feed one text to a group of helpers at once, so a row
 * shows where the helpers disagree about the same input. Most cases need no setup, but the time
 * zone case changes TZ for the whole process and must put it back. The cache cases go through a
 * fixture that points HOME at a temporary folder before any path is asked for and deletes the
 * cache afterwards.
 */
#include "Utils/Utils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(UtilsAddress, Ipv4Forms) {
    // The first octet is the highest byte of the number: 0xC0 is 192 and the lowest byte is 1.
    // Passing true to the ordered form starts from the lowest byte instead, which gives
    // 1.0.168.192.
    EXPECT_EQ(Utils::ipToString(0xC0A80001), "192.168.0.1");
    EXPECT_EQ(Utils::ipToStringOrdered(0xC0A80001, true), "1.0.168.192");
    EXPECT_EQ(Utils::ipToStringOrdered(0xC0A80001, false), "192.168.0.1");
    struct Case {
        const char *text;
        // The two parsers differ on a wrong number of fields. ipToNumber shifts each field in from
        // the right, so "1.256" is 0x100 and the first of five fields falls out at the top.
        // ipv4ToNumber fills from the highest byte, so "1.256" is 0x01000000 and the fifth field
        // is ignored.
        quint32 ipToNumber, ipv4ToNumber;
    } cases[] = {
        {"192.168.0.1", 0xC0A80001, 0xC0A80001},
        {"1.256", 0x100, 0x01000000},
        {"1.2.3.4.5", 0x02030405, 0x01020304},
        {"a.b.c.d", 0, 0},
        {"", 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Utils::ipToNumber(c.text), c.ipToNumber) << c.text;
        EXPECT_EQ(Utils::ipv4ToNumber(c.text), c.ipv4ToNumber) << c.text;
    }
    EXPECT_EQ(Utils::ipToNetworkOrder("192.168.0.1"), 0x0100A8C0u);
    EXPECT_EQ(Utils::ipToNetworkOrder("10.1"), 0x0000010Au);
    EXPECT_EQ(Utils::ipToNetworkOrder(nullptr), 0u);
}

TEST(UtilsAddress, MacAndHexForms) {
    EXPECT_EQ(Utils::macToNumber("aa:bb:cc:dd:ee:ff"), 0xAABBCCDDEEFFull);
    EXPECT_EQ(Utils::numberToMac(0xAABBCCDDEEFFull), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(Utils::numberToMac(1), "00:00:00:00:00:01");
    // Zero gives an empty text and not six pairs of zeros, so a MAC of zero does not survive a
    // round trip.
    EXPECT_EQ(Utils::numberToMac(0), "");
    // A value wider than 48 bits is not cut down. Its 13 hex digits are paired from the left,
    // which leaves a single F as a seventh group.
    EXPECT_EQ(Utils::numberToMac(0x1AABBCCDDEEFFull), "1A:AB:BC:CD:DE:EF:F");
    struct Case {
        const char *text;
        // Dashes, colons, a leading blank and a 0x prefix are accepted. One bad digit, as in
        // "12g", makes the whole result 0, and so does a number too long for 64 bits. A result of
        // 0 therefore does not tell bad input from a real zero.
        qint64 value;
    } cases[] = {{"AA-BB-CC-DD-EE-FF", 0xAABBCCDDEEFFll},
                 {"aa:bb", 0xAABB},
                 {"zz", 0},
                 {"12g", 0},
                 {"", 0},
                 {"0x1f", 0x1f},
                 {" 10", 0x10},
                 {"FFFFFFFFFFFFFFFFFF", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(Utils::hexStringToNumber(c.text), c.value) << c.text;
    EXPECT_EQ(Utils::splitMac("aabbccddeeff").size(), 6);
    EXPECT_TRUE(Utils::splitMac("aa:bb").isEmpty());
    // splitMac gives six groups or an empty list. It refuses the leading blank that
    // hexStringToNumber accepts.
    EXPECT_TRUE(Utils::splitMac(" aabbccddeeff").isEmpty());
}

TEST(UtilsValidators, Table) {
    struct Case {
        const char *text;
        bool ipv4, ipv4Port, url, urlPort, mac, address;
    } cases[] = {
        {"192.168.1.10", true, true, false, false, false, true},
        {"192.168.1.10:8000", false, true, false, false, false, true},
        {"192.168.1.10:0", false, true, false, false, false, true},
        {"192.168.1.10:", false, false, false, false, false, false},
        {"192.168.1.10:65536", false, false, false, false, false, false},
        {" 192.168.1.10", false, false, false, false, false, false},
        {"192.168.1.256", false, false, false, false, false, false},
        {"192.168.01.1", true, true, false, false, false, true},
        {"camera-1.example.com:80", false, false, false, true, false, true},
        {"Camera.Example.COM", false, false, true, true, false, true},
        {"localhost", false, false, false, false, false, false},
        {"my_cam.example.com", false, false, false, false, false, false},
        {"cam.example.c", false, false, false, false, false, false},
        {"cam.example.12", false, false, false, false, false, false},
        {"aabbccddeeff", false, false, false, false, true, true},
        {"aa-bb-cc-dd-ee-ff", false, false, false, false, true, true},
        {"aa:bb:cc:dd:ee:ff", false, false, false, false, true, true},
        {"aa:bb:cc:dd:ee", false, false, false, false, false, false},
        {"aabbccddeef", false, false, false, false, false, false},
        {"aa:bb:cc:dd:ee:fg", false, false, false, false, false, false},
        {"aa:bb:cc:dd:ee:f", false, false, false, false, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Utils::validateIPv4(c.text), c.ipv4) << c.text;
        EXPECT_EQ(Utils::validateIPv4(c.text, true), c.ipv4Port) << c.text;
        EXPECT_EQ(Utils::validateUrl(c.text), c.url) << c.text;
        EXPECT_EQ(Utils::validateUrl(c.text, true), c.urlPort) << c.text;
        EXPECT_EQ(Utils::validateMac(c.text), c.mac) << c.text;
        // In every row the address column is true exactly when the address with optional port, the
        // host name with optional port or the MAC is accepted.
        EXPECT_EQ(Utils::validateAddress(c.text, true), c.address) << c.text;
    }
    EXPECT_TRUE(Utils::validatePort("0"));
    EXPECT_FALSE(Utils::validatePort("-1"));
    EXPECT_EQ(Utils::normalizeMac("aabbccddeeff"), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(Utils::normalizeMac("aa-bb-cc-dd-ee-0f"), "AA:BB:CC:DD:EE:0F");
    // Text that is not a MAC comes back unchanged, so the result of normalizeMac is no proof that
    // the input was valid.
    EXPECT_EQ(Utils::normalizeMac("nope"), "nope");
    const AddressAndPort withPort = Utils::splitAddress("10.0.0.5:34567");
    EXPECT_EQ(withPort.address, "10.0.0.5");
    EXPECT_EQ(withPort.port, 34567);
    // Port 0 stands for an address given without a port. In the next line a blank before the colon
    // empties the address; it is not trimmed away.
    EXPECT_EQ(Utils::splitAddress("10.0.0.5").port, 0);
    EXPECT_EQ(Utils::splitAddress("10.0.0.5 :1").address, "");
}

// The device form: the first fault found decides the message; nothing else is refused.
TEST(UtilsValidators, DeviceForm) {
    struct Case {
        // A null error means that the fields are accepted. A name made of blanks counts as empty,
        // and the row with three bad fields shows that the name is judged first.
        const char *name, *address, *port, *error;
    } cases[] = {
        {"Gate", "10.201.1.2", "34567", nullptr},
        {"Gate", "camera-1.example.com", "", nullptr}, // no port: the family's own
        {"Gate", "AA:BB:CC:DD:EE:FF", "0", nullptr},
        {"", "10.201.1.2", "34567", "devices.add_device.errors.empty_name"},
        {"   ", "bad", "bad", "devices.add_device.errors.empty_name"},
        {"Gate", "", "80", "devices.add_device.errors.wrong_address"},
        {"Gate", "10.201.1.300", "80", "devices.add_device.errors.wrong_address"},
        {"Gate", "10.201.1.2:80", "80",
         "devices.add_device.errors.wrong_address"}, // the port has its own field
        {"Gate", "localhost", "80", "devices.add_device.errors.wrong_address"},
        {"Gate", "10.201.1.2", "70000", "devices.add_device.errors.wrong_port"},
        {"Gate", "10.201.1.2", "-1", "devices.add_device.errors.wrong_port"},
        {"Gate", "10.201.1.2", " 80", "devices.add_device.errors.wrong_port"},
    };
    for (const auto &c : cases) {
        const char *error = Utils::deviceFieldsErrorId(c.name, c.address, c.port);
        // EXPECT_STREQ compares the characters and takes two null pointers as equal, which the
        // accepted rows rely on.
        EXPECT_STREQ(error, c.error) << c.name << " / " << c.address << " / " << c.port;
    }
}

TEST(UtilsTime, TimeZoneCodes) {
    struct Case {
        // An offset without a code of its own gets 14, the code of UTC: both 17 and 630 minutes
        // do. Codes do not simply count hours, as 345 minutes (5:45) has its own code, 23.
        int minutes, code;
    } cases[] = {{-720, 0}, {0, 14}, {60, 15}, {345, 23}, {630, 14}, {780, 33}, {-60, 13}, {17, 14}};
    for (const auto &c : cases)
        EXPECT_EQ(Utils::timeZoneCodeForOffset(c.minutes), c.code) << c.minutes;
    // The real clock under fixed zones (no daylight saving in either).
    const char *saved = std::getenv("TZ");
    // The value is copied because setenv may overwrite or release the memory that getenv pointed
    // to. From here on the pointer only tells whether TZ was set at all.
    const std::string old = saved ? saved : "";
    struct Zone {
        const char *tz;
        int code;
    } zones[] = {{"Asia/Kathmandu", 23}, {"UTC", 14}, {"Asia/Tokyo", 28}};
    for (const auto &z : zones) {
        setenv("TZ", z.tz, 1);
        // localtime_r is not obliged to look at TZ again, so the new zone is made known
        // explicitly.
        tzset();
        EXPECT_EQ(Utils::getTimeZoneCode(), z.code) << z.tz;
    }
    // An unset TZ and an empty one mean different zones to the C library, so a variable that was
    // not there is removed again.
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(UtilsTime, LocalSystemTime) {
    VSDK_SystemTimeInfo info;
    // A marker in a byte that the call has no business with; the last check would catch a function
    // that clears or overwrites the whole structure.
    info.dateTime.reserved4 = 0x55;
    const std::time_t before = std::time(nullptr);
    const int code = Utils::getLocalSystemTime(info);
    std::tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(code, Utils::getTimeZoneCode());
    EXPECT_EQ(info.timeZone, code);
    EXPECT_EQ(info.dateTime.year, local.tm_year + 1900);
    EXPECT_EQ(info.dateTime.month, local.tm_mon + 1);
    EXPECT_GE(info.dateTime.second, 0);
    EXPECT_EQ(info.dateTime.reserved4, 0x55) << "other bytes untouched";
}

TEST(UtilsFirmware, NameFromUrl) {
    struct Case {
        // The name is the text after the last slash or after "name=", without its last three
        // dotted parts, plus ".vbi". "Cam.a.b.c" leaves "Cam", while "a.b.c" leaves nothing and
        // gives an empty result. A backslash separates like a slash, and a remainder that starts
        // with a dot is refused.
        const char *url, *name;
    } cases[] = {
        {"http://fw.example.com/api/download?name=NVR_8CH_V4.0.1.20240101.bin.zip.enc",
         "NVR_8CH_V4.0.1.20240101.vbi"},
        {"http://fw.example.com/files/Cam.a.b.c", "Cam.vbi"},
        {"http://fw.example.com/files/a.b.c", ""},
        {"http://fw.example.com/files/", ""},
        // Unsafe names never become cache paths.
        {"http://fw.example.com/x/...a.b.c", ""},
        {"http://fw.example.com/x/..\\..\\evil.a.b.c", "evil.vbi"},
        {"http://fw.example.com/x/.hidden.a.b.c", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utils::firmwareNameFromUrl(c.url), c.name) << c.url;
}

class FirmwareCache : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // A home of its own: cases run in parallel processes and each removes its cache.
        qputenv("HOME", home.path().toLocal8Bit());
        // Test mode moves the standard locations away from the user's real data, and they are
        // worked out from HOME, so both are set before a case asks for the cache folder.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName("Velmoran");
        QCoreApplication::setApplicationName("Velmoran");
    }
    // Runs while home still exists; the temporary folder itself goes when the fixture object is
    // destroyed.
    void TearDown() override { QDir(Utils::firmwareCacheBase()).removeRecursively(); }
    QTemporaryDir home;
};

TEST_F(FirmwareCache, BaseDropsTheApplicationPart) {
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    EXPECT_EQ(Utils::firmwareCacheBase(), root + "/Rigsmith/Firmwares/");
}

TEST_F(FirmwareCache, CheckAndMd5) {
    const QString url = "http://fw.example.com/download?name=IPC_V2.a.b.c";
    QString folder, file;
    EXPECT_FALSE(Utils::checkFirmwareFile("00", url, folder, file));
    // The folder and file paths are filled in, and the folder is created, even though the answer
    // is false. The case depends on that when it opens the file for writing below.
    EXPECT_EQ(folder, Utils::firmwareCacheBase() + "IPC_V2");
    EXPECT_EQ(file, folder + "/IPC_V2.vbi");
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_FALSE(Utils::checkFirmwareFile("00", url, folder, file)) << "folder there, file missing";

    const QByteArray content(100000, '\x5a');
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
    // Closing flushes the buffered bytes. Without it the checksum could be taken over an
    // incomplete file.
    out.close();
    const QString md5 =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    EXPECT_TRUE(Utils::checkFirmwareFile(md5, url, folder, file));
    EXPECT_TRUE(Utils::checkFirmwareFile(md5.toUpper(), url, folder, file));
    EXPECT_FALSE(Utils::checkFirmwareFile(QString(32, '0'), url, folder, file));

    // The checksum is right here, but the name is refused. Both output texts still hold paths from
    // the calls above, so finding them empty proves that a refusal clears them.
    EXPECT_FALSE(Utils::checkFirmwareFile(md5, "http://h/x/...a.b.c", folder, file));
    EXPECT_TRUE(folder.isEmpty());
    EXPECT_TRUE(file.isEmpty());
}

TEST(UtilsMetaTypes, Registered) {
    Utils::registerMetaTypes();
    // The short name must lead to the same type id as the real type. For the names below it is
    // enough that the id is not 0, which Qt returns for an unknown name.
    EXPECT_EQ(QMetaType::type("LoginId"), qMetaTypeId<VSDK_LoginId>());
    EXPECT_NE(QMetaType::type("ArchiveItem"), 0);
    EXPECT_NE(QMetaType::type("AddressAndPort"), 0);
    EXPECT_NE(QMetaType::type("DeviceInfo"), 0);
}

} // namespace
