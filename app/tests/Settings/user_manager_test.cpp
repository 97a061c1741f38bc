// The user-management page's models and manager against a scripted device that keeps
// users, groups and rights: reads, selections, filters, the change tasks with their
// checks, messages and refused calls, and the rename of the factory user.
#include "SettingsController/SettingsController.h"
#include "UserManager/UserManager.h"
#include "fake_ui_channel.h"
#include "test_app.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/tests/session_fixture.h"

#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace {

using vsdk_test::TestDevices;

// The device's user table, shared by every session; calls are logged by name.
struct UserTable {
    // Backend slots and test bodies both take this mutex before they touch any other field. It is
    // not recursive, so a caller must let go of it before calling anything that locks it again.
    std::mutex lock;
    VSDK_UserPermissionsManager state;
    std::set<int> caps;
    // Matched against the first word of a logged call, so it covers the add, modify and delete
    // slots. Reads are refused through fillRefused instead.
    std::set<std::string> refused; // slot names answering false
    bool fillRefused = false;
    std::vector<std::string> calls;
    std::vector<std::string> passwords; // ModifyUser's password argument, in order
};

UserTable &table() {
    // One static instance lets every backend the factory builds reach the same state. It also
    // outlives each test, so SetUp has to reset every field.
    static UserTable t;
    return t;
}

// A scripted device on top of the table: reads copy the state out, while each changing slot builds
// a log text and hands it to change with the edit to make.
class UsersBackend : public vsdk_test::ScriptedBackend {
public:
    using ScriptedBackend::ScriptedBackend;
    bool getSupported(int capability, VSDK_Result *) override {
        std::lock_guard<std::mutex> l(table().lock);
        return table().caps.count(capability) > 0;
    }
    bool FillUserPermissionsManager(VSDK_UserPermissionsManager *m, VSDK_Result *) override {
        std::lock_guard<std::mutex> l(table().lock);
        table().calls.push_back("fill");
        *m = table().state;
        // The state is copied out even when the read is refused, so a caller has to go by the
        // returned false and not by the contents of the struct.
        return !table().fillRefused;
    }
    bool AddUser(VSDK_UserInfo *user, VSDK_Result *) override {
        // The log text holds name, group and rights, for example "AddUser Alice/guest/Live", and
        // the tests compare it literally.
        return change("AddUser " + user->name + "/" + user->groupName + "/" + join(user->rights),
                      [&](VSDK_UserPermissionsManager &s) { s.users.push_back(*user); });
    }
    bool ModifyUser(const std::string &name, const std::string &password, VSDK_UserInfo *user,
                    VSDK_Result *) override {
        {
            // The inner scope frees the mutex before change locks it again; holding it across the
            // call would deadlock. The password is noted first, so a refused ModifyUser leaves its
            // password in the list too.
            std::lock_guard<std::mutex> l(table().lock);
            table().passwords.push_back(password);
        }
        return change("ModifyUser " + name + "->" + user->name + "/" + user->groupName + "/" +
                          join(user->rights) + (user->enabled ? " on" : " off"),
                      [&](VSDK_UserPermissionsManager &s) {
                          // The whole record is replaced, name included, which is how a rename
                          // reaches the table. A name that is not there changes nothing and the
                          // call still answers true.
                          for (auto &u : s.users)
                              if (u.name == name)
                                  u = *user;
                      });
    }
    bool DeleteUser(VSDK_UserInfo *user, VSDK_Result *) override {
        return change("DeleteUser " + user->name, [&](VSDK_UserPermissionsManager &s) {
            // Erases by name alone; the other fields of the passed user are not looked at.
            s.users.erase(std::remove_if(s.users.begin(), s.users.end(),
                                         [&](const VSDK_UserInfo &u) { return u.name == user->name; }),
                          s.users.end());
        });
    }
    bool AddGroup(VSDK_GroupInfo *group, VSDK_Result *) override {
        return change("AddGroup " + group->name + "/" + join(group->rights),
                      [&](VSDK_UserPermissionsManager &s) { s.groups.push_back(*group); });
    }
    bool ModifyGroup(const std::string &name, VSDK_GroupInfo *group, VSDK_Result *) override {
        return change("ModifyGroup " + name + "->" + group->name + "/" + join(group->rights),
                      [&](VSDK_UserPermissionsManager &s) {
                          for (auto &g : s.groups)
                              if (g.name == name)
                                  g = *group;
                      });
    }
    bool DeleteGroup(VSDK_GroupInfo *group, VSDK_Result *) override {
        return change("DeleteGroup " + group->name, [&](VSDK_UserPermissionsManager &s) {
            // Only the group goes. Users whose groupName points to it stay in the table as they
            // are.
            s.groups.erase(std::remove_if(s.groups.begin(), s.groups.end(),
                                          [&](const VSDK_GroupInfo &g) { return g.name == group->name; }),
                           s.groups.end());
        });
    }

private:
    static std::string join(const std::vector<std::string> &v) {
        // The comma is added only once there is text before it, so two rights give "Live,Config"
        // and an empty list gives an empty string.
        std::string out;
        for (const auto &s : v)
            out += (out.empty() ? "" : ",") + s;
        return out;
    }
    // Shared path of the changing slots: log the call, test for refusal, then apply the edit, all
    // under one lock. Logging comes first so that refused calls are visible to the tests as well.
    template <class Apply> bool change(const std::string &call, Apply apply) {
        std::lock_guard<std::mutex> l(table().lock);
        table().calls.push_back(call);
        // Takes the text up to the first space, so "AddGroup staff/Live" is looked up in refused
        // as "AddGroup". A log text must therefore start with its slot name and a space.
        const std::string slot = call.substr(0, call.find(' '));
        if (table().refused.count(slot))
            return false;
        apply(table().state);
        return true;
    }
};

