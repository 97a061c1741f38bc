/*
 * Checks that Config saves its settings as a sealed, private file and reads back that form, the
 * older unsealed ones and a legacy settings store. The fixture gives each test a temporary folder
 * and a Config joined to a fake host, which holds the device tree, accounts and video windows and
 * records what it is handed. A typical test writes or saves a file, loads it into a second Config
 * with a host of its own, and compares fields, file bytes, modes and folder contents. The later
 * tests make saves fail through key permissions, full disks and killed processes, and expect the
 * earlier file to survive.
 */
#include "Config/Config.h"
#include "Config/ConfigHooks.h"
#include "platform/data_protection.h"
#include "platform/tests/small_disk.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Records what Config hands the array owners and what it gets back.
struct FakeHost : ConfigHost, DeviceTreeHooks, CloudAccountsHooks {
    explicit FakeHost(Config &config) : config(config) {}
    // Kept as a reference because loading a tree calls back into Config. The tests therefore
    // declare the Config before the host made from it.
    Config &config;
    bool build64 = true;
    QJsonArray tree, accounts;
    QString importedText;
    // Counts the calls to initCloudDeviceTree, so a test can tell one request from none or from
    // several.
    int cloudTreeRequests = 0;
    QString defaultSnapshotsDirPath() const override { return QStringLiteral("/snapshots/default"); }
    bool isBuild64Bit() const override { return build64; }
    DeviceTreeHooks &deviceTree() override { return *this; }
    CloudAccountsHooks &cloudAccounts() override { return *this; }
    // Resets the picker to -1 and announces it in the middle of a load. A saved picker number
    // survives only if Config applies it after the tree, which the round trip checks with the
    // number 0.
    bool loadFromJson(const QJsonArray &t, int) override {
        tree = t;
        config.storeDevicePicker(-1);
        emit config.devicePickerChanged(-1);
        return true;
    }
    // Appends to the array it is given and does not clear it first, so the caller decides what is
    // already in it.
    void saveToJson(QJsonArray &out) override {
        for (const auto &v : tree)
            out.append(v);
    }
    // Records the text before parsing it, so a test can see what was handed over even when the
    // import is turned down. Text that is not a JSON array gives false and leaves the tree as it
    // was.
    bool importFromString(const QString &text) override {
        importedText = text;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toLocal8Bit());
        if (!doc.isArray())
            return false;
        return loadFromJson(doc.array(), 0);
    }
    // An empty list gives false and leaves the earlier accounts in place, which lets a test see
    // how Config acts when no account was loaded.
    bool load(const QJsonArray &a) override {
        if (a.isEmpty())
            return false;
        accounts = a;
        return true;
    }
    void save(QJsonArray &out) override {
        for (const auto &v : accounts)
            out.append(v);
    }
    bool initCloudDeviceTree(int) override {
        ++cloudTreeRequests;
        return true;
    }
};

// The video windows' load has the accounts' signature, so they get an object of their own.
struct Host : FakeHost {
    using FakeHost::FakeHost;
    struct Windows : VideoWindowsHooks {
        QJsonArray stored;
        bool load(const QJsonArray &w) override {
            stored = w;
            return true;
        }
        QJsonArray save() override { return stored; }
    } videoWindowsStore;
    VideoWindowsHooks &videoWindows() override { return videoWindowsStore; }
};

