/*
 * Checks how cloud tree items are built, compared and copied. A helper fills an SDK device record,
 * which tests turn into a CloudDevice directly or, through a preset, into the tiles of a
 * CloudView. Later tests compare two devices field by field and copy folders, views and devices by
 * constructor, assignment, copyFrom and QVariant, checking that children are new objects hanging
 * under the copy. Items made with new are handed to a parent by appendChild, and the root is
 * emptied at the end of its test.
 */
#include "DeviceTree/DeviceTree_CloudItems.h"
#include "Utils/Utils.h"

#include <QVariant>

#include <gtest/gtest.h>

using namespace DeviceTree;

namespace {

// The two cameras carry opposite flags, so a flag read from the wrong field or the wrong camera
// shows up. One cam variable is pushed twice by value: whatever is not reassigned, such as channel
// 3, carries over into the second record.
VSDK_CLOUD_userDevice userDevice(int64_t hwid) {
    VSDK_CLOUD_userDevice r;
    r.hwid = hwid;
    // The literal is split because a hex escape takes in as many hex digits as follow it. Written
    // in one piece, the final e would be read as part of \xa9.
    r.name = "Entr\xc3\xa9"
             "e"; // UTF-8
    r.login = "admin";
    r.password = "pa55";
    r.udid = 7;
    r.type = 1;
    r.channelCount = 8;
    r.timezoneName = "Europe/Berlin";
    r.timezone = 60;
    r.isOnline = true;
    r.isCredentialsValid = true;
    VSDK_CLOUD_camera cam;
    cam.id = 0xFFFFFFFFu;
    cam.channel = 3;
    cam.name = "Gate";
    cam.isActive = true;
    cam.hasCloudStreaming = true;
    cam.usesHlsStorage = true;
    r.cameras.push_back(cam);
    cam.id = 42;
    cam.name = "Yard";
    cam.isArmed = true;
    cam.hasCloudRecording = true;
    cam.hasCloudSnapshots = true;
    // Undoes the flags left over from the first camera, since cam is reused.
    cam.isActive = false;
    cam.hasCloudStreaming = false;
    cam.usesHlsStorage = false;
    r.cameras.push_back(cam);
    return r;
}

} // namespace

TEST(DeviceTreeCloudItems, DeviceFromRecord) {
    const CloudDevice d(userDevice(0x1A2B3C4D5E6FLL));
    EXPECT_EQ(d.type(), ItemType::CloudDevice);
    EXPECT_EQ(d.name(), QString::fromUtf8("Entr\xc3\xa9"
                                          "e"));
    // The plain numbers of the record come back as enum values: udid 7 as ZVSDK and type 1 as DVR.
    EXPECT_EQ(d.udid(), UDID::ZVSDK);
    EXPECT_EQ(d.deviceType(), DeviceType::DVR);
    // The hardware id becomes the connection string, two hex digits per byte with the highest byte
    // first: 0x1A2B3C4D5E6F gives 1A:2B:3C:4D:5E:6F.
    EXPECT_EQ(d.connectionString(), "1A:2B:3C:4D:5E:6F");
    EXPECT_EQ(d.login(), "admin");
    EXPECT_EQ(d.password(), "pa55");
    EXPECT_EQ(d.deviceTZname(), "Europe/Berlin");
    EXPECT_EQ(d.deviceTimezone(), 60);
    EXPECT_TRUE(d.isOnline());
    EXPECT_TRUE(d.isCredentialsValid());
    EXPECT_EQ(d.channelCount(), 8);
    // ASSERT rather than EXPECT, because the lines below index into the list and must not run if
    // it is shorter.
    ASSERT_EQ(d.cameras().size(), 2u);
    const CloudCamera &gate = d.cameras()[0];
    EXPECT_EQ(gate.cameraId, 0xFFFFFFFFFFFFFFFFull); // -1 widened with its sign
    EXPECT_EQ(gate.cameraChannel, 3u);
    EXPECT_EQ(gate.cameraName, "Gate");
    EXPECT_TRUE(gate.isActive);
    EXPECT_FALSE(gate.isArmed);
    EXPECT_FALSE(gate.hasCloudRecording);
    EXPECT_TRUE(gate.hasCloudStreaming);
    EXPECT_FALSE(gate.hasCloudSnapshots);
    EXPECT_TRUE(gate.usesHLS);
    const CloudCamera &yard = d.cameras()[1];
    EXPECT_EQ(yard.cameraId, 42u);
    EXPECT_FALSE(yard.isActive);
    EXPECT_TRUE(yard.isArmed);
    EXPECT_TRUE(yard.hasCloudRecording);
    EXPECT_FALSE(yard.hasCloudStreaming);
    EXPECT_TRUE(yard.hasCloudSnapshots);
    EXPECT_FALSE(yard.usesHLS);

    // 2748 is 0xABC, so a short id is padded with zeros to six bytes. An id of 0 counts as no
    // address and gives an empty string, not 00:00:00:00:00:00.
    EXPECT_EQ(CloudDevice(userDevice(2748)).connectionString(), "00:00:00:00:0A:BC");
    EXPECT_EQ(CloudDevice(userDevice(0)).connectionString(), "");
}

