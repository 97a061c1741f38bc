// The saved cloud accounts: the list model alone, and the accounts manager through
// the VSDK cloud exports against fake_cloud.py (registration, login check, opening
// an account and walking its camera groups, password changes, the config array).
#include "Cloud/CloudAccountsManager.h"
#include "Cloud/CloudAccountsModel.h"
#include "Config/Config.h"
#include "Config/PassThroughHooks.h"
#include "DeviceTree/DeviceTree_Manager.h"
#include "Languages/CloudErrors.h"
#include "Utils/Utils.h"
#include "cloud_accounts_support.h"
#include "cloud_vsdk_fixture.h"
#include "video_test_support.h"

#include "Languages/Languages.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QThread>

using nlohmann::json;

namespace {

const char *const email = "user@example.com";
// The blank, "&", "=", "+", "%41" and the non-ASCII letter each mean something else in a
// form-encoded body unless they are escaped. With a slip in the encoding, "%41" would arrive as
// "A" or "&" would end the field, and the logins below would be refused.
const QString password = QString::fromUtf8("p&ss=w+rd%41 \xc3\xb6");

// --- the model ---------------------------------------------------------------------

class CloudAccountsModelTest : public ::testing::Test {
protected:
    // Gives each model test rows 0 to 2: alice, bob, carol. The third argument false keeps
    // newAccountAdded quiet. The first address has blanks and capitals, so the tests can check
    // that it is stored trimmed and in lower case.
    void SetUp() override {
        testApp();
        model.addNewAccount(" Alice@Example.COM ", "a", false);
        model.addNewAccount("bob@example.com", "b", false);
        model.addNewAccount("carol@example.com", "c", false);
    }
    // Reads the highlight through data() and its role, the path a view takes, rather than from the
    // account object.
    bool highlighted(int row) {
        return model.data(model.index(row), CloudAccountsModel::HighlightedRole).toBool();
    }
    CloudAccountsModel model;
};

// The roles are checked as plain numbers: Qt::UserRole is 256, so the first own role is 257.
// Reordering the enum or renaming a role fails here, before QML delegates that bind by role name
// go blank.
TEST_F(CloudAccountsModelTest, RolesAndTheirNames) {
    const auto names = model.roleNames();
    EXPECT_EQ(names.value(257), "accountHighlighted");
    EXPECT_EQ(names.value(258), "accountChecked");
    EXPECT_EQ(names.value(259), "accountEmail");
    EXPECT_EQ(names.value(260), "accountPassword");
    EXPECT_EQ(names.size(), 4);
    EXPECT_EQ(model.data(model.index(0), 259).toString(), "alice@example.com");
    EXPECT_EQ(model.data(model.index(0), 260).toString(), "a");
    EXPECT_FALSE(model.data(model.index(0), 258).toBool());
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(model.index(3), 259).isValid()); // the row count itself
    // A list model has no children, so a valid parent must report zero rows.
    EXPECT_EQ(model.rowCount(model.index(0)), 0);
}

// cleanAll is counted per real change of the highlight: row 0 makes 1, row 1 makes 2, the three
// calls without effect leave 2, and clearing makes 3.
TEST_F(CloudAccountsModelTest, OneHighlightAndCleanAllEachTime) {
    QSignalSpy clean(&model, &CloudAccountsModel::cleanAll);
    model.setHighlighted(0);
    model.setHighlighted(1);
    EXPECT_FALSE(highlighted(0));
    EXPECT_TRUE(highlighted(1));
    EXPECT_EQ(clean.count(), 2);
    model.setHighlighted(1); // already: nothing
    // Rows 7 and -1 lie outside the three rows. They must leave the present highlight on row 1 and
    // not clear it.
    model.setHighlighted(7);
    model.setHighlighted(-1);
    EXPECT_EQ(clean.count(), 2);
    model.clearHighlighted();
    EXPECT_FALSE(highlighted(1));
    EXPECT_EQ(clean.count(), 3);
}

TEST_F(CloudAccountsModelTest, AddEditDeleteAndLookUp) {
    // Only dave is announced, with his row, 3, because three accounts stood before him. Erin is
    // added with false: she is in the list, but the signal count stays at 1.
    QSignalSpy added(&model, &CloudAccountsModel::newAccountAdded);
    model.addNewAccount("dave@example.com", "d");
    model.addNewAccount("erin@example.com", "e", false);
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).toInt(), 3);
    // Look-ups trim and lower the address they are given, just as adding does. Without that, one
    // account typed in two ways would count as two.
    EXPECT_EQ(model.getIndexByEMail("  ALICE@example.com"), 0);
    EXPECT_TRUE(model.containsEMail("Erin@Example.com "));
    EXPECT_EQ(model.getIndexByEMail("nobody@example.com"), -1);

    // Editing normalises the address too, so the look-ups keep working on edited rows.
    model.editAccount(1, " Robert@Example.com ", "new");
    EXPECT_EQ(model.account(1)->email, "robert@example.com");
    EXPECT_EQ(model.account(1)->password, "new");
    model.editAccount(9, "x", "y"); // nothing

    // Carol is highlighted at row 2 before the dataChanged spy is made, so the spy does not count
    // the highlighting itself. Removing alice at row 0 moves carol to row 1, and that row is the
    // one reported.
    model.setHighlighted(2);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.deleteAccount(0);
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.account(0)->email, "robert@example.com");
    ASSERT_EQ(changed.count(), 1); // the highlighted one, now at row 1
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    // Four rows are left, so 4 is the first index past the end; it and -1 must be ignored.
    model.deleteAccount(4);
    model.deleteAccount(-1);
    EXPECT_EQ(model.rowCount(), 4);

    QSignalSpy clean(&model, &CloudAccountsModel::cleanAll);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // All four rows go in one rowsRemoved, not one signal per account, and cleanAll is not raised
    // although a row was highlighted before.
    model.deleteAllAccounts();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(removed.count(), 1);
    model.deleteAllAccounts(); // empty: nothing visible
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(clean.count(), 0);
}

