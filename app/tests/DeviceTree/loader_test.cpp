/*
 * Checks the Loader, which writes the items under a root into a JSON array and reads them back,
 * either strictly with load or from text with the looser import. The tests build items or JSON,
 * run a Loader on a root, and then look at the tree, the saved text and the logged messages. A bad
 * item does not make load fail, so it shows as a message and a lower child count. Messages pass
 * through Qt's process-wide handler into one global list, which is why the fixture swaps the
 * handler around each test.
 */
#include "DeviceTree/DeviceTree_Loader.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

using namespace DeviceTree;

namespace {

// A Qt message handler is a plain function without a context argument, so its output has to go to
// a global.
QStringList g_messages;

void collect(QtMsgType, const QMessageLogContext &, const QString &message) {
    g_messages << message;
}

// Malformed text fails the test right here, so a typo in a literal is not mistaken for a result of
// the Loader.
QJsonArray parse(const char *json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return doc.array();
}

// QJsonObject keeps its keys sorted and the compact form adds no blanks, so equal content gives
// equal bytes and texts can be compared directly.
QByteArray text(const QJsonArray &items) {
    return QJsonDocument(items).toJson(QJsonDocument::Compact);
}

// A complete device body that loads without a message. The password is a distinctive text, so the
// log checks can search for it.
const char *const kDeviceBody = R"({"name":"R","udid":7,"deviceType":"DVR","connectionType":"IP",
    "address":"10.0.0.9","velmoranID":"","mediaPort":34567,"login":"admin","password":"pw-secret",
    "channelCount":4})";

// Replaces each "@" of the pattern with the device body, so a pattern must not use that character
// for anything else.
QByteArray withDevice(const char *pattern) {
    return QByteArray(pattern).replace("@", kDeviceBody);
}

class DeviceTreeLoader : public ::testing::Test {
protected:
    // The list is emptied before the handler goes in, so no message of an earlier test is counted.
    void SetUp() override {
        g_messages.clear();
        m_previous = qInstallMessageHandler(collect);
    }
    // The former handler is put back before the tree is freed, so nothing logged while clearing
    // reaches the list.
    void TearDown() override {
        qInstallMessageHandler(m_previous);
        root.clear();
    }
    // Compares the beginning only, since some messages go on with details after a colon.
    bool logged(const QString &start) const {
        for (const QString &m : g_messages) {
            if (m.startsWith(start))
                return true;
        }
        return false;
    }
    // Uses a fresh Loader and an empty array on each call, so the result depends on the tree
    // alone. It also serves to show that a refused import changed nothing.
    QByteArray saved() {
        QJsonArray out;
        Loader(&root).save(out);
        return text(out);
    }