TEST(DeviceTreeCloudItems, Defaults) {
    const CloudDevice d;
    EXPECT_EQ(d.channelCount(), 0);
    EXPECT_FALSE(d.isOnline());
    EXPECT_FALSE(d.isCredentialsValid());
    EXPECT_TRUE(d.cameras().empty());
    EXPECT_EQ(d.udid(), UDID::UNDEFINED);
    EXPECT_EQ(CloudRoot().type(), ItemType::CloudRoot);
    EXPECT_EQ(CloudFolder().type(), ItemType::CloudFolder);
    EXPECT_EQ(CloudFolder().id(), 0);
    EXPECT_EQ(CloudView().type(), ItemType::CloudView);
    EXPECT_EQ(CloudViewChannel().type(), ItemType::CloudViewChannel);
    // A default tile already holds a device object, so device() can be called before a preset has
    // filled it.
    EXPECT_EQ(CloudViewChannel().device().type(), ItemType::CloudDevice);
}

TEST(DeviceTreeCloudItems, ViewFromPreset) {
    VSDK_CLOUD_viewPreset preset;
    preset.id = 77;
    preset.name = "Lobby";
    // The positions are deliberately unsorted: rows must follow the order of the preset's list,
    // while position() keeps the number from the entry. Row 1, for example, has position 1 and row
    // 2 has position 9.
    for (int pos : {4, 1, 9}) {
        VSDK_CLOUD_viewPresetDevice entry;
        entry.cameraPosition = pos;
        entry.device = userDevice(0xABC0 + pos);
        preset.devices.push_back(entry);
    }
    CloudView view(preset);
    EXPECT_EQ(view.id(), 77);
    EXPECT_EQ(view.name(), "Lobby");
    ASSERT_EQ(view.childCount(), 3);
    const int positions[] = {4, 1, 9};
    for (int row = 0; row < 3; ++row) {
        const auto *tile = dynamic_cast<const CloudViewChannel *>(view.child(row));
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->row(), row);
        EXPECT_EQ(tile->parent(), &view);
        EXPECT_EQ(tile->position(), positions[row]);
        EXPECT_EQ(tile->device().cameras().size(), 2u);
        // The hardware id includes the position, so a device that ended up in the wrong tile is
        // noticed. Position 4 gives 0xABC4, position 9 gives 0xABC9.
        EXPECT_EQ(tile->device().connectionString(), Utils::numberToMac(0xABC0 + positions[row]));
    }
    const CloudView empty{VSDK_CLOUD_viewPreset{}};
    EXPECT_EQ(empty.childCount(), 0);
    // view frees its tiles when it goes (LeakSanitizer checks it)
}