// googletest builds a new fixture for each test, so the folder, Config and host start fresh. The
// umask, environment variable and QSettings path belong to the whole process, so SetUp sets them
// again each time.
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // As a user's session has it: a file made without care would be readable by all.
        ::umask(022);
        // The sealing key and the legacy store live in this test's own folders.
        qputenv("XDG_CONFIG_HOME", dir.filePath("xdg").toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
        config.setHost(&host);
    }
    QString path(const char *name = "config.dat") const { return dir.filePath(name); }
    void writeFile(const QString &file, const QByteArray &bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that is absent or cannot be opened reads as empty bytes, so where existence matters a
    // test also checks for content or for the file itself.
    QByteArray readFile(const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Wraps the settings as the file does: the values sit under "config", beside a flag saying
    // whether they are encrypted. A caller passes true only to see the file refused.
    static QByteArray outer(const QJsonObject &inner, bool encrypted = false) {
        return QJsonDocument(QJsonObject{{"config_encrypted", encrypted}, {"config", inner}}).toJson();
    }

    QTemporaryDir dir;
    Config config;
    // Built from config, so it must be declared after it. Members are destroyed in reverse order:
    // the host goes first, then the Config that points to it, and the folder last.
    Host host{config};
};

// The scrambled form is the MD5 digest of the text, then the text XORed with that digest repeated
// every 16 bytes, all in Base64. For "abc" that is 16 + 3 = 19 bytes, which Base64 turns into 28
// characters. descramble takes the raw block, so callers undo the Base64 first.
TEST(ConfigScramble, MatchesTheWorkedExampleAndPython) {
    EXPECT_EQ(Config::scramble("abc"), QByteArray("kAFQmDzST7DWlj99KOF/cvFjMw=="));
    EXPECT_EQ(Config::descramble(QByteArray::fromBase64("kAFQmDzST7DWlj99KOF/cvFjMw==")), QByteArray("abc"));
    // An independent implementation on inputs that cross block boundaries.
    const QByteArray samples[] = {"", "x", QByteArray(16, 'a'), QByteArray(17, 'b'),
                                  "{\"config\": {\"language\": \"\xc3\xa9\"}}\n" + QByteArray(40, '\x7f')};
    // The lengths are 0, 1, 16, 17 and 71 bytes: nothing to XOR, one byte, exactly one digest, one
    // byte past it so the digest index wraps to 0, and several wraps. The last sample also holds
    // non-ASCII bytes, which must pass through unchanged.
    for (const QByteArray &sample : samples) {
        QProcess py;
        py.start(qEnvironmentVariable("VELMORAN_PYTHON", "/usr/bin/python3"),
                 {"-c",
                  "import sys,hashlib,base64\n"
                  "p=sys.stdin.buffer.read();d=hashlib.md5(p).digest()\n"
                  "sys.stdout.write(base64.b64encode(d+bytes(c^d[i%16] for i,c in enumerate(p))).decode())"});
        ASSERT_TRUE(py.waitForStarted(5000));
        py.write(sample);
        // The script reads its input to the end, so it would wait for more and print nothing if
        // this channel stayed open.
        py.closeWriteChannel();
        ASSERT_TRUE(py.waitForFinished(10000));
        EXPECT_EQ(Config::scramble(sample), py.readAllStandardOutput()) << sample.size();
        EXPECT_EQ(Config::descramble(QByteArray::fromBase64(Config::scramble(sample))), sample);
    }
}

TEST(ConfigScramble, ShortBlocksAndBase64Test) {
    // Sixteen bytes are a digest with no text after it, and anything shorter is not even a digest.
    // Both give an empty result, the same as a scrambled empty text, so a caller cannot tell these
    // cases apart from the result alone.
    EXPECT_TRUE(Config::descramble(QByteArray(16, 'x')).isEmpty());
    EXPECT_TRUE(Config::descramble("short").isEmpty());
    // Text counts as Base64 when it is not empty, its length is a multiple of four, it uses the
    // standard alphabet with + and /, and at most two = signs stand at its very end. A trailing
    // line break is enough to fail this strict test, so loading has to trim the text first.
    struct Case {
        const char *text;
        bool base64;
    } cases[] = {{"", false},
                 {"kAFQmDzST7DWlj99KOF/cvFjMw==", true},
                 {"kAFQmDzST7DWlj99KOF/cvFjMw=", false}, // 27 characters
                 {"abcd", true},
                 {"abc=", true},
                 {"ab==", true},
                 {"a===", false},
                 {"ab=c", false},
                 {"ab-_", false},
                 {"abcd\n", false}};
    for (const auto &c : cases)
        EXPECT_EQ(Config::isBase64(c.text), c.base64) << c.text;
}

// Sets the fields on one Config and reads them through another, so a value can arrive only by way
// of the file. A new saved field needs a setter above the save and a check after the load.
TEST_F(ConfigFile, SaveAndLoadRoundTripEveryField) {
    config.setLanguage("de");
    config.setWindowGeometry(QRect(10, 20, 800, 600));
    config.setWindowState(QWindow::Maximized);
    config.setSearchTime_s(9);
    config.setSnapshotsPath("/tmp/snaps");
    config.setShowWizard(false);
    config.setShowLiveView(false);
    config.setShowPreview(true);
    config.setHighQuality(true);
    config.setAcceleration(false);
    config.setVideoPageChannelLimit(36);
    config.setIsMainMenuCollapsed(false);
    config.setIsMyDeviceMenuCollapsed(true);
    config.setWindowLogHeight(120);
    config.setNextUpdate(QDate(2024, 10, 17));
    config.setUrlUpdate("https://example.com/u");
    config.setServerVersion("25.1.1");
    host.tree = QJsonArray{QJsonObject{{"name", "Site A"}, {"password", "s3cret!"}}};
    host.accounts = QJsonArray{QJsonObject{{"email", "a@b.c"}, {"password", "cloudpass"}}};
    host.videoWindowsStore.stored = QJsonArray{QJsonObject{{"x", 1}}};
    // Zero is a valid picker number and differs from the -1 that the fake tree sets while loading,
    // so it shows whether the number is applied last.
    config.setDevicePicker(0);
    ASSERT_TRUE(config.saveToFile(path()));

    const QByteArray onDisk = readFile(path());
    EXPECT_TRUE(Config::isBase64(QString::fromLatin1(onDisk)));
    const QByteArray decoded = QByteArray::fromBase64(onDisk);
    // Three layers are undone from the outside in: Base64, then the seal, then the scramble. The
    // next check skips the seal on purpose; were the file only scrambled, descrambling these bytes
    // would reveal the password.
    EXPECT_TRUE(platform::isProtected(decoded.toStdString()));
    EXPECT_FALSE(Config::descramble(decoded).contains("s3cret!")) << "sealed, not merely scrambled";

    Config loaded;
    // A second host is needed because the first already holds the arrays, and comparing it with
    // itself would prove nothing about the file.
    Host other{loaded};
    loaded.setHost(&other);
    ASSERT_TRUE(loaded.loadFromFile(path()));
    EXPECT_EQ(loaded.getLanguage(), "de");
    EXPECT_EQ(loaded.getWindowGeometry(), QRect(10, 20, 800, 600));
    EXPECT_EQ(loaded.getWindowState(), QWindow::Maximized);
    EXPECT_EQ(loaded.getSearchTime_s(), 9);
    EXPECT_EQ(loaded.getSnapshotsPath(), "/tmp/snaps");
    EXPECT_FALSE(loaded.getShowWizard());
    EXPECT_FALSE(loaded.getShowLiveView());
    EXPECT_TRUE(loaded.getShowPreview());
    EXPECT_TRUE(loaded.getHighQuality());
    EXPECT_FALSE(loaded.getAcceleration());
    EXPECT_EQ(loaded.getVideoPageChannelLimit(), 36);
    EXPECT_FALSE(loaded.getIsMainMenuCollapsed());
    EXPECT_TRUE(loaded.getIsMyDeviceMenuCollapsed());
    EXPECT_EQ(loaded.getWindowLogHeight(), 120);
    EXPECT_EQ(loaded.getNextUpdate(), QDate(2024, 10, 17));
    EXPECT_EQ(loaded.getUrlUpdate(), "https://example.com/u");
    EXPECT_EQ(loaded.getServerVersion(), "25.1.1");
    EXPECT_EQ(loaded.getDevicePicker(), 0);
    EXPECT_EQ(other.cloudTreeRequests, 1);
    EXPECT_EQ(other.tree, host.tree);
    EXPECT_EQ(other.accounts, host.accounts);
    EXPECT_EQ(other.videoWindowsStore.stored, host.videoWindowsStore.stored);
    // Same version: no backup.
    EXPECT_FALSE(QFile::exists(path("config_0.0.4.dat")));
}

// A save the disk cannot take fails and leaves the file before it whole.
TEST_F(ConfigFile, ASaveTheDiskCannotTakeFailsAndKeepsTheOldFile) {
    // A disk of 64 KiB holds the first small save but can then be filled so that the next one has
    // no room.
    smalldisk::SmallDisk disk(64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    const QString file = QString::fromStdString(disk / "config.dat");
    config.setLanguage("de");
    ASSERT_TRUE(config.saveToFile(file));
    const QByteArray before = readFile(file);
    disk.fill();
    config.setLanguage("fr");
    EXPECT_FALSE(config.saveToFile(file));
    EXPECT_EQ(readFile(file), before);
    // Only config.dat may remain, so the failed save must also have taken away whatever it had
    // begun to write.
    EXPECT_EQ(disk.names(), std::vector<std::string>{"config.dat"});
}

TEST_F(ConfigFile, KeyFileIsPrivate) {
    // The first save creates the sealing key, so the key file can be examined only after it.
    ASSERT_TRUE(config.saveToFile(path()));
    struct stat st {};
    ASSERT_EQ(stat(platform::userKeyFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Four forms of the same settings must load alike: scrambled with Base64, scrambled without it,
// JSON with the outer wrapper, and JSON with the settings at the top level. Each is turned into
// the sealed form by the next save, so these older forms are read but not written.
TEST_F(ConfigFile, OlderFormsAreRead) {
    const QJsonObject inner{{"configVersion", "0.0.4"}, {"language", "fr"}, {"searchTime_s", 12}};
    const QByteArray plain = outer(inner);
    const QByteArray scrambled = Config::scramble(plain);
    struct Form {
        const char *name;
        QByteArray bytes;
    } forms[] = {
        {"unsealed Base64", scrambled},
        {"scrambled block without Base64", QByteArray::fromBase64(scrambled)},
        {"plain outer JSON", plain},
        {"plain flat JSON", QJsonDocument(inner).toJson()},
    };
    for (const auto &form : forms) {
        writeFile(path(), form.bytes);
        // A new Config for each form keeps the values of the previous round from making a failed
        // load look right.
        Config c;
        Host h{c};
        c.setHost(&h);
        EXPECT_TRUE(c.loadFromFile(path())) << form.name;
        EXPECT_EQ(c.getLanguage(), "fr") << form.name;
        EXPECT_EQ(c.getSearchTime_s(), 12) << form.name;
        // The next save writes the current, sealed form.
        ASSERT_TRUE(c.saveToFile(path()));
        EXPECT_TRUE(platform::isProtected(QByteArray::fromBase64(readFile(path())).toStdString()));
    }
}

// Each key here is absent, empty or of an unexpected type, yet the load succeeds and puts a
// fallback in its place. One odd value must not cost the user the rest of the configuration.
TEST_F(ConfigFile, FallbacksOfMissingOrMistypedKeys) {
    const QJsonObject inner{{"configVersion", "0.0.4"}, {"serverVersion", 241010},
                            {"searchTime_s", 2.5},      {"nextUpdate", ""},
                            {"devicePickerNumber", 1},  {"cloudAccounts", QJsonArray()}};
    writeFile(path(), Config::scramble(outer(inner)));
    ASSERT_TRUE(config.loadFromFile(path()));
    // A numeric server version is split into pairs of decimal digits: 241010 becomes 24, 10 and
    // 10, joined by dots.
    EXPECT_EQ(config.getServerVersion(), "24.10.10");
    // 2.5 is a number but not a whole one, so the fallback of 6 is used; it is neither rounded nor
    // cut to 2.
    EXPECT_EQ(config.getSearchTime_s(), 6);
    EXPECT_EQ(config.getWindowState(), QWindow::Windowed);
    EXPECT_FALSE(config.getIsMainMenuCollapsed());
    EXPECT_TRUE(config.getNextUpdate().isNull());
    // The file asks for picker 1 but brings no device tree and an empty account list, so the
    // picker ends at -1, not at a device that was not loaded.
    EXPECT_EQ(config.getDevicePicker(), -1);
    EXPECT_EQ(config.getSnapshotsPath(), "/snapshots/default");
    ASSERT_TRUE(config.saveToFile(path()));
    // An unset date must stay unset through a save and a load, and not come back as some default
    // day.
    Config again;
    Host h{again};
    again.setHost(&h);
    ASSERT_TRUE(again.loadFromFile(path()));
    EXPECT_TRUE(again.getNextUpdate().isNull());
}

// In a 32-bit build a stored limit of 36 comes back as 16, while 35 is kept, so the cut starts at
// 36. In a 64-bit build 64 is kept. The same Config serves all three rows, so each load must
// replace the limit left by the one before.
TEST_F(ConfigFile, ChannelLimitIn32BitBuild) {
    struct Case {
        bool build64;
        int stored, expected;
    } cases[] = {{false, 36, 16}, {false, 35, 35}, {true, 64, 64}};
    for (const auto &c : cases) {
        host.build64 = c.build64;
        writeFile(path(), outer({{"configVersion", "0.0.4"}, {"videoPageChannelLimit", c.stored}}));
        config.loadFromFile(path());
        EXPECT_EQ(config.getVideoPageChannelLimit(), c.expected) << c.stored;
    }
}

// A refused file must be turned down before any setting is applied. The first case carries a valid
// language, "de", beside the encrypted flag, so a load that applied values first and checked the
// flag later would show "de" in place of "uk".
TEST_F(ConfigFile, RefusedContentChangesNothing) {
    config.setLanguage("uk");
    struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"encrypted flag", outer({{"configVersion", "0.0.4"}, {"language", "de"}}, true)},
        {"array root", "[]"},
        {"garbage", "not json at all"},
        {"short block", QByteArray(16, 'x').toBase64()},
    };
    for (const auto &c : cases) {
        writeFile(path(), c.bytes);
        EXPECT_FALSE(config.loadFromFile(path())) << c.name;
        EXPECT_EQ(config.getLanguage(), "uk") << c.name;
    }
}

// The backup takes the version found in the file as part of its name. The second file has the same
// version but other content, so unchanged backup bytes show that the first backup is kept and not
// replaced by a later one.
TEST_F(ConfigFile, BackupOfAnotherVersionIsMadeOnce) {
    writeFile(path(), outer({{"configVersion", "0.0.3"}, {"language", "it"}}));
    ASSERT_TRUE(config.loadFromFile(path()));
    const QByteArray first = readFile(path("config_0.0.3.dat"));
    EXPECT_FALSE(first.isEmpty());
    writeFile(path(), outer({{"configVersion", "0.0.3"}, {"language", "es"}}));
    ASSERT_TRUE(config.loadFromFile(path()));
    EXPECT_EQ(readFile(path("config_0.0.3.dat")), first);
    // A flat file without version gets the backup "config_.dat".
    writeFile(path(), QJsonDocument(QJsonObject{{"language", "pl"}}).toJson());
    ASSERT_TRUE(config.loadFromFile(path()));
    EXPECT_EQ(config.getLanguage(), "pl");
    EXPECT_TRUE(QFile::exists(path("config_.dat")));
}

// A file that cannot be unsealed fails the load, leaves the settings and the file as they were,
// and is copied aside byte for byte under a "config_refused_" name.
TEST_F(ConfigFile, SealedForAnotherUserOrAlteredIsRefusedAndKept) {
    config.setLanguage("da");
    ASSERT_TRUE(config.saveToFile(path()));
    const QByteArray good = readFile(path());

    QByteArray altered = QByteArray::fromBase64(good);
    altered[altered.size() - 20] = static_cast<char>(altered[altered.size() - 20] ^ 1);
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *keyHome;
    } cases[] = {{"altered", altered.toBase64(), "xdg"}, {"other user", good, "xdg-other"}};
    for (const auto &c : cases) {
        // Starting from an empty folder makes the later count of exactly one kept copy hold for
        // this case alone.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        writeFile(path(), c.bytes);
        // The other user's key folder: a fresh key that did not seal the file.
        qputenv("XDG_CONFIG_HOME", dir.filePath(c.keyHome).toUtf8());
        // Sealing anything creates the key in the new folder, so the load meets a key that does
        // not fit and not an absent one.
        if (QByteArray(c.keyHome) != "xdg") {
            std::string sealed;
            ASSERT_TRUE(platform::protectForUser("x", sealed));
        }
        Config c2;
        Host h{c2};
        c2.setHost(&h);
        c2.setLanguage("sv");
        EXPECT_FALSE(c2.loadFromFile(path())) << c.name;
        EXPECT_EQ(c2.getLanguage(), "sv") << c.name;
        EXPECT_EQ(readFile(path()), c.bytes) << c.name;
        const QStringList kept = QDir(dir.path()).entryList({"config_refused_*.dat"});
        ASSERT_EQ(kept.size(), 1) << c.name;
        EXPECT_EQ(readFile(dir.filePath(kept[0])), c.bytes);
        qputenv("XDG_CONFIG_HOME", dir.filePath("xdg").toUtf8());
    }
}

TEST_F(ConfigFile, FailedSaveKeepsThePreviousFile) {
    config.setLanguage("lt");
    ASSERT_TRUE(config.saveToFile(path()));
    const QByteArray before = readFile(path());
    // A key file others could read is not used: the save fails rather than
    // writing the passwords unsealed, and the old file stays whole.
    const QByteArray key = QByteArray::fromStdString(platform::userKeyFilePath());
    ASSERT_EQ(chmod(key.constData(), 0644), 0);
    config.setLanguage("lv");
    // The new language must not reach the disk in any form. Once the key's mode is 0600 again the
    // same save works, which shows that the mode alone had stopped it.
    EXPECT_FALSE(config.saveToFile(path()));
    EXPECT_EQ(readFile(path()), before);
    ASSERT_EQ(chmod(key.constData(), 0600), 0);
    EXPECT_TRUE(config.saveToFile(path()));
    EXPECT_NE(readFile(path()), before);
}

TEST_F(ConfigFile, SaveReplacesAtomically) {
    ASSERT_TRUE(config.saveToFile(path()));
    // A save into a missing folder fails cleanly.
    EXPECT_FALSE(config.saveToFile(dir.filePath("missing/config.dat")));
    // No temporary file is left beside the configuration.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"config.dat"});
}

// Signals follow two rules. The language and menu setters stay silent when the value does not
// change, while the device picker signals on each call, even for the same number.
TEST_F(ConfigFile, PropertySignals) {
    QSignalSpy language(&config, &Config::languageChanged);
    config.setLanguage("en");
    config.setLanguage("en");
    EXPECT_EQ(language.count(), 1);
    QSignalSpy picker(&config, &Config::devicePickerChanged);
    config.setDevicePicker(2);
    config.setDevicePicker(2);
    EXPECT_EQ(picker.count(), 2);
    QSignalSpy menu(&config, &Config::mainMenuChanged);
    // A new Config already has this flag false, so setting false is no change and gives no signal.
    config.setIsMainMenuCollapsed(false);
    EXPECT_EQ(menu.count(), 0);
    // The offset skips the properties inherited from QObject, so this pins devicePicker as the
    // fourteenth property Config itself declares. Adding or moving a property above it shifts the
    // index and fails here.
    EXPECT_STREQ(Config::staticMetaObject.property(Config::staticMetaObject.propertyOffset() + 13).name(),
                 "devicePicker");
}

// With no file at the path the load falls back to the legacy store and still returns true. Keys
// the store lacks, such as acceleration and the snapshots path, get their defaults.
TEST_F(ConfigFile, NoFileImportsTheLegacyStore) {
    {
        // The inner block ends the life of this object before the load, so its values are written
        // out by then.
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Velmoran", "Kamdeck");
        store.beginGroup("dm");
        store.setValue("lang", "ru");
        // This flag has the opposite sense of showWizard: 1 gives false, while 0 or no entry gives
        // true.
        store.setValue("wizzard", 1);
        store.setValue("SettAutoStartLiveView", "false");
        store.setValue("VideoPageChannelLimit", 64);
        // The tree is stored as JSON text and not as a structure, so it reaches the host through
        // importFromString.
        store.setValue("DeviceTree", "[{\"name\":\"old\"}]");
    }
    host.build64 = false; // the limit rule is not applied to imported values
    EXPECT_TRUE(config.loadFromFile(path("missing.dat")));
    EXPECT_EQ(config.getLanguage(), "ru");
    EXPECT_FALSE(config.getShowWizard());
    EXPECT_FALSE(config.getShowLiveView());
    EXPECT_TRUE(config.getAcceleration());
    EXPECT_EQ(config.getVideoPageChannelLimit(), 64);
    EXPECT_EQ(host.tree.size(), 1);
    EXPECT_EQ(config.getSnapshotsPath(), "/snapshots/default");
    // The imported values reach the file with the first save.
    ASSERT_TRUE(config.saveToFile(path()));
    Config loaded;
    Host h{loaded};
    loaded.setHost(&h);
    ASSERT_TRUE(loaded.loadFromFile(path()));
    EXPECT_EQ(loaded.getLanguage(), "ru");
    EXPECT_EQ(h.tree.size(), 1);
}

// The import's result depends on the device tree alone. Text that is not a JSON array gives false,
// but the language and the wizard flag are taken over all the same, and no tree entry counts as
// "[]" and succeeds.
TEST_F(ConfigFile, LegacyStoreEdgeCases) {
    struct Case {
        QVariant wizzard;
        const char *tree;
        bool result;
        bool showWizard;
    } cases[] = {{QVariant(), nullptr, true, true},
                 {0, "[]", true, true},
                 {1, "not json", false, false},
                 {QVariant(), "{\"a\":1}", false, true}};
    // One Config runs through all the rows, so an absent entry has to reset the value: the third
    // row leaves showWizard false, and the fourth, with no such entry, expects true again.
    for (const auto &c : cases) {
        {
            QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Velmoran", "Kamdeck");
            // Each row would otherwise still see the entries of the row before it, and the absent
            // ones would not be absent.
            store.clear();
            store.beginGroup("dm");
            if (c.wizzard.isValid())
                store.setValue("wizzard", c.wizzard);
            if (c.tree)
                store.setValue("DeviceTree", c.tree);
            store.setValue("lang", "hu");
        }
        EXPECT_EQ(config.importLegacySettings(), c.result) << c.tree;
        EXPECT_EQ(config.getShowWizard(), c.showWizard);
        EXPECT_EQ(config.getLanguage(), "hu");
        EXPECT_EQ(host.importedText, c.tree ? c.tree : "[]");
    }
}

// Gives the permission bits, or 07777 when the file cannot be examined. No test expects that
// value, so an absent file fails a comparison with 0600 and cannot pass by accident.
mode_t modeOf(const QString &file) {
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// A file that holds no configuration (its devices and passwords may still be in it) is
// copied aside before anything can replace it, once however often it is met.
TEST_F(ConfigFile, UnreadableFileIsKeptAsideOnceAndNeverOverwritten) {
    // Saved by the real code so that the first case below starts from a genuine file. Cutting five
    // characters from a length that is a multiple of four leaves a remainder of three, so the text
    // already fails as Base64 and counts as unreadable, not as refused by the seal.
    const QByteArray valid = [this] {
        host.tree = QJsonArray{QJsonObject{{"name", "Gate"}, {"password", "Gate-Pw-1"}}};
        config.saveToFile(path());
        return readFile(path());
    }();
    struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"a character lost", valid.left(valid.size() - 5)},
        {"garbage", "not json at all"},
        {"encrypted flag", outer({{"configVersion", "0.0.4"}, {"language", "de"}}, true)},
        {"array root", "[]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        writeFile(path(), c.bytes);
        // Each pass stands for a new start of the program with a new Config, so recognising the
        // copy made earlier cannot rest on anything held in memory.
        for (int start = 0; start < 2; ++start) {
            Config fresh;
            Host h{fresh};
            fresh.setHost(&h);
            EXPECT_FALSE(fresh.loadFromFile(path()));
            const QStringList kept = QDir(dir.path()).entryList({"config_unreadable_*.dat"});
            ASSERT_EQ(kept.size(), 1) << "kept once, at the first start";
            EXPECT_EQ(readFile(dir.filePath(kept[0])), c.bytes);
            EXPECT_EQ(modeOf(dir.filePath(kept[0])), 0600u);
            EXPECT_EQ(readFile(path()), c.bytes) << "read, not changed";
        }
        // The next save writes a new file; the kept copy stays as it was.
        ASSERT_TRUE(config.saveToFile(path()));
        const QStringList kept = QDir(dir.path()).entryList({"config_unreadable_*.dat"});
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(readFile(dir.filePath(kept[0])), c.bytes);
    }
}

// A line break or spaces around the Base64 text (an editor's save) still read.
TEST_F(ConfigFile, TextAroundTheBase64IsNoReasonToLoseTheFile) {
    host.tree = QJsonArray{QJsonObject{{"name", "Gate"}, {"password", "Gate-Pw-1"}}};
    config.setLanguage("fi");
    ASSERT_TRUE(config.saveToFile(path()));
    const QByteArray saved = readFile(path());
    // The edits add a line feed, a carriage return with line feed, and spaces on both sides. None
    // may lead to an "unreadable" copy, since the sealed text itself is intact.
    for (const QByteArray &edited : {saved + "\n", saved + "\r\n", "  " + saved + " \n\n"}) {
        writeFile(path(), edited);
        Config fresh;
        Host h{fresh};
        fresh.setHost(&h);
        EXPECT_TRUE(fresh.loadFromFile(path()));
        EXPECT_EQ(fresh.getLanguage(), "fi");
        EXPECT_EQ(h.tree, host.tree);
        EXPECT_TRUE(QDir(dir.path()).entryList({"config_unreadable_*"}).isEmpty());
    }
}

// A key file others can read is not used; the configuration is neither read nor
// written then, and no start makes a copy of it on that account.
TEST_F(ConfigFile, KeyFileOthersCanReadMakesNoCopies) {
    config.setLanguage("et");
    ASSERT_TRUE(config.saveToFile(path()));
    const QByteArray before = readFile(path());
    const QByteArray key = QByteArray::fromStdString(platform::userKeyFilePath());
    ASSERT_EQ(chmod(key.constData(), 0644), 0);
    // Repeated starts would pile up copies if this counted as a damaged file. The configuration
    // itself is in order and reads again once the key's mode is put right, so nothing is set
    // aside.
    for (int start = 0; start < 3; ++start) {
        Config fresh;
        Host h{fresh};
        fresh.setHost(&h);
        EXPECT_FALSE(fresh.loadFromFile(path()));
        EXPECT_FALSE(fresh.saveToFile(path()));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"config.dat"});
    EXPECT_EQ(readFile(path()), before);
    ASSERT_EQ(chmod(key.constData(), 0600), 0);
    // No host is set here, so this load also shows that the plain settings can be read without
    // one.
    Config mended;
    EXPECT_TRUE(mended.loadFromFile(path()));
    EXPECT_EQ(mended.getLanguage(), "et");
}

// What the user is told at start: what is wrong, where the file went, how to mend it.
TEST_F(ConfigFile, LoadNoticesNameTheCauseTheCopyAndTheMend) {
    using Notice = Config::LoadNotice;
    ASSERT_TRUE(config.saveToFile(path()));
    const QByteArray good = readFile(path());
    const QString key = QString::fromStdString(platform::userKeyFilePath());

    EXPECT_TRUE(config.loadFromFile(path()));
    // A load that finds nothing wrong leaves the list empty, and an empty list gives an empty
    // text, so a caller can test either one to see whether there is something to show.
    EXPECT_TRUE(config.loadNotices().isEmpty());
    EXPECT_TRUE(Config::noticeText(config.loadNotices()).isEmpty());

    writeFile(path(), "garbage");
    EXPECT_FALSE(config.loadFromFile(path()));
    // Each load starts its own list. The loads below also expect exactly one notice, which would
    // fail if the earlier ones were carried along.
    ASSERT_EQ(config.loadNotices().size(), 1);
    EXPECT_EQ(config.loadNotices()[0].kind, Notice::Unreadable);
    EXPECT_TRUE(QFileInfo(config.loadNotices()[0].path).fileName().startsWith("config_unreadable_"));
    EXPECT_EQ(readFile(config.loadNotices()[0].path), "garbage");

    // Sealed with a key that is not this one: refused and kept.
    QByteArray altered = QByteArray::fromBase64(good);
    altered[altered.size() - 3] = char(altered[altered.size() - 3] ^ 1);
    writeFile(path(), altered.toBase64());
    EXPECT_FALSE(config.loadFromFile(path()));
    ASSERT_EQ(config.loadNotices().size(), 1);
    EXPECT_EQ(config.loadNotices()[0].kind, Notice::Refused);
    EXPECT_TRUE(QFileInfo(config.loadNotices()[0].path).fileName().startsWith("config_refused_"));

    writeFile(path(), good);
    // Read access for the group alone is enough to make the key unusable; it need not be open to
    // everyone.
    ASSERT_EQ(chmod(QFile::encodeName(key).constData(), 0640), 0);
    EXPECT_FALSE(config.loadFromFile(path()));
    ASSERT_EQ(config.loadNotices().size(), 1);
    EXPECT_EQ(config.loadNotices()[0].kind, Notice::KeyNotPrivate);
    // For a key problem the path names the key file and not the configuration, because that is the
    // file whose mode must change. The detail gives the present mode in octal.
    EXPECT_EQ(config.loadNotices()[0].path, key);
    EXPECT_EQ(config.loadNotices()[0].detail, "0640");
    ASSERT_EQ(chmod(QFile::encodeName(key).constData(), 0600), 0);

    // A damaged key: its cause, and still no copy.
    const QByteArray keyBytes = readFile(key);
    writeFile(key, "short");
    // The mode is set to private again so that the damage, and not the permissions, is what the
    // load reports.
    ASSERT_EQ(chmod(QFile::encodeName(key).constData(), 0600), 0);
    EXPECT_FALSE(config.loadFromFile(path()));
    ASSERT_EQ(config.loadNotices().size(), 1);
    EXPECT_EQ(config.loadNotices()[0].kind, Notice::KeyUnusable);
    EXPECT_TRUE(config.loadNotices()[0].detail.contains("damaged"));
    writeFile(key, keyBytes);
    // The single refused copy comes from the altered file above. Neither key problem may have
    // added another, since the configuration was not at fault in those cases.
    EXPECT_EQ(QDir(dir.path()).entryList({"config_refused_*"}).size(), 1);
}

// The backup of an older, unsealed file holds its passwords as a saved file does:
// sealed, private, and read back whole.
TEST_F(ConfigFile, MigrationBackupIsSealedAndPrivate) {
    const QJsonObject older{
        {"configVersion", "0.0.3"},
        {"language", "ro"},
        {"deviceTree", QJsonArray{QJsonObject{{"name", "Barn"}, {"password", "Barn-Pw-7"}}}}};
    // Both unsealed forms are tried, scrambled and plain JSON, because either one holds the
    // password in a form that can be read without the key.
    for (const QByteArray &form : {Config::scramble(outer(older)), outer(older)}) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        writeFile(path(), form);
        // The old file is open to all, so a backup that merely copied it along with its mode would
        // fail the check for 0600.
        ASSERT_EQ(chmod(QFile::encodeName(path()).constData(), 0644), 0);
        ASSERT_TRUE(config.loadFromFile(path()));
        const QString backup = path("config_0.0.3.dat");
        const QByteArray bytes = readFile(backup);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_EQ(modeOf(backup), 0600u);
        const QByteArray decoded = QByteArray::fromBase64(bytes);
        EXPECT_TRUE(platform::isProtected(decoded.toStdString()));
        // The password is looked for in the raw text, after Base64 and after descrambling, so a
        // backup that was only encoded or scrambled would be caught at one of these stages.
        for (const QByteArray &seen : {bytes, decoded, Config::descramble(decoded)})
            EXPECT_FALSE(seen.contains("Barn-Pw-7"));
        Config restored;
        Host h{restored};
        restored.setHost(&h);
        // The backup must also be usable as a configuration file of its own, with its version,
        // language and tree intact.
        ASSERT_TRUE(restored.loadFromFile(backup));
        EXPECT_EQ(restored.getLanguage(), "ro");
        EXPECT_EQ(h.tree, older["deviceTree"].toArray());
    }
}