    Root root;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// A tree with every kind that the file holds; channels and flags are not stored.
TEST_F(DeviceTreeLoader, EveryKindRoundTripsByteForByte) {
    auto *folder = new Folder;
    folder->setName("Office \xe2\x80\x93 1");
    // An empty folder has to be written with an empty children list, because load refuses a folder
    // without that member.
    auto *inner = new Folder;
    inner->setName("Empty");
    folder->appendChild(inner);
    auto *device = new Device;
    device->setName("Recorder");
    device->setUdid(static_cast<UDID::Enum>(14)); // no key: still written as a number
    device->setDeviceType(DeviceType::DVR);
    device->setConnectionType(ConnectionType::IP);
    device->setAddress("cam.example");
    device->setMediaPort(34567);
    device->setLogin("admin");
    // Both the quote and the backslash need escaping in JSON.
    device->setPassword("p\"w\\");
    device->setChannelCount(16);
    // The hwid and the channel are set in order to be lost: the loaded device must come back
    // without either.
    device->setHwid("not stored");
    device->appendChild(new DeviceChannel);
    folder->appendChild(device);
    root.appendChild(folder);

    auto *view = new View;
    view->setName("Map");
    view->setViewType(9);
    auto *tile = new ViewChannel;
    tile->setName("T1");
    tile->setChannelID(2);
    tile->setPosition(1);
    tile->setDevice(*device);
    view->appendChild(tile);
    auto *ext = new ViewChannelExt;
    ext->setName("T2");
    ext->setDevice(*device);
    // These decimals have no exact binary form. A float widened to JSON's double and narrowed
    // again is the same float, so the checks below can ask for equality.
    ext->setX(0.123456f);
    ext->setY(0.987654f);
    ext->setVideoWindowX(0.1f);
    ext->setVideoWindowY(0.2f);
    ext->setVideoWindowW(0.3f);
    ext->setVideoWindowH(0.4f);
    ext->setVideoWindowVisible(true);
    view->appendChild(ext);
    root.appendChild(view);

    // Saves, loads into a second root and saves again. Equal bytes show that the stored fields
    // survive, but not what was left out, so single fields are checked afterwards.
    const QByteArray first = saved();
    Root loaded;
    ASSERT_TRUE(Loader(&loaded).load(QJsonDocument::fromJson(first).array()));
    QJsonArray again;
    Loader(&loaded).save(again);
    EXPECT_EQ(text(again), first);

    ASSERT_EQ(loaded.childCount(), 2);
    // Row 1, because the empty folder was appended first. The dynamic_cast checks the class that
    // was built, not just its type().
    const auto *loadedDevice = dynamic_cast<const Device *>(loaded.child(0)->child(1));
    ASSERT_NE(loadedDevice, nullptr);
    EXPECT_EQ(loadedDevice->childCount(), 0);
    EXPECT_EQ(loadedDevice->password(), "p\"w\\");
    EXPECT_EQ(int(loadedDevice->udid()), 14);
    EXPECT_TRUE(loadedDevice->hwid().isEmpty());
    const auto *loadedExt = dynamic_cast<const ViewChannelExt *>(loaded.child(1)->child(1));
    ASSERT_NE(loadedExt, nullptr);
    EXPECT_EQ(loadedExt->x(), 0.123456f);
    EXPECT_EQ(loadedExt->videoWindowH(), 0.4f);
    EXPECT_TRUE(loadedExt->videoWindowVisible());
    // This root is local to the test, so the fixture's TearDown does not clear it.
    loaded.clear();

    // The exact form of one device body (members in key order, numbers plain).
    Root single;
    single.appendChild(new Device(*device));
    QJsonArray one;
    Loader(&single).save(one);
    EXPECT_EQ(text(one), QByteArray(R"([{"Device":{"address":"cam.example","channelCount":16,)"
                                    R"("connectionType":"IP","deviceType":"DVR","login":"admin",)"
                                    R"("mediaPort":34567,"name":"Recorder","password":"p\"w\\",)"
                                    R"("udid":14,"velmoranID":""}}])"));
    single.clear();
}