TEST(DeviceTreeCloudItems, IsSame) {
    CloudDevice a(userDevice(0x112233445566LL)), b(userDevice(0x112233445566LL));
    // Login, password and name play no part in the comparison, so changing them leaves the devices
    // the same.
    b.setLogin("other");
    b.setPassword("other");
    b.setName("other");
    EXPECT_TRUE(a.isSame(b));
    // Only the case of the zone name differs here, and that is enough to make the devices
    // different.
    b.setDeviceTZname("europe/berlin");
    EXPECT_FALSE(a.isSame(b));
    b.setDeviceTZname(a.deviceTZname());
    // An UNDEFINED udid matches a's ZVSDK, but another defined value such as QNSDK does not. Each
    // field is put back before the next one is changed, so that a single difference is tested at a
    // time.
    b.setUdid(UDID::UNDEFINED);
    EXPECT_TRUE(a.isSame(b));
    b.setUdid(UDID::QNSDK);
    EXPECT_FALSE(a.isSame(b));
    b.setUdid(a.udid());
    b.setConnectionString("11:22:33:44:55:67");
    EXPECT_FALSE(a.isSame(b));
}

TEST(DeviceTreeCloudItems, CopiesAreDeepExceptTheRoot) {
    CloudRoot root;
    auto *folder = new CloudFolder;
    folder->setId(-5);
    folder->setName("Group");
    folder->appendChild(new CloudDevice(userDevice(1)));
    // Set after the child is added so that the copy has something to drop: id and children are
    // copied, the expanded state is not.
    folder->setExpanded(true);
    root.appendChild(folder);
    VSDK_CLOUD_viewPreset preset;
    // Two default records are enough, as the view copy below is checked only for its number of
    // tiles.
    preset.devices.resize(2);
    root.appendChild(new CloudView(preset));
    root.appendChild(new Folder); // not a cloud item: skipped by cloud copies

    const CloudFolder copy(*folder);
    EXPECT_FALSE(copy.expanded());
    EXPECT_EQ(copy.id(), -5);
    ASSERT_EQ(copy.childCount(), 1);
    EXPECT_NE(copy.child(0), folder->child(0));
    const auto *device = dynamic_cast<const CloudDevice *>(copy.child(0));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->cameras().size(), 2u);
    // The copied child must point to its new folder; a parent pointer left on the original would
    // lead back into the other tree.
    EXPECT_EQ(device->parent(), &copy);

    {
        const CloudRoot rootCopy(root);
        ASSERT_EQ(rootCopy.childCount(), 3);
        EXPECT_NE(rootCopy.child(0), folder);
        EXPECT_EQ(rootCopy.child(0)->childCount(), 1);
        CloudDevice assigned;
        assigned = CloudDevice(*device); // from a temporary, as the meta-object does
        const CloudDevice wrapped(assigned);
        EXPECT_EQ(wrapped.cameras().size(), 2u);
    }
    EXPECT_EQ(root.child(0), folder);

    const CloudView viewCopy(*static_cast<CloudView *>(root.child(1)));
    EXPECT_EQ(viewCopy.childCount(), 2);

    CloudDevice target;
    target.copyFrom(*device);
    // Cameras are a list inside the device, not child nodes, so childCount stays 0 while two
    // cameras arrive. copyFrom also takes over the parent pointer of its source.
    EXPECT_EQ(target.childCount(), 0);
    EXPECT_EQ(target.cameras().size(), 2u);
    EXPECT_EQ(target.parent(), &copy);

    // A trip through QVariant copies the value on the way in and out, so cameras and child items
    // must survive repeated copying.
    const QVariant v = QVariant::fromValue(*device);
    EXPECT_EQ(v.value<CloudDevice>().cameras().size(), 2u);
    const QVariant f = QVariant::fromValue(*folder);
    EXPECT_EQ(f.value<CloudFolder>().childCount(), 1);

    // Each copy function returns null for an item of the other family: the plain Folder is not a
    // cloud item, and the CloudFolder is not a local one.
    EXPECT_EQ(copyCloudItem(root.child(2)), nullptr);
    EXPECT_EQ(copyLocalItem(folder), nullptr);
    root.clear();
}