// A saved file is private from its creation, and stays so when it replaces one that was not.
TEST_F(ConfigFile, SavedFilesArePrivateFromTheirCreation) {
    ::umask(022);
    ASSERT_TRUE(config.saveToFile(path()));
    EXPECT_EQ(modeOf(path()), 0600u);
    // The earlier file is opened up on purpose. The save must give the new file its own mode and
    // not take over that of the file it replaces.
    ASSERT_EQ(chmod(QFile::encodeName(path()).constData(), 0644), 0);
    ASSERT_TRUE(config.saveToFile(path()));
    EXPECT_EQ(modeOf(path()), 0600u);
    // Hidden files are listed too, so a temporary file whose name starts with a dot would show up
    // here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"config.dat"});
}

// On a full disk (a small tmpfs in a mount namespace of its own) a save fails and the
// previous file stays whole; an unreadable file that cannot be copied aside is never
// written over in that run.
TEST_F(ConfigFile, FullDiskKeepsThePreviousAndTheUnreadableFile) {
    // The test runs in two roles. Without this variable it is the parent, which starts the same
    // program again inside its own mount namespace; with it, it is the child and works on the
    // small disk at that path.
    const QString disk = qEnvironmentVariable("VELMORAN_FULL_DISK_DIR");
    if (disk.isEmpty()) {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for a tmpfs in a mount namespace of its own";
        const QString mountPoint = dir.filePath("disk");
        QDir().mkpath(mountPoint);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORAN_FULL_DISK_DIR", mountPoint);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The last argument becomes $0 of the shell script, so after the mount the shell replaces
        // itself with this same test program, limited to this one test. The /proc path stays valid
        // because the parent is alive and waiting.
        child.start("unshare",
                    {"-m", "--propagation", "private", "sh", "-c",
                     "mount -t tmpfs -o size=256k tmpfs \"$VELMORAN_FULL_DISK_DIR\" || exit 77; "
                     "exec \"$0\" --gtest_filter=ConfigFile.FullDiskKeepsThePreviousAndTheUnreadableFile",
                     "/proc/" + QString::number(getpid()) + "/exe"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        // The script exits with 77 only when the mount fails, which keeps an environment without
        // tmpfs apart from a test that failed in the child.
        if (child.exitCode() == 77)
            GTEST_SKIP() << "no tmpfs in a mount namespace here: " << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        return;
    }
    const QString file = disk + "/config.dat";
    const QString broken = disk + "/broken.dat";
    config.setLanguage("is");
    ASSERT_TRUE(config.saveToFile(file));
    const QByteArray before = readFile(file);
    writeFile(broken, "not a configuration");
    {
        // Every block of the disk taken.
        QFile filler(disk + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // Flushing after each block matters: without it the data could sit in the buffer, and the
        // full disk would be noticed late or not at all.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    // Two hundred names of 200 characters make the new configuration over 40,000 bytes, far more
    // than the small first save, so it cannot fit into space left over in blocks already taken.
    host.tree = QJsonArray();
    for (int i = 0; i < 200; ++i)
        host.tree.append(QJsonObject{{"name", QString(200, QChar('n'))}});
    EXPECT_FALSE(config.saveToFile(file));
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"broken.dat", "config.dat", "filler"}));

    Config other;
    Host h{other};
    other.setHost(&h);
    // The file is unreadable and there is no room for a copy, which the notice reports as NotKept.
    // This Config must remember it, since the next steps depend on it.
    EXPECT_FALSE(other.loadFromFile(broken));
    ASSERT_EQ(other.loadNotices().size(), 1);
    EXPECT_EQ(other.loadNotices()[0].kind, Config::LoadNotice::NotKept);
    QFile::remove(disk + "/filler");
    // Space is free again, yet the save is still refused: the broken file was not copied aside,
    // and writing would destroy what it holds. Other paths are not affected, as the save to
    // config.dat shows.
    EXPECT_FALSE(other.saveToFile(broken)) << "its only copy";
    EXPECT_EQ(readFile(broken), "not a configuration");
    EXPECT_TRUE(config.saveToFile(file));
    Config reread;
    Host r{reread};
    reread.setHost(&r);
    EXPECT_TRUE(reread.loadFromFile(file));
    EXPECT_EQ(r.tree.size(), 200);
}

// A save killed at any moment leaves a file that reads, the old one or the new.
TEST_F(ConfigFile, SaveKilledMidWayLeavesAReadableFile) {
    // This test also runs in two roles. A child started with this variable set saves to the named
    // file in a loop, and the parent kills it and then reads the file.
    const QString loop = qEnvironmentVariable("VELMORAN_SAVE_LOOP_FILE");
    host.tree = QJsonArray();
    for (int i = 0; i < 3000; ++i)
        host.tree.append(QJsonObject{{"name", QStringLiteral("device %1").arg(i)}, {"password", "Pw"}});
    if (!loop.isEmpty()) {
        // SetUp has just pointed the child at a folder of its own. With the key made there the
        // parent could not unseal the file, and the test would fail for the wrong reason.
        qputenv("XDG_CONFIG_HOME", qgetenv("VELMORAN_SAVE_LOOP_KEYS")); // the parent's key
        // The loop has no end; the process stops only when the parent kills it. The changing
        // search time makes each save differ from the one before.
        for (int round = 0;; ++round) {
            config.setSearchTime_s(round % 100);
            config.saveToFile(loop);
        }
    }
    const QString file = path();
    ASSERT_TRUE(config.saveToFile(file));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORAN_SAVE_LOOP_FILE", file);
        env.insert("VELMORAN_SAVE_LOOP_KEYS", qEnvironmentVariable("XDG_CONFIG_HOME"));
        child.setProcessEnvironment(env);
        child.start("/proc/" + QString::number(getpid()) + "/exe",
                    {"--gtest_filter=ConfigFile.SaveKilledMidWayLeavesAReadableFile"});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Killed once its saves run, at a moment that moves from round to round.
        const QDateTime first = QFileInfo(file).lastModified();
        // Waits up to 500 times 10 ms, about five seconds, for the file's time to change, which
        // shows that the child has started and its saves reach the file. A kill before that would
        // test nothing.
        for (int i = 0; i < 500 && QFileInfo(file).lastModified() == first; ++i)
            QThread::msleep(10);
        // The extra delay is 0, 7, 14 and 21 ms over the four rounds, so the kills land at
        // different points of a save.
        QThread::msleep(7 * round);
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(10000);
        Config reread;
        Host r{reread};
        reread.setHost(&r);
        EXPECT_TRUE(reread.loadFromFile(file));
        // The old and the new content both hold 3,000 devices, so the full count shows a whole
        // file whichever of them the kill left in place.
        EXPECT_EQ(r.tree.size(), 3000);
    }
    // What a killed save left beside the file is its own temporary, nothing of config.dat.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(name == "config.dat" || name.startsWith(".private-")) << name.toStdString();
}

