/*
 * Exercises the device tree's item classes in memory: defaults, child rows, paths, comparison,
 * text form and, above all, what a copy holds on to. Many tests build a SampleTree, copy or assign
 * one of its nodes, then move or free the source and read the copy. Two links are kept apart
 * throughout: the children an item owns, which a copy duplicates, and the place under a parent,
 * which a copy merely refers to. Attached items come from new and are freed by their parent, so
 * several tests need a leak or address sanitizer to show a wrong free.
 */
#include "DeviceTree/DeviceTree_Items.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace DeviceTree;

namespace {

// Returns a detached device with just the fields that the comparison table varies. Name and login
// stay empty, and a test that wants another device or connection type overrides it afterwards.
Device ipDevice(const QString &address, int port, UDID::Enum udid = UDID::ZVSDK) {
    Device d;
    d.setUdid(udid);
    d.setDeviceType(DeviceType::DVR);
    d.setConnectionType(ConnectionType::IP);
    d.setAddress(address);
    d.setMediaPort(port);
    return d;
}

// Root -> Folder "Office" -> Device "Recorder 1" with two channels; Root -> View with a tile.
struct SampleTree {
    // The root is a member, while the three pointers are heap items that end up below it and are
    // freed with it. A test that removes a row must not use the matching pointer afterwards.
    Root root;
    Folder *office = new Folder;
    Device *recorder = new Device;
    View *view = new View;

    // The office becomes row 0 of the root and the view row 1, so the recorder's numeric path is
    // /0/0 and that of its second channel /0/0/1. Tests depend on these rows.
    SampleTree() {
        office->setName("Office");
        recorder->setName("Recorder 1");
        recorder->setPassword("s3cret");
        for (int i = 0; i < 2; ++i) {
            auto *channel = new DeviceChannel;
            // IDs count from 0 and names from 1, so the channel with ID 1 is called "Channel 2".
            channel->setChannelID(i);
            channel->setName(QString("Channel %1").arg(i + 1));
            recorder->appendChild(channel);
        }
        office->appendChild(recorder);
        root.appendChild(office);
        view->setName("Wall");
        auto *tile = new ViewChannelExt;
        // The tile keeps a device value of its own, not a link to the node: its name can still be
        // read after the recorder has been freed.
        tile->setDevice(*recorder);
        view->appendChild(tile);
        root.appendChild(view);
    }
    // Frees whatever still hangs below the root. An item that a test took out with takeChild
    // belongs to that test and is not reached from here.
    ~SampleTree() { root.clear(); }
};

} // namespace

// A value without a key gives an empty text, and a text without a matching key gives Unknown, so
// neither direction reports an error.
TEST(DeviceTreeEnums, KeysAndValuesGoThroughTheMetaEnum) {
    EXPECT_EQ(enumKey(ItemType::ViewChannelExt), "ViewChannelExt");
    EXPECT_EQ(enumKey(ItemType::CloudViewChannel), "CloudViewChannel");
    EXPECT_EQ(enumKey(UDID::THERMO), "THERMO");
    EXPECT_EQ(enumKey(static_cast<UDID::Enum>(14)), ""); // no key for 10 to 15
    EXPECT_EQ(enumFromKey<ConnectionType::Enum>("PID"), ConnectionType::PID);
    EXPECT_EQ(enumFromKey<DeviceType::Enum>("NoSuchKey"), DeviceType::Unknown);
    EXPECT_EQ(enumFromKey<DeviceType::Enum>(""), DeviceType::Unknown);
    // The numbers are pinned as well as the keys, because the loader stores udid as a number and a
    // renumbered enum would change the meaning of stored trees.
    EXPECT_EQ(int(UDID::ZVSDK), int(VSDK_SDK_ZVSDK));
    EXPECT_EQ(int(UDID::QNSDK), 4);
    EXPECT_EQ(int(CheckBoxState::PARTIAL_SELECTED), 2);
}