TEST_F(DeviceTreeLoader, HandWrittenSampleLoads) {
    // The sample lies beside this test's sources, in the tree test folder.
    const QString dir =
        qEnvironmentVariable("APP_TEST_DIR", QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/..");
    // Without APP_TEST_DIR the path is derived from the source path known at compile time: one
    // level up from this file's folder, then down into DeviceTree. A build that runs away from its
    // sources needs the variable.
    QFile file(dir + "/DeviceTree/devicetree_sample.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QJsonArray items = QJsonDocument::fromJson(file.readAll()).array();
    ASSERT_TRUE(Loader(&root).load(items));
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join('\n').toStdString();

    ASSERT_EQ(root.childCount(), 3);
    const Item *office = root.child(0);
    EXPECT_EQ(office->type(), ItemType::Folder);
    EXPECT_EQ(office->name(), "Head office");
    ASSERT_EQ(office->childCount(), 2);
    // The casts here and below rely on the layout of the sample file. If its items are reordered,
    // these indexes have to follow.
    const auto *hall = static_cast<const Device *>(office->child(0));
    EXPECT_EQ(hall->getPath(), "/Head office/Recorder hall");
    EXPECT_EQ(hall->udid(), UDID::ZVSDK);
    EXPECT_EQ(hall->connectionType(), ConnectionType::IP);
    EXPECT_EQ(hall->mediaPort(), 34567);
    EXPECT_EQ(hall->channelCount(), 16);
    const auto *door = static_cast<const Device *>(office->child(1)->child(0));
    EXPECT_EQ(door->connectionType(), ConnectionType::PID);
    EXPECT_EQ(door->velmoranID(), "VM1234567890");
    EXPECT_EQ(door->deviceType(), DeviceType::IPC);
    const auto *old = static_cast<const Device *>(root.child(1));
    EXPECT_EQ(old->connectionType(), ConnectionType::MAC);
    EXPECT_EQ(old->channelCount(), 0); // no "channelCount" in the file
    const Item *view = root.child(2);
    ASSERT_EQ(view->childCount(), 2);
    EXPECT_EQ(static_cast<const View *>(view)->viewType(), 4);
    EXPECT_EQ(view->child(0)->type(), ItemType::ViewChannel);
    const auto *ext = static_cast<const ViewChannelExt *>(view->child(1));
    EXPECT_EQ(ext->position(), 3);
    EXPECT_EQ(ext->device().name(), "Door camera");
    EXPECT_EQ(ext->x(), 0.25f);
    EXPECT_EQ(ext->videoWindowW(), 0.3f);
    EXPECT_TRUE(ext->videoWindowVisible());
}

// A bad item is left out with a message while load goes on and still returns true, so callers
// learn about it from the log and not from the result.
TEST_F(DeviceTreeLoader, BadItemsAreLeftOutAndTheRestLoads) {
    struct Case {
        const char *what;
        QByteArray json;
        int loaded; // items under the root afterwards
        // The beginning of an expected message, or null if nothing may be logged.
        const char *message;
    };
    // An error inside a tile's device drops the whole tile and is reported as a device error. In
    // the last case the empty object goes, while the device and the folder stay: the folder loses
    // its bad child but is kept itself, which makes two items.
    const Case cases[] = {
        {"empty array", "[]", 0, nullptr},
        {"empty object", "[{}]", 0, "Invalid item."},
        {"body no object", R"([{"Folder":3}])", 0, "Invalid item."},
        {"unknown type", R"([{"Gadget":{"name":"x"}}])", 0, "Invalid item type."},
        {"not writable type", R"([{"DeviceChannel":{"name":"x"}}])", 0, "Invalid item type."},
        {"folder without children", R"([{"Folder":{"name":"F"}}])", 0, "Invalid folder item."},
        {"empty folder", R"([{"Folder":{"name":"F","children":[]}}])", 1, nullptr},
        {"device without udid", R"([{"Device":{"name":"R","deviceType":"DVR","connectionType":"IP",
            "address":"a","velmoranID":"","mediaPort":1,"login":"l","password":"p"}}])",
         0, "Invalid device item."},
        {"view without viewType", R"([{"View":{"name":"V","children":[]}}])", 0, "Invalid view item."},
        {"tile device without password", R"([{"ViewChannel":{"name":"T","channelID":0,"position":0,
            "device":{"name":"R","udid":7,"deviceType":"DVR","connectionType":"IP","address":"a",
            "velmoranID":"","mediaPort":1,"login":"l"}}}])",
         0, "Invalid device item."},
        {"tile without position", withDevice(R"([{"ViewChannel":{"name":"T","channelID":0,"device":@}}])"), 0,
         "Invalid view item."},
        {"bad sibling skipped", withDevice(R"([{}, {"Device":@}, {"Folder":{"name":"F","children":[{}]}}])"),
         2, "Invalid item."},
    };
    for (const Case &c : cases) {
        g_messages.clear();
        // load appends, so without this the counts of earlier cases would add up.
        root.clear();
        EXPECT_TRUE(Loader(&root).load(QJsonDocument::fromJson(c.json).array())) << c.what;
        EXPECT_EQ(root.childCount(), c.loaded) << c.what;
        if (c.message) {
            EXPECT_TRUE(logged(c.message)) << c.what << ": " << g_messages.join('|').toStdString();
        } else {
            EXPECT_TRUE(g_messages.isEmpty()) << c.what;
        }
        // The refused bodies contain a login and a password, so a message must not quote the JSON
        // it complains about.
        for (const QString &m : g_messages)
            EXPECT_FALSE(m.contains("pw-secret") || m.contains("\"password\"")) << m.toStdString();
    }
}