TEST_F(CloudAccountsModelTest, SetAccountsIsOneReset) {
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // The test hands over a bare new object and does not delete it. The three old rows are
    // replaced under a single modelReset, with no rowsInserted besides, and the address is
    // normalised on this way in as well.
    model.setAccounts({new CloudAccount(" Z@Example.com", "z")});
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.account(0)->email, "z@example.com");
}

// --- the manager against the fake cloud ---------------------------------------------

class RecordingUi : public CloudAccountsUi {
public:
    // Each call becomes one "kind:argument" string. Comparing the whole list thus checks the
    // order, the arguments and that nothing else was called.
    void showMessage(const QString &text) override { calls << "message:" + text; }
    void userActivated(const QString &e) override { calls << "activated:" + e; }
    void userNotActivated(const QString &e) override { calls << "notActivated:" + e; }
    void relogin(const QString &e) override { calls << "relogin:" + e; }
    void updatePathCtl(const QString &path) override { calls << "path:" + path; }
    // Grows until a test clears it, so a test clears it before the step whose calls it wants to
    // compare exactly.
    QStringList calls;
};

// The same with the window's wait overlay.
class WaitUi : public RecordingUi {
public:
    // RecordingUi leaves these two at the base class's behaviour, so tests that compare exact call
    // lists there see no wait entries. Tests about the overlay use this class instead.
    void showWait() override { calls << "wait"; }
    void closeWait() override { calls << "waitClosed"; }
};

// The configuration's host with the manager as its "cloudAccounts" owner.
class AccountsHost : public PassThroughConfigHost {
public:
    // Keeps references only, so the config and the manager must outlive the host.
    AccountsHost(Config &config, CloudAccountsManager &accounts)
        : PassThroughConfigHost(config), accounts(accounts) {}
    // This is how saving and loading the configuration reaches the manager's save() and load().
    CloudAccountsHooks &cloudAccounts() override { return accounts; }

private:
    CloudAccountsManager &accounts;
};

// Joins a manager to a Config and a device tree of its own and lets it talk to the fake cloud.
// Results are seen from four sides: the UI calls, the error signal, the tree's content and the
// requests the fake received.
class CloudAccounts : public CloudVsdkTest {
protected:
    void SetUp() override {
        CloudVsdkTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so this one has to
        // check for it, or the test would go on without its fixture.
        if (HasFatalFailure())
            return;
        errors = std::make_unique<QSignalSpy>(&manager, &CloudAccountsManager::error);
    }
    // Collects the codes of the error signals since the spy was last cleared, oldest first. Code 0
    // can be among them: it reports a success.
    std::vector<int> errorCodes() const {
        std::vector<int> out;
        for (const auto &args : *errors)
            out.push_back(args.at(0).toInt());
        return out;
    }
    // The cloud branch as the tree page's proxy shows it, one level.
    QStringList shown(const QModelIndex &parent = QModelIndex()) {
        QStringList names;
        auto &m = tree.cloudTreeModel();
        for (int r = 0; r < m.rowCount(parent); ++r)
            names << m.item(m.index(r, 0, parent)).name();
        // Sorting frees the tests from the order in which the cloud lists its items. QString
        // compares by character code, so Århus comes after Office and the other ASCII names.
        names.sort();
        return names;
    }
    // Searches the level now shown, not the groups below it. A name that is not there gives an
    // invalid index. The index belongs to the present level, so look it up again after each
    // opening.
    QModelIndex shownIndex(const QString &name) {
        auto &m = tree.cloudTreeModel();
        for (int r = 0; r < m.rowCount(); ++r)
            if (m.item(m.index(r, 0)).name() == name)
                return m.index(r, 0);
        return {};
    }
    // Tells which group the latest list request asked for: an empty query means the top level,
    // "group_id=22" a group.
    std::string groupQuery() {
        return last("/rest/DeviceList/getDeviceList")["raw_query"].get<std::string>();
    }
    // Builds the string RecordingUi stores when the manager shows this code as a message.
    static QString text(int code) { return "message:" + CloudErrors::getString(code); }
    // A call of the manager, waited for: what its request came to.
    template <class... P, class... A> bool outcome(bool (CloudAccountsManager::*method)(P...), A &&...args) {
        // The method's parameter types and the argument types are deduced separately, so a string
        // literal can be passed where the method takes a QString. The result is the one the
        // request ended with, not merely whether it was started.
        return answered(manager, method, std::forward<A>(args)...);
    }
    // A camera group opened by its name in the tree, its list in.
    void openFolder(const QString &name) {
        // The result of initCloudFolder is not used; the lambda returns true so that answered()
        // waits for the list. A test judges the opening by the tree and the path afterwards.
        answered(manager, [&] {
            manager.initCloudFolder(shownIndex(name));
            return true;
        });
    }