// These defaults matter beyond construction: a loaded device keeps them for fields that the stored
// form lacks, such as connValid and modified.
TEST(DeviceTreeItems, DefaultsOfEveryClass) {
    Device d;
    EXPECT_EQ(d.type(), ItemType::Device);
    EXPECT_EQ(d.channelCount(), 1);
    EXPECT_TRUE(d.isVelmoranDevice());
    EXPECT_TRUE(d.connValid());
    EXPECT_TRUE(d.loginValid());
    EXPECT_FALSE(d.modified());
    EXPECT_EQ(d.udid(), UDID::UNDEFINED);
    EXPECT_EQ(d.deviceType(), DeviceType::Unknown);
    EXPECT_EQ(d.connectionType(), ConnectionType::Unknown);
    EXPECT_EQ(d.mediaPort(), 0);
    for (const QString &text : {d.name(), d.address(), d.velmoranID(), d.login(), d.password(), d.mask(),
                                d.gateway(), d.dns1(), d.dns2(), d.hwid()})
        EXPECT_TRUE(text.isEmpty());
    // Row -1 with a null parent marks an item that is in no tree; takeChild puts an item back into
    // this state.
    EXPECT_EQ(d.row(), -1);
    EXPECT_EQ(d.parent(), nullptr);
    EXPECT_TRUE(d.enabled());
    EXPECT_EQ(d.checked(), CheckBoxState::UNSELECTED);

    // Unlike the classes below, a bare Item starts without a type. It takes over the type of what
    // is assigned to it, as the last test of this file shows.
    Item plain;
    EXPECT_EQ(plain.type(), ItemType::Unknown);
    EXPECT_FALSE(plain.isValid());
    EXPECT_EQ(Root().type(), ItemType::Root);
    EXPECT_EQ(Folder().type(), ItemType::Folder);
    EXPECT_EQ(View().type(), ItemType::View);
    EXPECT_EQ(View().viewType(), 0);
    EXPECT_EQ(DeviceChannel().type(), ItemType::DeviceChannel);
    EXPECT_EQ(ViewChannel().type(), ItemType::ViewChannel);

    // The starting x and y are checked as a range, 0 included and 1 excluded, so the test accepts
    // any start inside it. The window fields start at -1, outside that range.
    ViewChannelExt ext;
    EXPECT_EQ(ext.type(), ItemType::ViewChannelExt);
    EXPECT_GE(ext.x(), 0.0f);
    EXPECT_LT(ext.x(), 1.0f);
    EXPECT_GE(ext.y(), 0.0f);
    EXPECT_LT(ext.y(), 1.0f);
    EXPECT_EQ(ext.videoWindowX(), -1.0f);
    EXPECT_EQ(ext.videoWindowH(), -1.0f);
    EXPECT_FALSE(ext.videoWindowVisible());
}

// After each change row() must equal the index in the parent's list, since numeric paths are made
// of these rows.
TEST(DeviceTreeItems, ChildHandlingKeepsRowsAndParents) {
    Root root;
    std::vector<Item *> kids;
    for (int i = 0; i < 3; ++i) {
        kids.push_back(new Folder);
        root.appendChild(kids.back());
    }
    // Null children are ignored, so no empty row appears and the count stays at 3.
    root.appendChild(nullptr);
    root.insertChild(nullptr, 0);
    ASSERT_EQ(root.childCount(), 3);

    auto *first = new Folder;
    // Inserting at the front moves the three earlier folders from rows 0 to 2 to rows 1 to 3.
    root.insertChild(first, 0);
    EXPECT_EQ(first->row(), 0);
    EXPECT_EQ(first->parent(), &root);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kids[i]->row(), i + 1);

    auto *last = new Folder;
    root.insertChild(last, 99); // past the end appends
    EXPECT_EQ(last->row(), 4);
    // A negative index appends too: five children are present by now, so the new folder gets row
    // 5.
    auto *negative = new Folder;
    root.insertChild(negative, -1);
    EXPECT_EQ(negative->row(), 5);

    // Indexes just outside the list, -1 and the count itself, give null. takeChild(6) on six
    // children does the same and leaves all of them in place.
    EXPECT_EQ(root.child(-1), nullptr);
    EXPECT_EQ(root.child(root.childCount()), nullptr);
    EXPECT_EQ(root.takeChild(6), nullptr);
    EXPECT_EQ(root.childCount(), 6);

    // takeChild hands ownership to the caller, hence the unique_ptr. Row 1 holds kids[0] because
    // `first` was put in front of it.
    std::unique_ptr<Item> taken(root.takeChild(1));
    EXPECT_EQ(taken.get(), kids[0]);
    EXPECT_EQ(taken->row(), -1);
    EXPECT_EQ(taken->parent(), nullptr);
    for (int i = 0; i < root.childCount(); ++i)
        EXPECT_EQ(root.child(i)->row(), i);

    // Frees `first`, while index 42 is ignored. Six children less the taken one and this one leave
    // four, with kids[1] in front.
    root.removeChild(0);
    root.removeChild(42);
    EXPECT_EQ(root.childCount(), 4);
    EXPECT_EQ(root.child(0), kids[1]);
    EXPECT_EQ(root.child(0)->row(), 0);

    EXPECT_TRUE(kids[1]->isDescendantOf(&root));
    EXPECT_FALSE(root.isDescendantOf(&root));
    EXPECT_FALSE(taken->isDescendantOf(&root));
    // Frees the remaining folders, so the pointers in kids are dangling from here on, apart from
    // kids[0], which `taken` owns.
    root.clear();
    EXPECT_EQ(root.childCount(), 0);
}