// Members of the wrong kind do not reject a device but fall back: 7.5 is not whole and gives
// UNDEFINED, "Toaster" gives Unknown, the number 5 as address gives an empty text, and "80" in
// quotes gives port 0. 3.0 counts as whole and is read as 3.
TEST_F(DeviceTreeLoader, ValueConversions) {
    ASSERT_TRUE(Loader(&root).load(parse(R"([{"Device":{"name":"R","udid":7.5,"deviceType":"Toaster",
        "connectionType":"PID","address":5,"velmoranID":"V","mediaPort":"80","login":"l","password":"p",
        "channelCount":3.0}}])")));
    ASSERT_EQ(root.childCount(), 1);
    const auto *d = static_cast<const Device *>(root.child(0));
    EXPECT_EQ(d->udid(), UDID::UNDEFINED);
    EXPECT_EQ(d->deviceType(), DeviceType::Unknown);
    EXPECT_EQ(d->connectionType(), ConnectionType::PID);
    EXPECT_TRUE(d->address().isEmpty());
    EXPECT_EQ(d->mediaPort(), 0);
    EXPECT_EQ(d->channelCount(), 3);
    // Not stored, so a loaded device has the defaults.
    EXPECT_TRUE(d->isVelmoranDevice());
    EXPECT_TRUE(d->connValid());
    EXPECT_FALSE(d->modified());
}

// QJsonObject sorts its members, so "Device" comes before "Folder" although the text has it
// second. One object yields one item, and the other member is ignored.
TEST_F(DeviceTreeLoader, FirstMemberInKeyOrderNamesTheItem) {
    ASSERT_TRUE(Loader(&root).load(
        parse(withDevice(R"([{"Folder":{"name":"F","children":[]},"Device":@}])").constData())));
    ASSERT_EQ(root.childCount(), 1);
    EXPECT_EQ(root.child(0)->type(), ItemType::Device);
}

// Absent map members are read as 0, not as the -1 that a newly made tile has. Only y is given
// here, and it alone differs from 0.
TEST_F(DeviceTreeLoader, MapTileMembersDefaultToZero) {
    ASSERT_TRUE(Loader(&root).load(
        parse(withDevice(R"([{"ViewChannelExt":{"name":"T","channelID":1,"position":2,"device":@,"y":0.5}}])")
                  .constData())));
    ASSERT_EQ(root.childCount(), 1);
    const auto *tile = static_cast<const ViewChannelExt *>(root.child(0));
    EXPECT_EQ(tile->x(), 0.0f);
    EXPECT_EQ(tile->y(), 0.5f);
    EXPECT_EQ(tile->videoWindowX(), 0.0f);
    EXPECT_FALSE(tile->videoWindowVisible());
    EXPECT_EQ(tile->device().password(), "pw-secret");
}

// Tests both sides of the limit: 1024 tiles are kept, while 1025 drop the whole view, without a
// message.
TEST_F(DeviceTreeLoader, ViewsOfMoreThan1024TilesAreNotKept) {
    for (int tiles : {1024, 1025}) {
        root.clear();
        QJsonArray children;
        const QJsonObject tile =
            parse(withDevice(R"([{"ViewChannel":{"name":"T","channelID":0,"position":0,"device":@}}])"))
                .at(0)
                .toObject();
        // The same tile is repeated, which also shows that equal positions within a view are
        // accepted.
        for (int i = 0; i < tiles; ++i)
            children.append(tile);
        QJsonObject body{{"name", "V"}, {"viewType", 64}, {"children", children}};
        g_messages.clear();
        Loader(&root).load(QJsonArray{QJsonObject{{"View", body}}});
        EXPECT_TRUE(g_messages.isEmpty());
        EXPECT_EQ(root.childCount(), tiles == 1024 ? 1 : 0) << tiles;
        if (tiles == 1024) {
            EXPECT_EQ(root.child(0)->childCount(), 1024);
        }
    }

    // Saving a view that grew too large leaves an empty object in its place.
    root.clear();
    // The limit does not apply to the tree in memory, so the oversized view can be built directly.
    auto *view = new View;
    for (int i = 0; i < 1025; ++i)
        view->appendChild(new ViewChannel);
    root.appendChild(view);
    // The empty object keeps the array valid but holds no item; load would answer it with "Invalid
    // item."
    EXPECT_EQ(saved(), "[{}]");
}