// Polls a condition while qWait keeps the event loop running, which lets queued signals from the
// tasks arrive. It returns as soon as the condition holds, or after the time limit.
template <class Pred> bool settle(Pred pred, int ms = 8000) {
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired())
        QTest::qWait(5);
    // Evaluated once more after the loop, so a condition that came true during the last wait still
    // counts.
    return pred();
}

VSDK_UserInfo user(const std::string &name, const std::string &group, std::vector<std::string> rights,
                   bool enabled = true) {
    VSDK_UserInfo u;
    u.name = name;
    u.groupName = group;
    u.rights = std::move(rights);
    u.enabled = enabled;
    // The same for every seeded user. The passwords list records ModifyUser's separate argument,
    // so this value does not show up there by itself.
    u.password = "stored-pw";
    return u;
}

VSDK_GroupInfo group(const std::string &name, std::vector<std::string> rights) {
    VSDK_GroupInfo g;
    g.name = name;
    g.rights = std::move(rights);
    return g;
}

// Reads the model through data with its default role, as a view would, and keeps row order.
QStringList rows(const QAbstractListModel &m) {
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << m.data(m.index(i, 0)).toString();
    return out;
}

// Turns the UTF-8 rights into strings so that a test can compare them with a plain list.
QStringList ticked(const RightsListModel &m) {
    QStringList out;
    for (const QByteArray &b : m.tickedRights())
        out << QString::fromUtf8(b);
    return out;
}