// A save killed in the middle of its write: the kernel's file-size limit stops the
// process with SIGXFSZ once 64 KiB of the new file are written. The previous file is
// whole, private, and reads as it was; the killed save leaves nothing beside it.
TEST_F(ConfigFile, ASaveKilledInItsWriteKeepsThePreviousFile) {
    config.setLanguage("is");
    host.tree = QJsonArray{QJsonObject{{"name", "Gate"}, {"password", "Gate-Pw-1"}}};
    ASSERT_TRUE(config.saveToFile(path()));
    const QByteArray before = readFile(path());
    host.tree = QJsonArray();
    // One entry takes at least 35 bytes as JSON, so 3,000 of them exceed 100,000 bytes before
    // Base64 adds a third. That is well past the limit of 65,536 bytes, so the write is sure to
    // reach it.
    for (int i = 0; i < 3000; ++i)
        host.tree.append(QJsonObject{{"name", QStringLiteral("device %1").arg(i)}, {"password", "Pw"}});
    config.setLanguage("fi");
    constexpr rlim_t limit = 64 << 10;
    // The limits are set in a forked child because they last for the life of a process and would
    // stop later tests as well. The child inherits the Config, the host and the key folder as they
    // stand.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::umask(022);
        // A core size of zero keeps the killed child from leaving a dump. The default action for
        // SIGXFSZ matters too: with the signal ignored, the write would return an error, and the
        // test would see an ordinary failed save. Leaving through _exit skips the fixture's
        // destructors, which would delete the folder the parent still uses.
        const rlimit noCore{0, 0}, fileSize{limit, limit};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        ::signal(SIGXFSZ, SIG_DFL);
        config.saveToFile(path());
        ::_exit(3); // the save was not stopped where it should have been
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must have died from this very signal. An exit with 3 means the save ended without
    // being stopped, and the checks below would then say nothing about an interrupted write.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;

    EXPECT_EQ(readFile(path()), before);
    Config reread;
    Host r{reread};
    reread.setHost(&r);
    EXPECT_TRUE(reread.loadFromFile(path()));
    EXPECT_EQ(reread.getLanguage(), "is");
    EXPECT_EQ(r.tree, (QJsonArray{QJsonObject{{"name", "Gate"}, {"password", "Gate-Pw-1"}}}));
    EXPECT_EQ(modeOf(path()), 0600u);
    // Stricter than the test before, which allows a ".private-" file to remain: after a death
    // inside the write, not even a temporary file may be left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"config.dat"});
}