    // The order of these members matters: the manager is built from the config, the tree and the
    // UI, so they must be declared before it. Destruction runs the other way, the manager going
    // before what it refers to.
    Config config;
    DeviceTree::Manager tree{&config};
    RecordingUi ui;
    CloudAccountsManager manager{config, tree, ui};
    std::unique_ptr<QSignalSpy> errors;
};

TEST_F(CloudAccounts, RegisterConfirmLogInOpenAndWalkTheGroups) {
    videotest::LogCapture log;
    // The configuration's "cz" has to go out as "cs", the standard language code for Czech. The
    // other registration test shows that "de" passes unchanged.
    config.setLanguage("cz");
    ASSERT_TRUE(outcome(&CloudAccountsManager::addNewUser, "  New.User@Example.COM ", "secret-1", ""));
    const json reg = last("/security/registrationRequest");
    EXPECT_EQ(formValue(reg, "email"), "new.user@example.com");
    // An empty promo code is replaced by the one from the branding. The confirmation key used
    // further down is built from that same value.
    EXPECT_EQ(formValue(reg, "promo_code"), Utils::readBrandingValue("promoCode"));
    EXPECT_EQ(formValue(reg, "language_code"), "cs");
    EXPECT_TRUE(errorCodes().empty());

    // Not confirmed yet: the cloud refuses the login and the pages get the code.
    EXPECT_FALSE(outcome(&CloudAccountsManager::checkAccountLogin, "new.user@example.com", "secret-1"));
    EXPECT_EQ(errorCodes(), std::vector<int>{5007});
    EXPECT_TRUE(ui.calls.isEmpty());

    EXPECT_FALSE(outcome(&CloudAccountsManager::registrationConfirmation, "new.user@example.com", "WRONG"));
    const std::string key = "KEY-" + Utils::readBrandingValue("promoCode");
    ASSERT_TRUE(outcome(&CloudAccountsManager::registrationConfirmation, " NEW.user@example.com",
                        QString::fromStdString(key)));
    // The codes add up over three calls: 5007 from the login check, 5006 from the wrong key, and 0
    // for the accepted one.
    EXPECT_EQ(errorCodes(), (std::vector<int>{5007, 5006, 0}));
    // The UI hears the address just as it was typed, blank and capitals included, while the model
    // below holds the normalised form.
    EXPECT_EQ(ui.calls, QStringList{"activated: NEW.user@example.com"});
    ASSERT_EQ(manager.accountsModel().rowCount(), 1);
    EXPECT_EQ(manager.accountsModel().account(0)->email, "new.user@example.com");
    // The confirmation is given an address and a key but no password, so the manager must have
    // kept the password from an earlier step.
    EXPECT_EQ(manager.accountsModel().account(0)->password, "secret-1");

    // The fake's own account joins the list through the login check.
    QSignalSpy added(&manager.accountsModel(), &CloudAccountsModel::newAccountAdded);
    EXPECT_FALSE(outcome(&CloudAccountsManager::checkAccountLogin, "USER@example.com", "wrong"));
    EXPECT_EQ(errorCodes().back(), 1002);
    // Taken before the duplicate is tried. An unchanged count proves that the list itself refused
    // the account, without asking the cloud.
    const size_t logins = count("/security/login");
    ui.calls.clear();
    EXPECT_FALSE(outcome(&CloudAccountsManager::checkAccountLogin, " New.User@example.com",
                         "x")); // saved already: nothing sent
    EXPECT_EQ(ui.calls, QStringList{text(5000)});
    EXPECT_EQ(count("/security/login"), logins);
    ASSERT_TRUE(outcome(&CloudAccountsManager::checkAccountLogin, email, password));
    ASSERT_EQ(added.count(), 1);
    // new.user is at row 0, so the second account is announced at row 1. The opening below uses
    // that row, and the device picker takes the same number.
    EXPECT_EQ(added.at(0).at(0).toInt(), 1);

    // Open it: the top level of the account, the picker set.
    QSignalSpy picker(&config, &Config::devicePickerChanged);
    ASSERT_TRUE(outcome(&CloudAccountsManager::initCloudDeviceTree, 1));
    EXPECT_EQ(groupQuery(), "");
    ASSERT_EQ(picker.count(), 1);
    EXPECT_EQ(picker.at(0).at(0).toInt(), 1);
    EXPECT_EQ(config.getDevicePicker(), 1);
    EXPECT_EQ(tree.currentRootType(), DeviceTree::ItemType::CloudRoot);
    EXPECT_EQ(shown(), (QStringList{"Entrance", "Gate NVR", "Lobby cam", "Office",
                                    QString::fromUtf8("\xc3\x85rhus")}));

    // Into Århus, then Harbour, then Pier.
    ui.calls.clear();
    // Opening a group replaces the level shown and adds its name to the path. The id -5 is a real
    // group, so a negative id must not be taken for "no group".
    openFolder(QString::fromUtf8("\xc3\x85rhus"));
    EXPECT_EQ(groupQuery(), "group_id=-5");
    EXPECT_EQ(shown(), (QStringList{"Harbour", "Quay cam"}));
    openFolder("Harbour");
    EXPECT_EQ(shown(), (QStringList{"Crane cam", "Pier"}));
    openFolder("Pier");
    EXPECT_EQ(groupQuery(), "group_id=22");
    EXPECT_EQ(shown(), QStringList{"Pier cam"});
    manager.initCloudFolder(shownIndex("Pier cam")); // a device: nothing
    // One path update for each of the three groups opened; the click on the camera added none.
    EXPECT_EQ(ui.calls.size(), 3);
    EXPECT_EQ(ui.calls.last(), QString::fromUtf8("path:\xc3\x85rhus / Harbour / Pier"));

    // A segment of the path bar: its name, one blank and " / ".
    EXPECT_FALSE(outcome(&CloudAccountsManager::navigateToPath, "Nowhere  / "));
    EXPECT_EQ(shown(), QStringList{"Pier cam"});
    // Going to a segment cuts off what follows it: from Århus / Harbour / Pier the path shrinks to
    // Århus / Harbour, and group 21 is asked for again.
    ASSERT_TRUE(outcome(&CloudAccountsManager::navigateToPath, "Harbour  / "));
    EXPECT_EQ(groupQuery(), "group_id=21");
    EXPECT_EQ(ui.calls.last(), QString::fromUtf8("path:\xc3\x85rhus / Harbour"));
    EXPECT_EQ(shown(), (QStringList{"Crane cam", "Pier"}));
    // BACK drops the last folder, so Harbour gives way to Århus and its id -5. The next BACK
    // empties the path and asks for the top level without an id. A third has nothing to drop and
    // returns false.
    ASSERT_TRUE(outcome(&CloudAccountsManager::navigateToPath, "BACK"));
    EXPECT_EQ(groupQuery(), "group_id=-5");
    ASSERT_TRUE(outcome(&CloudAccountsManager::navigateToPath, "BACK")); // one folder left: the top level
    EXPECT_EQ(groupQuery(), "");
    EXPECT_EQ(ui.calls.last(), "path:");
    EXPECT_EQ(shown().size(), 5);
    EXPECT_FALSE(outcome(&CloudAccountsManager::navigateToPath, "BACK")); // nothing opened
    openFolder("Office");
    // The command is recognised with blanks around it.
    ASSERT_TRUE(outcome(&CloudAccountsManager::navigateToPath, " HOME "));
    EXPECT_EQ(groupQuery(), "");
    EXPECT_EQ(shown().size(), 5);

    // No password reached a log line.
    EXPECT_GT(log.count("parsedItem"), 0);
    EXPECT_EQ(log.count("addNewAccount"), 2);
    for (const QString &secret : {QString("secret-1"), password})
        EXPECT_EQ(log.count(secret), 0) << secret.toStdString();
    EXPECT_EQ(output().find("secret-1"), std::string::npos);
}