class UserManagerTest : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
        // Registered for each test device type before a test logs in, so that the session's SDK
        // calls end up in UsersBackend.
        for (int t : TestDevices::types)
            vsdk::registerSdkBackend(t, [](int type) { return std::make_unique<UsersBackend>(type); });
        // A static setting shared by all managers; zero keeps the tests quick, and TearDown sets
        // it to 1000 again for whatever runs next.
        UserManager::setTaskPauseMs(0);
        auto &t = table();
        std::lock_guard<std::mutex> l(t.lock);
        t.state = VSDK_UserPermissionsManager{};
        t.state.allRights = {"Live", "Playback", "Config", "Ptz"};
        // The seed is uneven on purpose of the checks: guest holds only Live, while bob, a guest,
        // also holds Config and is disabled. That tells a user's rights apart from the group's,
        // and his flag from alice's.
        t.state.groups = {group("admin", {"Live", "Playback", "Config", "Ptz"}), group("guest", {"Live"})};
        t.state.users = {user("admin", "admin", {"Live", "Playback", "Config", "Ptz"}),
                         user("alice", "guest", {"Live"}), user("bob", "guest", {"Live", "Config"}, false)};
        t.caps = {8, 9, 10, 11};
        t.refused.clear();
        t.fillRefused = false;
        t.calls.clear();
        t.passwords.clear();
        using S = test_ui::UiSignals;
        // The connections are kept because the lambdas capture the fixture; TearDown cuts them
        // before the fixture goes away.
        connections << QObject::connect(fakeUi.emitted(), &S::showMessage, &receiver,
                                        [this](QString text, Dialog::Context) { messages << text; });
        connections << QObject::connect(fakeUi.emitted(), &S::closeWait, &receiver, [this] { ++closes; });
        connections << QObject::connect(fakeUi.emitted(), &S::showUncanceledWait, &receiver,
                                        [this](QString, QString) { ++waits; });
    }
    void TearDown() override {
        // The manager was built on fakeUi and a live login, so it is destroyed before the session
        // is torn down.
        manager.reset();
        // Any program call recorded by the fake channel during a test makes that test fail, with
        // the calls listed in the message.
        EXPECT_TRUE(fakeUi.programCalls().isEmpty()) << fakeUi.programCalls().join('|').toStdString();
        for (auto &c : connections)
            QObject::disconnect(c);
        UserManager::setTaskPauseMs(1000);
        SessionTest::TearDown();
    }
    // A read as the page's opening does it: the manager filled, the selection at 0.
    void open() {
        login = loginAs(7);
        manager = std::make_unique<UserManager>(fakeUi);
        // The spy has to exist before fill starts, or the signal that marks the end of the read
        // could be missed.
        QSignalSpy flags(manager.get(), &UserManager::supportedFlagsChanged);
        const int before = closes;
        manager->fill(login);
        ASSERT_TRUE(settle([&] { return flags.count() == 1; }));
        EXPECT_EQ(closes, before + 1);
        // The group comes first because selecting it fills the users list; only then does row 0 of
        // the users mean something.
        manager->groups().setSelectedIndex(0);
        manager->users().setSelectedIndex(0);
    }
    // Runs a task and waits for its wait overlay to close and its queued calls to land.
    void run(const std::function<void()> &task) {
        // The counter is compared with its earlier value, since closes keeps growing through the
        // whole test, the opening read included.
        const int before = closes;
        task();
        ASSERT_TRUE(settle([&] { return closes > before; })) << "the wait stayed open";
        // The order matters: first the tasks finish, then the event loop turns for a moment to
        // deliver what they had queued for this thread.
        manager->waitForTasks();
        QTest::qWait(20);
    }
    // The logged calls without the reads, in order since SetUp. The log is not emptied between
    // tasks, so later checks look at back().
    std::vector<std::string> changes() {
        std::lock_guard<std::mutex> l(table().lock);
        std::vector<std::string> out;
        for (const auto &c : table().calls)
            if (c != "fill")
                out.push_back(c);
        return out;
    }
    // Counts reads since SetUp. The one made by open is included, so a value of 2 means a single
    // re-read afterwards.
    int fills() {
        std::lock_guard<std::mutex> l(table().lock);
        return int(std::count(table().calls.begin(), table().calls.end(), "fill"));
    }

    test_ui::FakeUiChannel fakeUi;
    QObject receiver;
    QList<QMetaObject::Connection> connections;
    QStringList messages;
    int closes = 0;
    int waits = 0;
    VSDK_LoginId login = 0;
    // Declared after fakeUi, so that even without the reset in TearDown it would be destroyed
    // before the channel it was given.
    std::unique_ptr<UserManager> manager;
};

const QString kError = "devices.settings.user_management.notifications.error";
const QString kExists = "user.credentials.errors.user_already_exist";