// Opening an item without children stores false and not a wish for later, so a child added
// afterwards does not open it. Removing the children makes it read as closed again.
TEST(DeviceTreeItems, ExpandedNeedsChildren) {
    Folder folder;
    folder.setExpanded(true);
    EXPECT_FALSE(folder.expanded());
    folder.appendChild(new Folder);
    EXPECT_FALSE(folder.expanded()); // the earlier call stored false
    folder.setExpanded(true);
    EXPECT_TRUE(folder.expanded());
    folder.clear();
    EXPECT_FALSE(folder.expanded());
}

// getPath joins the names from below the root down to the item, and getNumericPath does the same
// with rows: /0/0/1 is the root's first child, its first child, and that one's second child.
TEST(DeviceTreeItems, PathsNameAncestorsBelowTheRoot) {
    SampleTree tree;
    tree.root.setName("ignored");
    EXPECT_EQ(tree.root.getPath(), "/");
    EXPECT_EQ(tree.office->getPath(), "/Office");
    EXPECT_EQ(tree.recorder->getPath(), "/Office/Recorder 1");
    EXPECT_EQ(tree.recorder->child(1)->getPath(), "/Office/Recorder 1/Channel 2");
    EXPECT_EQ(tree.recorder->child(1)->getNumericPath(), "/0/0/1");
    EXPECT_EQ(tree.view->getNumericPath(), "/1");

    // An empty name adds no part and no slash, so this device has the same path as its folder. A
    // text path therefore does not identify one item.
    auto *unnamed = new Device;
    tree.office->appendChild(unnamed);
    EXPECT_EQ(unnamed->getPath(), "/Office");
    Device detached;
    EXPECT_EQ(detached.getPath(), "/");

    // A copy keeps its source's place.
    const Device copy(*tree.recorder);
    EXPECT_EQ(copy.getPath(), "/Office/Recorder 1");
}

// Copies travel in signals and QVariants long after the tree has moved on: their
// reference to the source's place must never outlive the items it names.
TEST(DeviceTreeItems, CopiesSurviveEditsOfTheirSourceTree) {
    // Lines up the ways to get a copy: copy constructor, copyFrom, a device inside a copied tile,
    // and a QVariant. Once the folder is freed, all of them must have lost their place and kept
    // their fields.
    SampleTree tree;
    const Device deep(*tree.recorder);
    Device fields;
    fields.copyFrom(*tree.recorder);
    const ViewChannel tile(*static_cast<const ViewChannel *>(tree.view->child(0)));
    const QVariant carried = QVariant::fromValue(*tree.recorder);
    EXPECT_EQ(deep.getPath(), "/Office/Recorder 1");
    EXPECT_EQ(fields.getNumericPath(), "/0/0");

    // The folder moves behind the view: the copies follow their source's parent.
    Item *office = tree.root.takeChild(0);
    // The view is now row 0 and the folder row 1, so the copy's path turns from /0/0 into /1/0. It
    // has to be worked out from the living parent on each call, not stored at copy time.
    tree.root.appendChild(office);
    EXPECT_EQ(deep.getNumericPath(), "/1/0");
    EXPECT_TRUE(deep.isDescendantOf(&tree.root));

    // The folder goes with the device: the copies become detached values.
    tree.root.removeChild(1);
    // parent() must answer null here without reading the freed folder. The name was copied and
    // does not depend on the source.
    for (const Device *copy : {&deep, static_cast<const Device *>(&fields), &tile.device()}) {
        EXPECT_EQ(copy->parent(), nullptr);
        EXPECT_EQ(copy->getPath(), "/");
        EXPECT_FALSE(copy->isDescendantOf(&tree.root));
        EXPECT_EQ(copy->name(), "Recorder 1");
    }
    // The variant was filled while the folder still existed, so the value taken out now must not
    // bring the old parent back. Its two channels are its own copies.
    const Device back = carried.value<Device>();
    EXPECT_EQ(back.getPath(), "/");
    EXPECT_EQ(back.childCount(), 2);
    const Device copyOfCopy(deep);
    EXPECT_EQ(copyOfCopy.parent(), nullptr);
}