// A refused login check is told in one of two ways, and not in both: some codes go out through the
// error signal, for the page to handle, the others as a message of the window.
TEST_F(CloudAccounts, LoginCheckRoutesEachCode) {
    struct Case {
        int code;
        bool signal; // else a message
    };
    for (const Case c : {Case{1002, true}, Case{5002, true}, Case{5007, true}, Case{204, false},
                         Case{2000, false}, Case{123, false}}) {
        // Makes the fake answer the login with this error code whatever the credentials are, so
        // each code can be tried with a valid account.
        control({{"replies", {{"/security/login", {{"body", json{{"error_code", c.code}}.dump()}}}}}});
        errors->clear();
        ui.calls.clear();
        EXPECT_FALSE(outcome(&CloudAccountsManager::checkAccountLogin, email, password)) << c.code;
        if (c.signal) {
            EXPECT_EQ(errorCodes(), std::vector<int>{c.code});
            EXPECT_TRUE(ui.calls.isEmpty()) << c.code;
        } else {
            EXPECT_TRUE(errorCodes().empty()) << c.code;
            EXPECT_EQ(ui.calls, QStringList{text(c.code)});
        }
    }
    EXPECT_EQ(manager.accountsModel().rowCount(), 0);
    // The last case, 123, is a code without a text of its own, and so shows the general connection
    // error.
    EXPECT_EQ(ui.calls.last(), "message:" + qtTrId("connection.errors.connection_error"));
}

// Opening a saved account treats codes differently from the login check: 204 is just a message
// there, but here it drops the account and asks for a new login. 202 tells the pages that the
// account is not activated and keeps it. Trouble on the cloud's side must not cost the user a
// saved account.
TEST_F(CloudAccounts, OnlyCredentialRefusalsDropASavedAccount) {
    manager.accountsModel().addNewAccount(email, password, false);
    struct Case {
        int code;
        const char *call; // what the pages hear; empty: nothing
        bool dropped;
    };
    for (const Case c :
         {Case{8, "", false}, Case{2000, "", false}, Case{209, "", false}, Case{4002, "", false},
          Case{777, "", false}, Case{202, "notActivated:user@example.com", false},
          Case{1002, "relogin:user@example.com", true}, Case{204, "relogin:user@example.com", true},
          Case{205, "relogin:user@example.com", true}, Case{5002, "relogin:user@example.com", true}}) {
        control({{"replies", {{"/security/login", {{"body", json{{"error_code", c.code}}.dump()}}}}}});
        ui.calls.clear();
        // A case that dropped the account leaves the list empty, so it is put back before the next
        // one; otherwise row 0 would not exist.
        if (manager.accountsModel().rowCount() == 0)
            manager.accountsModel().addNewAccount(email, password, false);
        EXPECT_FALSE(outcome(&CloudAccountsManager::initCloudDeviceTree, 0)) << c.code;
        EXPECT_EQ(manager.accountsModel().rowCount(), c.dropped ? 0 : 1) << c.code;
        // *c.call looks at the first character, so an empty string counts as "no call expected".
        EXPECT_EQ(ui.calls, *c.call ? QStringList{c.call} : QStringList()) << c.code;
        // A cloud that is down or busy: the tree page says why, the window said nothing.
        EXPECT_EQ(manager.treeError(), *c.call ? QString() : CloudErrors::getString(c.code)) << c.code;
        EXPECT_FALSE(manager.treeLoading());
    }
    EXPECT_FALSE(outcome(&CloudAccountsManager::initCloudDeviceTree, 5));
    EXPECT_FALSE(outcome(&CloudAccountsManager::initCloudDeviceTree, -1));
}