// The three list models on their own: the selection takes every value below the row
// count and always notifies, flag vectors are tested by their own length, and
// renaming the selected group renames it in the list of all groups too.
TEST(UserListModels, SelectionFlagsChecksAndRenames) {
    testApp();
    GroupsListModel groups;
    QSignalSpy changed(&groups, &GroupsListModel::selectedIndxChanged);
    groups.setGroups({"a", "b", "c"});
    groups.setAllGroups({"x", "c", "b", "a"});
    groups.setSelectedIndex(3); // the row count: ignored
    EXPECT_EQ(groups.selectedIndex(), 0);
    EXPECT_EQ(changed.count(), 0);
    // Only the upper bound is checked, so a negative index is stored and notified. It then stands
    // for no selection: the name is empty and the lookup gives -1.
    groups.setSelectedIndex(-5);
    EXPECT_EQ(groups.selectedIndex(), -5);
    EXPECT_EQ(groups.getSelectedName(), "");
    EXPECT_EQ(groups.getIndexFromAllGroups(), -1);
    groups.setSelectedIndex(2);
    groups.setSelectedIndex(2);
    // The three notifications are for -5, 2 and 2; the ignored 3 sent none.
    EXPECT_EQ(changed.count(), 3) << "the same index twice notifies twice";
    // Row 2 is "c", which sits at position 1 of x, c, b, a. The lookup goes by name, not by row.
    EXPECT_EQ(groups.getIndexFromAllGroups(), 1) << "the position in the list of all groups";
    groups.setGroups({"b", "c"}); // a filter leaves the full list alone
    groups.setSelectedIndex(1);
    EXPECT_EQ(groups.getIndexFromAllGroups(), 1);
    // The selected row 1 is "c" in the filtered list and the same name is found at position 1 of
    // the full list, so both entries change and the others keep their places.
    groups.renameSelected("C2");
    EXPECT_EQ(groups.getGroupsNames(), (QStringList{"b", "C2"}));
    EXPECT_EQ(groups.getAllGroupsNames(), (QStringList{"x", "C2", "b", "a"}));
    EXPECT_FALSE(groups.data(groups.index(0, 0), Qt::UserRole).isValid());
    EXPECT_EQ(groups.data(groups.index(0, 0), Qt::DisplayRole).toString(), "b");

    UsersListModel users;
    users.setUsers({"u1", "u2", "u3"});
    // Row 2 has a name but no flag, which must read as disabled instead of reaching past the end
    // of the vector.
    users.setEnabledFlags({true, false}); // shorter than the names
    users.setSelectedIndex(-1);
    EXPECT_EQ(users.getSelectedName(), "");
    EXPECT_FALSE(users.getEnabled());
    users.setSelectedIndex(0);
    EXPECT_TRUE(users.getEnabled());
    users.setSelectedIndex(2);
    EXPECT_EQ(users.getSelectedName(), "u3");
    EXPECT_FALSE(users.getEnabled()) << "beyond the flag vector";

    RightsListModel rights;
    QSignalSpy data(&rights, &RightsListModel::dataChanged);
    rights.setRights({"Live", "Ptz", "Config"});
    EXPECT_TRUE(rights.tickedRights().isEmpty());
    // Both ends of the range are tried, -1 and the row count 3. Neither may change a tick or emit
    // dataChanged.
    rights.check(-1, true);
    rights.check(3, true);
    EXPECT_EQ(data.count(), 0);
    EXPECT_EQ(rights.getCheckState(-1), Qt::Unchecked);
    rights.check(1, true);
    EXPECT_EQ(data.count(), 1);
    EXPECT_EQ(rights.getCheckState(1), Qt::Checked);
    EXPECT_EQ(ticked(rights), (QStringList{"Ptz"}));
    // 49 is 32 + 16 + 1, Qt's enabled, user-checkable and selectable flags. Row 5 does not exist,
    // so its index is invalid and has no flags.
    EXPECT_EQ(int(rights.flags(rights.index(0, 0))), 49);
    EXPECT_EQ(int(rights.flags(rights.index(5, 0))), 0);
    rights.checkAll();
    // Ticked rights come back in row order, not in the order of ticking: Ptz was ticked first but
    // is listed second.
    EXPECT_EQ(ticked(rights), (QStringList{"Live", "Ptz", "Config"}));
}