// A value written onto a node of the tree changes its fields, never its place.
TEST(DeviceTreeItems, NodeInATreeKeepsItsPlaceWhenAssigned) {
    SampleTree tree;
    SampleTree other;
    auto *second = new Device;
    second->setName("Recorder 2");
    other.office->appendChild(second);
    // If the place came along with the fields, the recorder would claim row 1 of the other tree's
    // office while it sits at row 0 of its own.
    tree.recorder->copyFrom(*second); // a value from row 1 of another tree
    EXPECT_EQ(tree.recorder->name(), "Recorder 2");
    EXPECT_EQ(tree.recorder->parent(), tree.office);
    EXPECT_EQ(tree.recorder->row(), 0);
    EXPECT_TRUE(tree.office->owns(tree.recorder));
    // A copy of a node still refers to that node's parent, here the office of `other`. Appending
    // must replace this reference with the real parent and row.
    Device detached(*second);
    tree.office->appendChild(new Device(detached));
    EXPECT_EQ(tree.office->child(1)->parent(), tree.office);
    EXPECT_EQ(tree.office->child(1)->row(), 1);
}

// isSame chooses what to compare by connection type: address and port for IP, the address without
// the port for MAC, velmoranID for PID. A device with nothing set matches nothing, itself
// included.
TEST(DeviceTreeItems, IsSameTable) {
    struct Case {
        const char *what;
        Device a, b;
        bool same;
    };
    Device pidA, pidB, pidC;
    for (Device *d : {&pidA, &pidB, &pidC}) {
        d->setConnectionType(ConnectionType::PID);
        d->setDeviceType(DeviceType::IPC);
    }
    // pidC differs from the other two in letter case alone. These identifiers are compared
    // exactly, whereas IP addresses ignore case.
    pidA.setVelmoranID("AB12");
    pidB.setVelmoranID("AB12");
    pidC.setVelmoranID("ab12");
    // The blanks sit at opposite ends and the ports are 1 and 2, so a match shows that the address
    // is trimmed and the port left out.
    Device macA = ipDevice(" 00:11:22:33:44:55", 1), macB = ipDevice("00:11:22:33:44:55 ", 2);
    macA.setConnectionType(ConnectionType::MAC);
    macB.setConnectionType(ConnectionType::MAC);
    // Shares address, port and udid with its partner in the table, so the device type alone
    // decides that case.
    Device camera = ipDevice("10.0.0.1", 80);
    camera.setDeviceType(DeviceType::IPC);
    Device unknown;

    // An UNDEFINED udid works as a wildcard, while two defined ones must agree. In the first case
    // "  Cam.Local " and "cam.local" become equal after trimming and ignoring case.
    const Case cases[] = {
        {"case and blanks", ipDevice("  Cam.Local ", 34567), ipDevice("cam.local", 34567), true},
        {"other port", ipDevice("10.0.0.1", 34567), ipDevice("10.0.0.1", 9988), false},
        {"udid 0 matches any", ipDevice("10.0.0.1", 80, UDID::UNDEFINED), ipDevice("10.0.0.1", 80), true},
        {"families differ", ipDevice("10.0.0.1", 80, UDID::QNSDK), ipDevice("10.0.0.1", 80), false},
        {"device types differ", ipDevice("10.0.0.1", 80), camera, false},
        {"mac ignores port", macA, macB, true},
        {"pid exact", pidA, pidB, true},
        {"pid case matters", pidA, pidC, false},
        {"unknown never same", unknown, unknown, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.a.isSame(c.b), c.same) << c.what;
    // The table compares two copies. This compares one object with itself, so a shortcut that
    // returns true for equal addresses would fail here.
    EXPECT_FALSE(unknown.isSame(unknown));

    // Tiles are the same when device and channel ID agree. Position (0 against 7) and name differ
    // and do not count, but channel 4 against 3 ends the match.
    ViewChannel t1, t2;
    t1.setDevice(ipDevice("10.0.0.1", 80));
    t2.setDevice(ipDevice("10.0.0.1", 80));
    t1.setChannelID(3);
    t2.setChannelID(3);
    t1.setPosition(0);
    t2.setPosition(7);
    t2.setName("other");
    EXPECT_TRUE(t1.isSame(t2));
    t2.setChannelID(4);
    EXPECT_FALSE(t1.isSame(t2));
}

TEST(DeviceTreeItems, DeepCopiesOwnNewChildren) {
    SampleTree tree;
    tree.office->setExpanded(true);
    tree.office->setChecked(CheckBoxState::PARTIAL_SELECTED);
    {
        const Folder copy(*tree.office);
        // The source was opened just above, yet its copy starts closed. The check state does come
        // along.
        EXPECT_FALSE(copy.expanded());
        EXPECT_EQ(copy.checked(), CheckBoxState::PARTIAL_SELECTED);
        // This is a reference to the source's place and not membership: the root still holds the
        // original office at row 0, and the copy goes at the end of this scope.
        EXPECT_EQ(copy.parent(), &tree.root);
        EXPECT_EQ(copy.row(), 0);
        ASSERT_EQ(copy.childCount(), 1);
        const Item *device = copy.child(0);
        EXPECT_NE(device, tree.recorder);
        EXPECT_EQ(device->parent(), &copy);
        EXPECT_EQ(device->type(), ItemType::Device);
        ASSERT_EQ(device->childCount(), 2);
        EXPECT_NE(device->child(0), tree.recorder->child(0));
        // channelID is a field of the subclass, so this shows that children are copied as their
        // own class and not as bare items.
        EXPECT_EQ(static_cast<const DeviceChannel *>(device->child(1))->channelID(), 1);
    } // the copy's subtree is freed here (LeakSanitizer checks it)

    const View viewCopy(*tree.view);
    ASSERT_EQ(viewCopy.childCount(), 1);
    EXPECT_EQ(viewCopy.child(0)->type(), ItemType::ViewChannelExt);
    EXPECT_EQ(static_cast<const ViewChannel *>(viewCopy.child(0))->device().password(), "s3cret");

    // Types that do not belong under a local item are skipped.
    Folder mixed;
    // A bare Item has no type that the copy could build, so it is left out. Rows can shift because
    // of this: the inner folder is row 1 in the source and row 0 in the copy.
    auto *plain = new Item;
    mixed.appendChild(plain);
    mixed.appendChild(new Folder);
    const Folder mixedCopy(mixed);
    EXPECT_EQ(mixedCopy.childCount(), 1);
    mixed.clear();
}

// No copy shares a child with its source: a root's, a plain item's and an assignment's
// are deep as well, and a copy cleared or gone leaves its source whole.
TEST(DeviceTreeItems, EveryCopyAndAssignmentOwnsNewChildren) {
    // Held by pointer so that the whole source tree can be freed in the middle of the test, before
    // `kept` is read.
    auto source = std::make_unique<SampleTree>();
    {
        const Root copy(source->root);
        ASSERT_EQ(copy.childCount(), 2);
        EXPECT_NE(copy.child(0), source->office);
        EXPECT_EQ(copy.child(0)->parent(), &copy);
        EXPECT_EQ(copy.child(0)->child(0)->child(1)->name(), "Channel 2");
        // Only the Item part of the folder fits into the target, but the children below it are
        // still duplicated with their own classes.
        Item asItem(*source->office);
        ASSERT_EQ(asItem.childCount(), 1);
        EXPECT_NE(asItem.child(0), source->recorder);
        EXPECT_EQ(asItem.child(0)->type(), ItemType::Device);
        EXPECT_EQ(asItem.expanded(), source->office->expanded());
    } // copies go; the source's items stay valid (the sanitizers check both ways)
    EXPECT_EQ(source->office->child(0), source->recorder);

    // Clearing the copy must free its own items and nothing else, so the source is counted at two
    // levels afterwards.
    Root copy(source->root);
    copy.clear();
    EXPECT_EQ(copy.childCount(), 0);
    EXPECT_EQ(source->root.childCount(), 2);
    EXPECT_EQ(source->recorder->childCount(), 2);

    // Each assignment, from any class, replaces the target's children with copies.
    struct Case {
        // makeTarget creates an object of one class and assign casts the Item back to that class,
        // so the compiler picks the operator= that the entry is meant to test.
        const char *what;
        std::function<Item *()> makeTarget;
        std::function<void(Item &target)> assign;
        int children;
    };
    // The lambdas capture `source` by reference and must run before it is reset below. The counts
    // come from SampleTree: two channels, one recorder, one tile, two root rows. The last entry
    // assigns a device to a bare Item and still gets its two channels.
    const Case cases[] = {
        {"device", [] { return new Device; }, [&](Item &t) { static_cast<Device &>(t) = *source->recorder; },
         2},
        {"folder", [] { return new Folder; }, [&](Item &t) { static_cast<Folder &>(t) = *source->office; },
         1},
        {"view", [] { return new View; }, [&](Item &t) { static_cast<View &>(t) = *source->view; }, 1},
        {"root", [] { return new Root; }, [&](Item &t) { static_cast<Root &>(t) = source->root; }, 2},
        {"item", [] { return new Item; }, [&](Item &t) { t = *source->recorder; }, 2},
    };
    for (const Case &c : cases) {
        std::unique_ptr<Item> target(c.makeTarget());
        target->appendChild(new DeviceChannel); // owned, freed by the assignment
        c.assign(*target);
        ASSERT_EQ(target->childCount(), c.children) << c.what;
        // The count alone would also pass if the source's own children had been taken over, so the
        // links are checked from both sides.
        for (const Item *child : target->children()) {
            EXPECT_EQ(child->parent(), target.get()) << c.what;
            EXPECT_TRUE(target->owns(child)) << c.what;
        }
    }
    // A source freed after the assignment leaves the target's children whole.
    Device kept;
    kept = *source->recorder;
    source.reset();
    ASSERT_EQ(kept.childCount(), 2);
    EXPECT_EQ(kept.child(1)->name(), "Channel 2");
    // Copies once more after the source is gone, so the channels can come from `kept` alone.
    const Device copyOfKept(kept);
    EXPECT_EQ(copyOfKept.child(0)->name(), "Channel 1");
}

// What the meta-object does with a returned value (QML's calls): a temporary assigned
// into its slot and gone at once; the slot is copied on and read afterwards.
TEST(DeviceTreeItems, AssignmentFromATemporaryKeepsTheChildren) {
    SampleTree tree;
    Device slot;
    // The temporary frees its channels at the end of this statement. Taking over its pointers
    // without ownership would leave `slot` with dangling children.
    slot = Device(*tree.recorder);
    const Device wrapped(slot);
    ASSERT_EQ(wrapped.childCount(), 2);
    EXPECT_EQ(wrapped.child(1)->name(), "Channel 2");
    EXPECT_EQ(static_cast<const DeviceChannel *>(wrapped.child(1))->channelID(), 1);

    // Items assigned a value from inside their own subtree.
    Item holder;
    holder.appendChild(new Device(*tree.recorder));
    // The source is a child of the target, so it has to be copied before the target's old children
    // are freed. The holder ends up as the device itself, with two channels and not one child.
    holder = *holder.child(0);
    EXPECT_EQ(holder.type(), ItemType::Device);
    EXPECT_EQ(holder.childCount(), 2);
    Device outer(*tree.recorder);
    // The same with a source behind two siblings: `outer` has three children before the assignment
    // and just the one channel of `inner` after it.
    auto *inner = new Device;
    inner->setName("Inner");
    inner->appendChild(new DeviceChannel);
    outer.appendChild(inner);
    outer = *inner;
    EXPECT_EQ(outer.name(), "Inner");
    EXPECT_EQ(outer.childCount(), 1);
}

// A copy outliving its source's children (a value a script still holds after the row
// was removed) ends with its own children only; what it gained later is its own too.
TEST(DeviceTreeItems, CopyOutlivesTheSourcesChildren) {
    SampleTree tree;
    // Held by pointer so that its destructor runs at a chosen moment, after the source's items
    // have been freed.
    auto asItem = std::make_unique<Item>(*tree.office);
    Device assigned;
    assigned = *tree.recorder;
    Root rootCopy(tree.root);
    auto *own = new Folder;
    rootCopy.appendChild(own);
    // owns goes by the object itself and not by equal content: the root copy holds a copy of the
    // office, not the office.
    EXPECT_TRUE(rootCopy.owns(own));
    EXPECT_FALSE(rootCopy.owns(tree.office));
    tree.office->clear(); // the recorder and its channels are gone
    // The office is row 0, so tree.office is dangling from here on. The copies are taken apart
    // after this point on purpose, as any link to a source item would then be read after it was
    // freed.
    tree.root.removeChild(0);
    asItem.reset();      // a read of a freed child here is what the sanitizer sees
    assigned = Device(); // the same through an assignment
    rootCopy.clear();    // its copies and `own`, none of the source's
    EXPECT_EQ(rootCopy.childCount(), 0);
}

// Sets the two ways of taking a value side by side. Assignment brings fields and children and
// drops the old children, while copyFrom brings fields without children. A target that is in no
// tree also takes over the reference to the source's parent.
TEST(DeviceTreeItems, DeviceAssignmentCopiesTheChannelsAndCopyFromNone) {
    SampleTree tree;
    Device target;
    target.appendChild(new DeviceChannel); // owned, replaced by the assignment
    target = *tree.recorder;
    ASSERT_EQ(target.childCount(), 2);
    EXPECT_NE(target.child(0), tree.recorder->child(0));
    EXPECT_EQ(target.child(0)->name(), "Channel 1");
    EXPECT_EQ(target.parent(), tree.office);
    EXPECT_EQ(target.password(), "s3cret");
    Device &alias = target;
    // Without care for this case the old children would be freed before they are copied, and the
    // count below would not stay at 2.
    target = alias; // self-assignment is harmless
    EXPECT_EQ(target.childCount(), 2);

    Device fromFieldsOnly;
    fromFieldsOnly.copyFrom(*tree.recorder);
    EXPECT_EQ(fromFieldsOnly.childCount(), 0);
    EXPECT_EQ(fromFieldsOnly.parent(), tree.office);
    EXPECT_EQ(fromFieldsOnly.name(), "Recorder 1");

    // copyFrom keeps the parent when the source has none.
    Device detached;
    fromFieldsOnly.copyFrom(detached);
    EXPECT_EQ(fromFieldsOnly.parent(), tree.office);

    Folder folderTarget;
    folderTarget.appendChild(new Device);
    folderTarget = *tree.office; // deep, the old child freed
    ASSERT_EQ(folderTarget.childCount(), 1);
    EXPECT_NE(folderTarget.child(0), tree.recorder);
    EXPECT_EQ(folderTarget.child(0)->parent(), &folderTarget);
}

TEST(DeviceTreeItems, ValuesTravelThroughQVariant) {
    SampleTree tree;
    const QVariant v = QVariant::fromValue(*tree.recorder);
    const QVariant w = v; // another deep copy inside the variant machinery
    const Device back = w.value<Device>();
    EXPECT_EQ(back.name(), "Recorder 1");
    EXPECT_EQ(back.childCount(), 2);
    EXPECT_NE(back.child(0), tree.recorder->child(0));

    // The tree holds a ViewChannelExt here, but the cast stores it as a ViewChannel, and value()
    // has to ask for that same type to get it back.
    const QVariant tileVariant = QVariant::fromValue(*static_cast<ViewChannel *>(tree.view->child(0)));
    EXPECT_EQ(tileVariant.value<ViewChannel>().device().name(), "Recorder 1");
    const QVariant viewVariant = QVariant::fromValue(*tree.view);
    EXPECT_EQ(viewVariant.value<View>().childCount(), 1);
}

// A map tile made from a plain one takes over the shared fields, while its window fields keep the
// start values of a new tile: -1 and not visible.
TEST(DeviceTreeItems, MapTileFromPlainTile) {
    ViewChannel tile;
    tile.setName("Door");
    tile.setChannelID(5);
    tile.setPosition(2);
    tile.setChecked(CheckBoxState::SELECTED);
    tile.setDevice(ipDevice("10.1.1.1", 34567));
    const ViewChannelExt ext(tile);
    EXPECT_EQ(ext.type(), ItemType::ViewChannelExt);
    EXPECT_EQ(ext.name(), "Door");
    EXPECT_EQ(ext.channelID(), 5);
    EXPECT_EQ(ext.position(), 2);
    EXPECT_EQ(ext.checked(), CheckBoxState::SELECTED);
    EXPECT_EQ(ext.device().address(), "10.1.1.1");
    EXPECT_EQ(ext.videoWindowW(), -1.0f);
    EXPECT_FALSE(ext.videoWindowVisible());

    // Copying from another map tile must bring the placing along as well. 0.25 and 0.5 are exact
    // in binary, so comparing the floats for equality is fine.
    ViewChannelExt placed;
    placed.setX(0.25f);
    placed.setVideoWindowW(0.5f);
    placed.setVideoWindowVisible(true);
    const ViewChannelExt copy(placed);
    EXPECT_EQ(copy.x(), 0.25f);
    EXPECT_EQ(copy.videoWindowW(), 0.5f);
    EXPECT_TRUE(copy.videoWindowVisible());
}

// The text form has a fixed number of parts, and empty fields keep their separators so that
// positions do not shift. Password and hwid are set here to show that neither reaches the text.
TEST(DeviceTreeItems, TextFormNeverCarriesThePassword) {
    Device d = ipDevice("192.168.1.10", 34567);
    d.setName("Recorder");
    d.setLogin("admin");
    d.setPassword("hunter2");
    d.setHwid("00:11:22:33:44:55");
    d.setVelmoranID("V123");
    d.setChannelCount(16);
    const QString text = d.toString(";");
    EXPECT_FALSE(text.contains("hunter2"));
    EXPECT_FALSE(text.contains("00:11:22"));
    const QStringList parts = text.split(';');
    // split keeps empty parts by default, so 19 counts the blank fields too.
    ASSERT_EQ(parts.size(), 19);
    EXPECT_EQ(text, "Recorder;Device;ZVSDK;DVR;IP;192.168.1.10;V123;34567;admin;;0;;;;;1;1;1;16");
    EXPECT_EQ(d.toString("; ").split("; ").size(), 19);

    // A folder writes name and type alone, the same two parts that a device line begins with.
    Folder f;
    f.setName("Office");
    EXPECT_EQ(f.toString(";"), "Office;Folder");
}

TEST(DeviceTreeItems, FromStringReadsTheWrittenLayout) {
    Item item;
    // An unknown type name is accepted and read as Unknown, but a text with fewer than two parts
    // is refused.
    EXPECT_TRUE(item.fromString("Lobby;NoSuchType", ";"));
    EXPECT_EQ(item.name(), "Lobby");
    EXPECT_EQ(item.type(), ItemType::Unknown);
    EXPECT_FALSE(item.fromString("Lobby", ";"));
    EXPECT_EQ(item.name(), "Lobby");

    // Most values differ from the defaults, so a field that was skipped on reading would show. The
    // separator must be the same for writing and reading.
    Device source = ipDevice("10.0.0.2", 9988, UDID::RTSP);
    source.setName("Cam");
    source.setModified(true);
    source.setConnValid(false);
    source.setChannelCount(4);
    Device read;
    ASSERT_TRUE(read.fromString(source.toString("; "), "; "));
    EXPECT_EQ(read.name(), "Cam");
    EXPECT_EQ(read.udid(), UDID::RTSP);
    EXPECT_EQ(read.address(), "10.0.0.2");
    EXPECT_EQ(read.mediaPort(), 9988);
    EXPECT_TRUE(read.modified());
    EXPECT_FALSE(read.connValid());
    EXPECT_TRUE(read.loginValid());
    EXPECT_EQ(read.channelCount(), 4);

    Device other;
    // The type is checked before anything is stored, so the name is still empty after this
    // refusal.
    EXPECT_FALSE(other.fromString("Name;Folder;x", ";")); // a device stays a device
    EXPECT_EQ(other.type(), ItemType::Device);
    EXPECT_TRUE(other.name().isEmpty());
    // Here the type fits but 16 of the 19 parts are absent. The name is already taken when the
    // call fails, so a false result does not mean an unchanged item.
    EXPECT_FALSE(other.fromString("Name;Device;ZVSDK", ";")); // too few parts
    EXPECT_EQ(other.name(), "Name");
    EXPECT_EQ(other.udid(), UDID::UNDEFINED);
}

// The class being built decides the type of a copy, in both directions between the two tile
// classes. In assignments a typed class keeps its own type, and a bare Item takes the source's.
TEST(DeviceTreeItems, CopiesIntoAnotherClassTakeThatClassType) {
    ViewChannelExt ext;
    ext.setChannelID(2);
    const ViewChannel plain(ext); // sliced: a plain tile
    EXPECT_EQ(plain.type(), ItemType::ViewChannel);
    EXPECT_EQ(plain.channelID(), 2);
    const ViewChannelExt back(plain);
    EXPECT_EQ(back.type(), ItemType::ViewChannelExt);

    // An invalid stand-in stays invalid through copies and variants.
    Device stand;
    stand.markInvalid();
    const Device copy(stand);
    EXPECT_FALSE(copy.isValid());
    EXPECT_FALSE(QVariant::fromValue(stand).value<Device>().isValid());

    // Assigning through the base keeps the class's type.
    Folder folder;
    Device device;
    // The cast selects the assignment of Item. If the type came along, the folder would report
    // Device, and code that casts by type() would read fields that it does not have.
    static_cast<Item &>(folder) = device;
    EXPECT_EQ(folder.type(), ItemType::Folder);
    Item plainItem;
    plainItem = device;
    EXPECT_EQ(plainItem.type(), ItemType::Device);
    // plainItem reports Device but has none of its fields, so the copy cannot go by type() alone;
    // null is the answer for such an item.
    EXPECT_EQ(copyLocalItem(&plainItem), nullptr); // a plain Item is never copied as a Device
}