TEST_F(CloudAccounts, AChangedPasswordStillOpensTheAccountAfterARestart) {
    videotest::LogCapture log;
    ASSERT_TRUE(outcome(&CloudAccountsManager::checkAccountLogin, email, password));
    ASSERT_TRUE(outcome(&CloudAccountsManager::initCloudDeviceTree, 0));

    // A wrong current password: the cloud's 205 reaches the pages as a message.
    ui.calls.clear();
    EXPECT_FALSE(outcome(&CloudAccountsManager::updateUserPassword, "wrong", "next-1"));
    EXPECT_EQ(ui.calls, QStringList{text(205)});
    // The client's generic failure with a password that is not the login's: 205 to the pages.
    control({{"replies", {{"/rest/User/updateUserPassword", {{"body", "{}"}}}}}});
    ui.calls.clear();
    EXPECT_FALSE(outcome(&CloudAccountsManager::updateUserPassword, "wrong", "next-1"));
    EXPECT_EQ(errorCodes(), std::vector<int>{205});
    EXPECT_FALSE(outcome(&CloudAccountsManager::updateUserPassword, password,
                         "next-1")); // the same failure, matching password
    EXPECT_EQ(ui.calls, QStringList{text(8)});
    // Takes the canned answer away, so the next change is handled by the fake's own logic.
    control(json::object());

    ui.calls.clear();
    ASSERT_TRUE(outcome(&CloudAccountsManager::updateUserPassword, password, "next-1"));
    EXPECT_EQ(ui.calls,
              QStringList{"message:" + qtTrId("devices.settings.user_management.notifications.success")});
    EXPECT_EQ(formValue(last("/security/login"), "password"), "next-1"); // logged in again
    // Without this update the saved account would keep a password that the cloud no longer
    // accepts, and the next opening would drop it.
    EXPECT_EQ(manager.accountsModel().account(0)->password, "next-1");

    // Saved into config.dat and read back by a new run, whose start-up opens the
    // chosen account: with the new password.
    QJsonArray saved;
    manager.save(saved);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.at(0).toObject().value("password").toString(), "next-1");
    EXPECT_EQ(saved.at(0).toObject().value("email").toString(), email);
    const QString file = QString::fromStdString(cache / "config.dat");
    {
        AccountsHost host(config, manager);
        config.setHost(&host);
        ASSERT_TRUE(config.saveToFile(file));
        // The host dies at the end of this block, so the config must let go of it first.
        config.setHost(nullptr);
    }
    {
        QFile raw(file);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        EXPECT_FALSE(raw.readAll().contains("next-1")); // protected at rest
    }
    // Stands for the next run: a separate config, tree and manager that share just the file and
    // the fake cloud with the first.
    Config other;
    DeviceTree::Manager otherTree{&other};
    RecordingUi otherUi;
    CloudAccountsManager restarted{other, otherTree, otherUi};
    AccountsHost otherHost(other, restarted);
    other.setHost(&otherHost);
    // Counted so that the start-up can be shown to log in exactly once.
    const size_t before = count("/security/login");
    // The start-up's opening answers later: waited for.
    ASSERT_TRUE(answered(restarted, [&] { return other.loadFromFile(file); }));
    other.setHost(nullptr);
    EXPECT_EQ(count("/security/login"), before + 1);
    EXPECT_EQ(formValue(last("/security/login"), "password"), "next-1");
    EXPECT_EQ(restarted.accountsModel().rowCount(), 1);
    EXPECT_EQ(otherTree.currentRootType(), DeviceTree::ItemType::CloudRoot);
    EXPECT_EQ(otherTree.cloudRoot().childCount(), 5);
    // A start-up that succeeds opens the account without any message or path update to the UI.
    EXPECT_TRUE(otherUi.calls.isEmpty());

    // A recovery sets another password; the saved account follows it as well.
    ASSERT_TRUE(outcome(&CloudAccountsManager::reactivateAccount, " USER@example.com"));
    EXPECT_EQ(formValue(last("/security/recoveryRequest"), "email"), email);
    // An unknown address gives 5002 as a message here, whereas the login check sends the same code
    // through the error signal.
    EXPECT_FALSE(outcome(&CloudAccountsManager::reactivateAccount, "ghost@example.com"));
    EXPECT_EQ(ui.calls.last(), text(5002));
    EXPECT_FALSE(outcome(&CloudAccountsManager::recoveryConfirmation, email, "next-2", "BAD"));
    // The right key ends in code 0, and the saved password becomes "next-2". The opening that
    // follows proves that the cloud and the list agree on it.
    ASSERT_TRUE(outcome(&CloudAccountsManager::recoveryConfirmation, email, "next-2", "RECOVER-1"));
    EXPECT_EQ(errorCodes().back(), 0);
    EXPECT_EQ(manager.accountsModel().account(0)->password, "next-2");
    ASSERT_TRUE(outcome(&CloudAccountsManager::initCloudDeviceTree, 0));
    EXPECT_EQ(output().find("next-1"), std::string::npos);
    EXPECT_EQ(output().find("next-2"), std::string::npos);
    EXPECT_EQ(log.count("next-1") + log.count("next-2"), 0);
}