// A read fills the lists in device order, the capabilities give the flags, a selected
// group shows its users and ticks its rights, a selected user is offered only the
// group's rights; the filters, queries and the new-user rights follow the device.
TEST_F(UserManagerTest, ReadSelectionsFiltersAndQueries) {
    {
        // Scoped so that the mutex is free again before open, whose read needs it in the backend.
        // The capabilities must be set by then because the flags are worked out during the read.
        std::lock_guard<std::mutex> l(table().lock);
        table().caps = {9};
    }
    open();
    // Capability 9 alone gives the single bit 4096, the one canChangeUserName answers to; the
    // three other queries stay false.
    EXPECT_EQ(manager->supportedFlags(), 4096);
    EXPECT_TRUE(manager->canChangeUserName());
    EXPECT_FALSE(manager->canAddUser() || manager->canChangeGroup() || manager->canDeleteUser());
    EXPECT_EQ(rows(manager->groups()), (QStringList{"admin", "guest"}));
    EXPECT_EQ(rows(manager->users()), (QStringList{"admin"}));
    EXPECT_EQ(ticked(manager->newRights()), (QStringList{"Live", "Playback", "Config", "Ptz"}));

    manager->groups().setSelectedIndex(1);
    EXPECT_EQ(rows(manager->users()), (QStringList{"alice", "bob"}));
    // With a group selected, all the device's rights are offered and the group's own are ticked.
    // Selecting a user narrows the offer to the group's rights.
    EXPECT_EQ(rows(manager->rights()), (QStringList{"Live", "Playback", "Config", "Ptz"}));
    EXPECT_EQ(ticked(manager->rights()), (QStringList{"Live"}));
    manager->users().setSelectedIndex(1); // bob holds Config, which guest lacks
    // Config is missing from the rows although bob holds it, so it is not among the ticked rights
    // either.
    EXPECT_EQ(rows(manager->rights()), (QStringList{"Live"}));
    EXPECT_EQ(ticked(manager->rights()), (QStringList{"Live"}));

    manager->setUsersFilter("b");
    EXPECT_EQ(rows(manager->users()), (QStringList{"bob"}));
    manager->users().setSelectedIndex(0);
    // Unfiltered, row 0 is alice, who is enabled. A false here shows that the flags are filtered
    // along with the names.
    EXPECT_FALSE(manager->users().getEnabled()) << "the flag of the user shown in the row";
    // Matches inside the name: "ues" is found in "guest" but not in "admin". The list of all
    // groups is not filtered.
    manager->setGroupsFilter("ues");
    EXPECT_EQ(rows(manager->groups()), (QStringList{"guest"}));
    EXPECT_EQ(manager->groups().getAllGroupsNames(), (QStringList{"admin", "guest"}));
    manager->setGroupsFilter("");
    EXPECT_EQ(rows(manager->groups()), (QStringList{"admin", "guest"}));

    EXPECT_EQ(manager->getUserGroup("alice"), "guest");
    EXPECT_EQ(manager->getUserGroup(""), "");
    EXPECT_EQ(manager->getUserGroup("nobody"), "");
    EXPECT_EQ(manager->getUserGroupIndx("alice"), 1);
    EXPECT_EQ(manager->getUserGroupIndx(""), -1);

    manager->updateNewRights(1);
    EXPECT_EQ(ticked(manager->newRights()), (QStringList{"Live"}));
    // The valid group indexes are 0 and 1, so 2 is out of range and the rights of guest stay in
    // place.
    manager->updateNewRights(2); // the number of groups: nothing changes
    EXPECT_EQ(rows(manager->newRights()), (QStringList{"Live"}));
    // Without an index all the device's rights are offered again, and all of them are ticked.
    manager->updateNewRights();
    EXPECT_EQ(ticked(manager->newRights()), (QStringList{"Live", "Playback", "Config", "Ptz"}));
}

// A read without a login, and one the device refuses, each say so and close the wait.
TEST_F(UserManagerTest, ReadWithoutLoginOrRefusedShowsTheError) {
    open();
    const int before = closes;
    manager->fill(0);
    // Checked straight after the call with no turn of the event loop, so fill has to report a
    // missing login before it returns.
    EXPECT_EQ(messages, QStringList{kError});
    EXPECT_EQ(closes, before + 1);
    EXPECT_EQ(rows(manager->groups()), (QStringList{"admin", "guest"})) << "the lists are left alone";
    {
        std::lock_guard<std::mutex> l(table().lock);
        table().fillRefused = true;
    }
    manager->fill(login);
    EXPECT_EQ(messages, (QStringList{kError, kError}));
}