// With no host set, Config has nobody to hand the three arrays to. It must hold them itself and
// write them back on the next save, or a load and save without their owners would erase devices,
// accounts and windows.
TEST(ConfigPassThrough, ArraysSurviveWithoutTheirOwners) {
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath("xdg").toUtf8());
    const QJsonObject inner{{"configVersion", "0.0.4"},
                            {"deviceTree", QJsonArray{QJsonObject{{"name", "NVR"}}}},
                            {"cloudAccounts", QJsonArray{QJsonObject{{"email", "x@y.z"}}}},
                            {"videoWindows", QJsonArray{QJsonObject{{"w", 2}}}},
                            {"devicePickerNumber", -1}};
    QFile f(dir.filePath("config.dat"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Config::scramble(QJsonDocument(QJsonObject{{"config", inner}}).toJson()));
    f.close();
    Config config;
    ASSERT_TRUE(config.loadFromFile(f.fileName()));
    ASSERT_TRUE(config.saveToFile(f.fileName()));
    std::string plain;
    // Opened anew by name, so it reads the file the save put in place and not the one written
    // above.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_EQ(platform::unprotectForUser(QByteArray::fromBase64(f.readAll()).toStdString(), plain),
              platform::UnprotectResult::Ok);
    // What comes out of the seal is the raw scrambled block without a second Base64 layer, so it
    // is descrambled directly before the JSON is parsed.
    const QJsonObject saved = QJsonDocument::fromJson(Config::descramble(QByteArray::fromStdString(plain)))
                                  .object()["config"]
                                  .toObject();
    for (const char *key : {"deviceTree", "cloudAccounts", "videoWindows"})
        EXPECT_EQ(saved[key], inner[key]) << key;
}

} // namespace