// A slow cloud holds no caller: the login check and the opening return at once, the
// login check's wait overlay covers the window until its answer, the opening leaves the
// window free (the tree is loading, the account's row says it opens), and the answers
// land in order.
TEST_F(CloudAccounts, ASlowCloudAnswersLaterWithoutHoldingTheCaller) {
    WaitUi waitUi;
    CloudAccountsManager slow{config, tree, waitUi};
    // requestDone carries the method's name and whether it succeeded, so the test can tell which
    // request has ended.
    QSignalSpy done(&slow, &CloudAccountsManager::requestDone);
    control({{"delays", {{"/security/login", 1500}}}});
    QElapsedTimer took;
    took.start();
    // Called directly, because outcome() would wait for the answer. True means here that the
    // request was started; the account is not in the list yet.
    ASSERT_TRUE(slow.checkAccountLogin(email, password));
    EXPECT_LT(took.elapsed(), scaledMs(200));
    EXPECT_EQ(slow.accountsModel().rowCount(), 0) << "not before the cloud's answer";
    EXPECT_EQ(waitUi.calls, QStringList{"wait"});
    ASSERT_TRUE(done.wait(int(scaledMs(10000))));
    // The fake's delay of 1500 ms is not scaled, so this bound is not either. It shows that the
    // answer really was held back.
    EXPECT_GE(took.elapsed(), 1500);
    EXPECT_EQ(done.last(), (QList<QVariant>{"checkAccountLogin", true}));
    ASSERT_EQ(slow.accountsModel().rowCount(), 1);

    took.restart();
    ASSERT_TRUE(slow.initCloudDeviceTree(0));
    EXPECT_LT(took.elapsed(), scaledMs(200));
    // The old branch is emptied when the opening starts, not when its answer comes.
    EXPECT_EQ(tree.cloudRoot().childCount(), 0);
    EXPECT_TRUE(slow.treeLoading());
    EXPECT_EQ(slow.openingAccount(), email);
    ASSERT_TRUE(done.wait(int(scaledMs(10000))));
    EXPECT_EQ(done.last(), (QList<QVariant>{"initCloudDeviceTree", true}));
    EXPECT_EQ(tree.cloudRoot().childCount(), 5);
    EXPECT_FALSE(slow.treeLoading());
    EXPECT_EQ(slow.openingAccount(), QString());
    EXPECT_EQ(waitUi.calls, (QStringList{"wait", "waitClosed"})) << "the opening covered the window";

    // A second opening while the first is out: the first one's answer is dropped, the
    // second account is the chosen one; the tree loads until the second one's answer.
    control({{"accounts", {{"other@example.com", "pw-2"}}}, {"delays", {{"/security/login", 500}}}});
    slow.accountsModel().addNewAccount("other@example.com", "pw-2", false);
    QSignalSpy picker(&config, &Config::devicePickerChanged);
    waitUi.calls.clear();
    done.clear();
    ASSERT_TRUE(slow.initCloudDeviceTree(0));
    ASSERT_TRUE(slow.initCloudDeviceTree(1));
    // The latest opening wins at once, before either answer is in.
    EXPECT_EQ(slow.openingAccount(), "other@example.com");
    // Waits in short steps for both answers, at most 100 of them. wait() returns after each
    // signal, so the moment with exactly one answer in can be seen and the loading state checked
    // there.
    for (int i = 0; i < 100 && done.size() < 2; ++i) {
        if (done.size() == 1) {
            EXPECT_TRUE(slow.treeLoading()) << "the second opening is still out";
        }
        done.wait(int(scaledMs(200)));
    }
    ASSERT_EQ(done.size(), 2);
    // The overtaken opening still ends with requestDone, as a failure, so whoever waits for it is
    // released.
    EXPECT_EQ(done.at(0), (QList<QVariant>{"initCloudDeviceTree", false}));
    EXPECT_EQ(done.at(1), (QList<QVariant>{"initCloudDeviceTree", true}));
    ASSERT_EQ(picker.count(), 1);
    // The picker goes straight to row 1; a change reported for the dropped opening would make the
    // count 2.
    EXPECT_EQ(picker.at(0).at(0).toInt(), 1);
    EXPECT_EQ(waitUi.calls, QStringList());
    EXPECT_FALSE(slow.treeLoading());
    // One login check, the opening of row 0 and the two competing openings make four. The first of
    // the two was not cancelled on its way; its answer was ignored.
    EXPECT_EQ(count("/security/login"), 4u) << "both openings went to the cloud, in order";
    EXPECT_EQ(formValue(last("/security/login"), "email"), "other@example.com");
}