// The add, delete and group tasks: their checks (exact names for adds, case-blind for
// a rename), the device calls with the ticked rights, the re-read at their end, and
// refusals: a group call refused shows the error once and reads nothing again.
TEST_F(UserManagerTest, ChangeTasksCheckCallAndReadAgain) {
    open();
    run([&] { manager->addUser("alice", "guest"); });
    EXPECT_EQ(messages, QStringList{kExists});
    EXPECT_TRUE(changes().empty());

    messages.clear();
    // Narrows the new-user rights to those of guest. Without this the add below would send all
    // four rights.
    manager->updateNewRights(1);
    run([&] { manager->addUser("Alice", "guest"); }); // exact names: another user
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(changes(), (std::vector<std::string>{"AddUser Alice/guest/Live"}));
    // One read from open and one after the successful add make 2. The add refused for its
    // duplicate name must not have read the device again.
    ASSERT_TRUE(settle([&] { return rows(manager->groups()).size() == 2 && fills() == 2; }));

    // "ALICE" differs from "alice" only in case; the add above let such a name through, but a
    // rename does not.
    run([&] { manager->editUser("bob", "ALICE", "guest", ""); });
    EXPECT_EQ(messages, QStringList{kExists}) << "a rename compares ignoring case";
    messages.clear();
    run([&] { manager->editUser("bob", "BOB", "guest", ""); }); // its own name: no check
    // bob was seeded as disabled and ends up enabled, because the call leaves out the fifth
    // argument. His stored rights are sent, Config included.
    EXPECT_EQ(changes().back(), "ModifyUser bob->BOB/guest/Live,Config on") << "four arguments enable";

    run([&] { manager->deleteGroup("guest"); });
    EXPECT_EQ(messages.value(0),
              "devices.settings.user_management.notifications.cannot_delete_non_empty_group");
    // The last logged call is still the earlier ModifyUser, so the check for remaining users
    // stopped the task before it reached the device.
    EXPECT_EQ(changes().back(), "ModifyUser bob->BOB/guest/Live,Config on") << "nothing sent";

    messages.clear();
    {
        std::lock_guard<std::mutex> l(table().lock);
        // addUserGroup creates the group first and the user second. Refusing the first step shows
        // that the task ends there.
        table().refused = {"AddGroup"};
    }
    const int before = fills();
    run([&] { manager->addUserGroup("carol", "staff"); });
    EXPECT_EQ(messages, QStringList{kError});
    EXPECT_EQ(fills(), before) << "no read after a refused group";
    {
        std::lock_guard<std::mutex> l(table().lock);
        // The set is replaced, not extended, so AddGroup works again and only the second step
        // fails. By then the device already holds the new group.
        table().refused = {"AddUser"};
    }
    messages.clear();
    run([&] { manager->addUserGroup("carol", "staff"); });
    EXPECT_EQ(messages, QStringList{kError});
    ASSERT_TRUE(settle([&] { return manager->groups().getAllGroupsNames().contains("staff"); }))
        << "the new group stays and the device is read again";
    // The re-read has brought staff into the manager's lists, so the name is now found there and
    // the task ends with the message.
    run([&] { manager->addUserGroup("dave", "staff"); });
    EXPECT_EQ(messages.last(), "TR - A group with that name already exists");
}

// Rights and group edits: the ticked rights go to the device; a refused modify puts
// the manager's copy back and shows the error, and the wait closes either way.
TEST_F(UserManagerTest, RightsEditsAndRefusalsKeepTheDeviceState) {
    open();
    manager->groups().setSelectedIndex(1);
    // Row 2 of Live, Playback, Config, Ptz. Live is already ticked for guest, so the call carries
    // "Live,Config".
    manager->rights().check(2, true); // Config for guest
    run([&] { manager->updateGroupPerms("guest"); });
    EXPECT_EQ(changes().back(), "ModifyGroup guest->guest/Live,Config");
    {
        std::lock_guard<std::mutex> l(table().lock);
        table().refused = {"ModifyGroup", "ModifyUser"};
    }
    run([&] { manager->editGroup("guest", "visitors"); });
    EXPECT_EQ(messages, QStringList{kError});
    // Looked up through alice's group name: index 1 means that neither the group nor its members
    // kept the refused name.
    EXPECT_EQ(manager->getUserGroupIndx("alice"), 1) << "the group keeps its name";
    manager->users().setSelectedIndex(0);
    manager->rights().check(0, false);
    run([&] { manager->updateUserPerms("alice"); });
    EXPECT_EQ(messages.size(), 2);
    // DeleteUser is not among the refused slots; the name is simply unknown, and no third message
    // may appear.
    run([&] { manager->deleteUser("nobody"); }); // a stale name ends quietly
    EXPECT_EQ(messages.size(), 2);
}