TEST_F(DeviceTreeLoader, ItemsThatAreNotStoredAreReported) {
    // The channel and the bare item leave no trace in the saved array, not even an empty object,
    // so the folder is its sole entry.
    root.appendChild(new DeviceChannel);
    root.appendChild(new Item);
    auto *folder = new Folder;
    folder->setName("F");
    root.appendChild(folder);
    EXPECT_EQ(saved(), R"([{"Folder":{"children":[],"name":"F"}}])");
    // contains on a string list wants the whole message, quotes included, unlike logged(), which
    // compares the beginning.
    EXPECT_TRUE(g_messages.contains("Invalid item type: \"DeviceChannel\""))
        << g_messages.join('|').toStdString();
}

// load does not clear the root, so a caller who wants to replace the tree has to clear it first.
// The new folder follows the existing one at row 1.
TEST_F(DeviceTreeLoader, LoadAddsToWhatTheRootHolds) {
    root.appendChild(new Folder);
    Loader(&root).load(parse(R"([{"Folder":{"name":"F","children":[]}}])"));
    EXPECT_EQ(root.childCount(), 2);
    EXPECT_EQ(root.child(1)->row(), 1);
}

TEST_F(DeviceTreeLoader, ImportNeedsNoUdidAndRefusesBrokenText) {
    const char *legacy = R"([{"Device":{"name":"Old","udid":7,"deviceType":"IPC","connectionType":"IP",
        "address":"10.0.0.5","velmoranID":"","mediaPort":80,"login":"a","password":"b"}},
        {"Device":{"name":"NoUdid","deviceType":"IPC","connectionType":"IP","address":"10.0.0.6",
        "velmoranID":"","mediaPort":80,"login":"a","password":"b"}}])";
    // The first device has a udid and the second has none. Both are accepted, and the 7 of the
    // first is dropped.
    ASSERT_TRUE(Loader(&root).import(QString::fromUtf8(legacy)));
    ASSERT_EQ(root.childCount(), 2);
    EXPECT_EQ(static_cast<const Device *>(root.child(0))->udid(), UDID::UNDEFINED); // not read
    EXPECT_EQ(static_cast<const Device *>(root.child(1))->name(), "NoUdid");

    // After an import the same loader is strict again.
    Loader loader(&root);
    // An import of nothing, which takes this loader through its looser mode without changing the
    // tree.
    loader.import("[]");
    loader.load(parse(R"([{"Device":{"name":"X","deviceType":"IPC","connectionType":"IP","address":"a",
        "velmoranID":"","mediaPort":80,"login":"a","password":"b"}}])"));
    // Still two items: load refused the device without udid.
    EXPECT_EQ(root.childCount(), 2);

    // A refused import must not leave half-read items behind, so the saved text is compared after
    // each attempt.
    const QByteArray before = saved();
    struct Case {
        const char *text;
        const char *message;
    };
    // "{}" is well-formed but no array and gets its own message, while the other three, the quoted
    // text among them, are reported as parse errors.
    for (const Case &c : {Case{"[", "JSON parsing error:"}, Case{"{}", "Invalid root object"},
                          Case{"", "JSON parsing error:"}, Case{"\"text\"", "JSON parsing error:"}}) {
        g_messages.clear();
        EXPECT_FALSE(Loader(&root).import(c.text)) << c.text;
        EXPECT_TRUE(logged(c.message)) << c.text << ": " << g_messages.join('|').toStdString();
        EXPECT_EQ(saved(), before) << c.text;
        QJsonArray items;
        // Runs the parsing step alone, without a root, and must refuse the same texts.
        EXPECT_FALSE(Loader::parseImport(c.text, items));
    }
}