// The tree page's own requests leave the window free: the level left goes at once, the
// tree is loading (no wait over the window) until the group's list is in, and a cloud
// that gives no list within the time-out leaves the group empty with its refusal told.
TEST_F(CloudAccounts, AGroupLoadsInTheTreePageAndACloudThatGivesNoListIsTold) {
    WaitUi waitUi;
    CloudAccountsManager page{config, tree, waitUi};
    page.accountsModel().addNewAccount(email, password, false);
    ASSERT_TRUE(answered(page, &CloudAccountsManager::initCloudDeviceTree, 0));
    waitUi.calls.clear();
    QSignalSpy loading(&page, &CloudAccountsManager::treeLoadingChanged);

    control({{"delays", {{"/rest/DeviceList/getDeviceList", 1000}}}});
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(answered(page, [&] {
        page.initCloudFolder(shownIndex(QString::fromUtf8("\xc3\x85rhus")));
        // These checks have to stand inside the lambda, between the call and its answer: once
        // answered() returns, the list is in and the loading state is over.
        EXPECT_LT(took.elapsed(), scaledMs(200));
        EXPECT_TRUE(page.treeLoading());
        EXPECT_EQ(tree.cloudRoot().childCount(), 0) << "the level left is still there to click";
        return true;
    }));
    EXPECT_FALSE(page.treeLoading());
    EXPECT_TRUE(page.treeError().isEmpty());
    EXPECT_EQ(shown(), (QStringList{"Harbour", "Quay cam"}));
    // At least one change when loading starts and one when it ends.
    EXPECT_GE(loading.count(), 2);

    // The list asked and never given: the client's time-out ends the wait.
    control({{"replies", {{"/rest/DeviceList/getDeviceList", {{"mode", "stall"}, {"seconds", 20}}}}}});
    took.restart();
    ASSERT_TRUE(answered(page, [&] {
        const bool asked = page.navigateToPath("HOME");
        EXPECT_TRUE(page.treeLoading());
        return asked;
    }));
    EXPECT_GE(took.elapsed(), 1000);
    EXPECT_FALSE(page.treeLoading());
    EXPECT_FALSE(page.treeError().isEmpty());
    EXPECT_EQ(tree.cloudRoot().childCount(), 0);
    EXPECT_FALSE(waitUi.calls.contains("wait")) << "the window's wait covered the tree page's requests";

    // The next list that comes clears the refusal.
    control(json::object());
    ASSERT_TRUE(answered(page, &CloudAccountsManager::navigateToPath, "HOME"));
    EXPECT_TRUE(page.treeError().isEmpty());
    EXPECT_EQ(tree.cloudRoot().childCount(), 5);
}

TEST_F(CloudAccounts, ConfigurationArray) {
    // One empty object: nothing loaded at all.
    EXPECT_FALSE(manager.load(QJsonArray{QJsonObject{{"email", "a@b.c"}, {"password", "p"}}, QJsonObject{}}));
    EXPECT_EQ(manager.accountsModel().rowCount(), 0);
    EXPECT_FALSE(manager.load(QJsonArray{}));
    QJsonArray none;
    manager.save(none);
    EXPECT_TRUE(none.isEmpty());

    QSignalSpy reset(&manager.accountsModel(), &QAbstractItemModel::modelReset);
    ASSERT_TRUE(manager.load(QJsonArray{QJsonObject{{"email", " A@B.c"}, {"password", "p"}},
                                        QJsonObject{{"email", "d@e.f"}, {"password", "q"}}}));
    // Two accounts come in under one reset, so a view rebuilds once.
    EXPECT_EQ(reset.count(), 1);
    QJsonArray out;
    manager.save(out);
    EXPECT_EQ(out, (QJsonArray{QJsonObject{{"email", "a@b.c"}, {"password", "p"}},
                               QJsonObject{{"email", "d@e.f"}, {"password", "q"}}}));
}

TEST_F(CloudAccounts, RegistrationLanguageAndPromoCode) {
    config.setLanguage("de");
    ASSERT_TRUE(outcome(&CloudAccountsManager::addNewUser, "x@example.com", "pw-x", "PROMO7"));
    EXPECT_EQ(formValue(last("/security/registrationRequest"), "language_code"), "de");
    // A promo code that is given goes out as it is; the branding's value is used when the argument
    // is empty.
    EXPECT_EQ(formValue(last("/security/registrationRequest"), "promo_code"), "PROMO7");
    // An e-mail the cloud has already: the pages get 5000.
    EXPECT_FALSE(outcome(&CloudAccountsManager::addNewUser, email, "pw", "P"));
    EXPECT_EQ(errorCodes(), std::vector<int>{5000});
    // Code 0 has an empty text, so showing the text of a success code leaves an error line blank.
    EXPECT_EQ(CloudErrors::getString(0), QString());
    EXPECT_EQ(CloudErrors::getString(123), qtTrId("connection.errors.connection_error"));
}