// The factory user's new password: the device takes it, the user is told to log in
// again and the login is closed; refused, only the error shows and the login stays.
// Without the add-user capability the renamed user's group follows its name.
TEST_F(UserManagerTest, FactoryUserPasswordChangeLogsOutAndRenamesFollowTheGroup) {
    {
        std::lock_guard<std::mutex> l(table().lock);
        table().caps = {9, 11};
        // The group's name equals the user's name except for case. It becomes row 2, after admin
        // and guest.
        table().state.groups.push_back(group("ALICE", {"Live"}));
    }
    open();
    {
        std::lock_guard<std::mutex> l(table().lock);
        table().refused = {"ModifyUser"};
    }
    run([&] { manager->editUser("admin", "admin", "admin", "New-pw-1", true); });
    EXPECT_EQ(messages, QStringList{kError});
    EXPECT_TRUE(VSDK_getSupported(login, 9)) << "the login stays";
    {
        std::lock_guard<std::mutex> l(table().lock);
        table().refused.clear();
        // The backend notes the password before it refuses, so this shows that the new password
        // was passed on even though the change failed.
        EXPECT_EQ(table().passwords.back(), "New-pw-1");
    }

    messages.clear();
    manager->groups().setSelectedIndex(2); // ALICE
    QSignalSpy renamed(manager.get(), &UserManager::userRenemed);
    run([&] { manager->editUser("alice", "carol", "guest", ""); });
    EXPECT_EQ(changes().back(), "ModifyUser alice->carol/guest/Live on");
    ASSERT_TRUE(settle([&] { return renamed.count() == 1; }));
    // The selected group ALICE takes the user's new name in upper case, and the manager lists
    // carol under it, although the call sent to the device names guest.
    EXPECT_EQ(manager->getUserGroup("carol"), "CAROL");
    EXPECT_EQ(manager->groups().getAllGroupsNames(), (QStringList{"admin", "guest", "CAROL"}));

    run([&] { manager->editUser("admin", "admin", "admin", "New-pw-2", true); });
    EXPECT_EQ(messages, QStringList{"TR - The main user information has been modified, please log in again"});
    // The table still holds capability 9, so the false answer comes from the login being closed
    // and not from the device.
    EXPECT_FALSE(VSDK_getSupported(login, 9)) << "logged out";
}

// The controller's read opens the uncancellable wait, and the page's context
// properties are there for QML.
TEST_F(UserManagerTest, ControllerReadAndContextProperties) {
    login = loginAs(7);
    SettingsController controller(fakeUi);
    // FillUserManager takes no login, so the controller has to be given one before the read.
    controller.initDeviceSettings(login);
    // Declared after the controller, so the engine is destroyed first and its context properties
    // do not outlive the objects they point to.
    QQmlEngine engine;
    controller.registerQmlTypes(engine.rootContext());
    for (const char *name :
         {"groupsListModel", "usersListModel", "rightsListModel", "newRightsListModel", "userManager"})
        EXPECT_NE(engine.rootContext()->contextProperty(name).value<QObject *>(), nullptr) << name;
    QSignalSpy flags(&controller.userManager(), &UserManager::supportedFlagsChanged);
    const int before = waits;
    controller.FillUserManager();
    ASSERT_TRUE(settle([&] { return flags.count() == 1; }));
    EXPECT_EQ(waits, before + 1);
    EXPECT_EQ(rows(controller.userManager().groups()), (QStringList{"admin", "guest"}));
    // 4369 is 4096 + 256 + 16 + 1, one bit for each of the four seeded capabilities.
    EXPECT_EQ(controller.userManager().supportedFlags(), 4369) << "the capabilities read with the lists";
    controller.waitForJobs();

    // A read whose answer comes after a disconnection is dropped; its wait closes.
    {
        std::lock_guard<std::mutex> l(table().lock);
        // Changes what a read would return: if the dropped answer were applied after all, a third
        // group would show in the rows.
        table().state.groups.push_back(group("staff", {"Live"}));
    }
    const int closed = closes;
    controller.FillUserManager();
    // Called right after the read is started, without letting the event loop run, so the answer
    // cannot have been applied to the models before the disconnection.
    controller.clearCloudInfo();
    controller.waitForJobs();
    ASSERT_TRUE(settle([&] { return closes == closed + 1; }));
    // Gives a late answer the chance to arrive, so that the unchanged signal count and rows below
    // mean it was dropped and not just slow.
    QTest::qWait(20);
    EXPECT_EQ(flags.count(), 1);
    EXPECT_EQ(rows(controller.userManager().groups()), (QStringList{"admin", "guest"}));
}

} // namespace