// The accounts page, offscreen, bound to the manager: rows by role name, the
// highlight read back through CloudRoles.HighlightedRole, errors as their text.
TEST_F(CloudAccounts, AccountsPageListsChecksAndOpensAccounts) {
    // The resources and the QML types must be registered before the component is created, since
    // the page is loaded from a qrc address.
    Languages::ensureResources();
    CloudErrors::registerQmlTypes();
    // Gives the tree manager a way to open an account by its row without knowing the accounts
    // manager. The lambda holds this, so it is valid as long as the fixture is.
    tree.setInitCloudTree([this](uint index) { return manager.initCloudDeviceTree(int(index)); });
    manager.accountsModel().addNewAccount("saved@example.com", "s", false);
    QQmlEngine engine;
    manager.registerTypes(engine.rootContext());
    // The context properties are set before create(), because the page's bindings are evaluated
    // then and would find undefined names.
    engine.rootContext()->setContextProperty("cloudManager", &manager);
    engine.rootContext()->setContextProperty("deviceTreeManager", &tree);
    QQmlComponent component(&engine, QUrl("qrc:/qml/Cloud/CloudAccountsPage.qml"));
    std::unique_ptr<QObject> page(component.create());
    ASSERT_TRUE(page) << component.errorString().toStdString();
    auto *item = qobject_cast<QQuickItem *>(page.get());
    ASSERT_NE(item, nullptr);
    // The backend has to be chosen before the first window is created. The software one draws
    // without a GPU, as an offscreen run needs.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QQuickWindow window;
    window.resize(400, 600);
    // This sets the visual parent only. The page still belongs to the unique_ptr, and the window,
    // declared later, is destroyed before it.
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(400, 600));
    window.show();
    auto find = [&](const QString &name) { return page->findChild<QObject *>(name); };
    auto click = [&](const QString &name) {
        QObject *button = find(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        // Raises the button's clicked signal directly, without a mouse event. This does not depend
        // on the layout, but it also does not show that the button can be reached or is enabled.
        ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
    };
    // A click whose request goes to the cloud: its answer waited for.
    auto clickAnswered = [&](const QString &name) {
        // The spy is made before the click so that an early answer is not missed. isEmpty() is
        // asked first because wait() waits for a further signal and would run into its time-out if
        // the answer were already in.
        QSignalSpy done(&manager, &CloudAccountsManager::requestDone);
        click(name);
        EXPECT_TRUE(!done.isEmpty() || done.wait(int(scaledMs(20000)))) << name.toStdString();
    };
    // Lists the addresses of the visible rows, with "*" after a highlighted one. "accountRow:" has
    // 11 characters, hence mid(11). Hidden delegates are skipped, and the result is sorted because
    // the child items need not be in row order.
    auto rows = [&] {
        QStringList out;
        auto *list = qobject_cast<QQuickItem *>(find("accountList"));
        auto *content = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
        if (!content)
            return out;
        for (QQuickItem *o : content->childItems())
            if (o->objectName().startsWith("accountRow:") && o->isVisible())
                out << o->objectName().mid(11) + (o->property("highlighted").toBool() ? "*" : "");
        out.sort();
        return out;
    };
    // Asks the page's own QML function, which returns its value as a QVariant; -1 means that no
    // row is highlighted.
    auto highlighted = [&] {
        QVariant row;
        QMetaObject::invokeMethod(page.get(), "highlightedRow", Q_RETURN_ARG(QVariant, row));
        return row.toInt();
    };
    // Lets the list lay out its delegates.
    auto settle = [] {
        // Delegates are created and laid out while events are processed, so a change in the model
        // does not show in the page at once. Twenty short rounds give it time for that.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
    };

    settle();
    EXPECT_EQ(rows(), QStringList{"saved@example.com"});
    EXPECT_EQ(highlighted(), -1);

    // A wrong password: the cloud's code reaches the page as its text.
    find("accountEmail")->setProperty("text", " USER@example.com");
    find("accountPassword")->setProperty("text", "wrong");
    clickAnswered("accountLoginButton");
    EXPECT_EQ(find("accountError")->property("text").toString(), CloudErrors::getString(1002));
    // The right one: the account is listed and highlighted.
    find("accountPassword")->setProperty("text", password);
    clickAnswered("accountLoginButton");
    settle();
    EXPECT_EQ(find("accountError")->property("text").toString(), QString());
    EXPECT_EQ(rows(), (QStringList{"saved@example.com", "user@example.com*"}));
    EXPECT_EQ(highlighted(), 1);
    EXPECT_TRUE(manager.accountsModel()
                    .data(manager.accountsModel().index(1), CloudAccountsModel::HighlightedRole)
                    .toBool());
    // The password field is emptied once the login has succeeded.
    EXPECT_EQ(find("accountPassword")->property("text").toString(), QString());

    // Open it: the cloud branch of the tree.
    clickAnswered("accountOpenButton");
    EXPECT_EQ(tree.currentRootType(), DeviceTree::ItemType::CloudRoot);
    EXPECT_EQ(shown().size(), 5);

    // Register and confirm a new user from the page.
    find("accountEmail")->setProperty("text", "page.user@example.com");
    find("accountPassword")->setProperty("text", "page-pw");
    clickAnswered("accountRegisterButton");
    find("activationCode")->setProperty("text", "WRONG");
    clickAnswered("activationButton");
    EXPECT_EQ(find("accountError")->property("text").toString(), CloudErrors::getString(5006));
    find("activationCode")
        ->setProperty("text", QString::fromStdString("KEY-" + Utils::readBrandingValue("promoCode")));
    clickAnswered("activationButton");
    settle();
    // The confirmed user is added to the list, but the highlight stays on the account that had it.
    EXPECT_EQ(rows(), (QStringList{"page.user@example.com", "saved@example.com", "user@example.com*"}));

    // Removed once the question is answered.
    click("accountRemoveButton");
    settle();
    EXPECT_EQ(rows(), (QStringList{"page.user@example.com", "saved@example.com", "user@example.com*"}));
    click("choice:Delete");
    settle();
    EXPECT_EQ(rows(), (QStringList{"page.user@example.com", "saved@example.com"}));
}

} // namespace
