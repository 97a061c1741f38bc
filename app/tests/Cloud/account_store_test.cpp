// The client's cloud accounts reach config.dat when they change, not only at the next
// save of something else: the account pages' calls on the application's own manager,
// the file read back by a new configuration.
#include "Cloud/CloudAccountsManager.h"
#include "Config/Config.h"
#include "Config/PassThroughHooks.h"
#include "DeviceTree/DeviceTree_Manager.h"
#include "MainController/MainController.h"
#include "Utils/Utils.h"
#include "cloud_accounts_support.h"
#include "cloud_vsdk_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

using nlohmann::json;

namespace {

const char *const email = "user@example.com";
// fromUtf8 turns the two bytes \xc3\xb6 into one character. The text "%41" would come back as "A"
// if a decoding too many ran on the way to the file.
const QString password = QString::fromUtf8("p&ss=w+rd%41 \xc3\xb6"); // the fake's account

class NoUi : public CloudAccountsUi {
public:
    void showMessage(const QString &) override {}
    void userActivated(const QString &) override {}
    void userNotActivated(const QString &) override {}
    void relogin(const QString &) override {}
    void updatePathCtl(const QString &) override {}
};

// Leads a Config's account hooks to the given manager, so that loading a file fills that manager's
// model. It keeps a reference, so the manager must outlive the host.
class AccountsHost : public PassThroughConfigHost {
public:
    AccountsHost(Config &config, CloudAccountsManager &accounts)
        : PassThroughConfigHost(config), accounts(accounts) {}
    CloudAccountsHooks &cloudAccounts() override { return accounts; }

private:
    CloudAccountsManager &accounts;
};

// The application's data folder in a folder of the test's own.
class CloudAccountStore : public CloudVsdkTest {
protected:
    void SetUp() override {
        CloudVsdkTest::SetUp();
        // A fatal failure in the base SetUp ends just that function, so it has to be checked here
        // before going on.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(home.isValid());
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. TearDown uses this difference to choose between unsetting and restoring.
        oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        QCoreApplication::setOrganizationName("Velmoran");
        app = MainController::instance();
        // Must hold before anything is deleted: the steps below clear the accounts and remove
        // config.dat in whatever folder this names.
        ASSERT_TRUE(app->applicationDataDir().startsWith(home.path()));
        app->createApplicationDataDir();
        app->cloudAccountsManager().accountsModel().deleteAllAccounts();
        file = app->applicationDataDir() + "/config.dat";
        QFile::remove(file);
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that stopped early, when app is still null.
        if (app)
            app->cloudAccountsManager().accountsModel().deleteAllAccounts();
        if (oldData.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", oldData);
        CloudVsdkTest::TearDown();
    }
    // The accounts a new run reads from the file: "e-mail=password" each.
    QStringList savedAccounts() {
        // The program writes its saves on a thread of its own.
        app->waitForConfigSaves();
        // The marker holds no "=", so a save that never happened can't be mistaken for an account,
        // nor for a file without accounts, which gives an empty list.
        if (!QFile::exists(file))
            return {QStringLiteral("<no file>")};
        Config other;
        DeviceTree::Manager otherTree{&other};
        NoUi otherUi;
        CloudAccountsManager restarted{other, otherTree, otherUi};
        AccountsHost host(other, restarted);
        // The host must be set before loading, because the accounts are handed over through its
        // cloudAccounts().
        other.setHost(&host);
        other.loadFromFile(file);
        // host is declared after other and so destroyed first; without this, other would be left
        // pointing at a dead object.
        other.setHost(nullptr);
        QStringList out;
        for (int row = 0; row < restarted.accountsModel().rowCount(); ++row)
            out << restarted.accountsModel().account(row)->email + "=" +
                       restarted.accountsModel().account(row)->password;
        return out;
    }

    QTemporaryDir home;
    QByteArray oldData;
    MainController *app = nullptr;
    QString file;
};

TEST_F(CloudAccountStore, AnAddedOrChangedAccountIsInTheFileAtOnce) {
    struct Case {
        const char *name;
        std::function<bool(CloudAccountsManager &)> act;
        QStringList expected;
    };
    // The fake confirms a registration with "KEY-" and the promo code it was sent, as "P+1" goes
    // with "KEY-P+1" in the account tests. Here that code is the branding value.
    const std::string key = "KEY-" + Utils::readBrandingValue("promoCode");
    const Case cases[] = {
        {"login check adds the account",
         [](CloudAccountsManager &m) {
             return answered(m, &CloudAccountsManager::checkAccountLogin, email, password);
         },
         {QString(email) + "=" + password}},
        {"confirmed registration adds the account",
         [key](CloudAccountsManager &m) {
             // The password is passed to the first call alone, yet is expected in the file after
             // the second, so the manager has to keep it until the confirmation.
             return answered(m, &CloudAccountsManager::addNewUser, "new.user@example.com", "secret-1", "") &&
                    answered(m, &CloudAccountsManager::registrationConfirmation, "new.user@example.com",
                             QString::fromStdString(key));
         },
         {"new.user@example.com=secret-1"}},
        {"changed password replaces the saved one",
         [](CloudAccountsManager &m) {
             // The order matters: the password can be changed after a login. A single expected
             // entry also shows that the old one was replaced, not joined by a second.
             return answered(m, &CloudAccountsManager::checkAccountLogin, email, password) &&
                    answered(m, &CloudAccountsManager::initCloudDeviceTree, 0) &&
                    answered(m, &CloudAccountsManager::updateUserPassword, password, "next-1");
         },
         {QString(email) + "=next-1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control(json::object());
        app->cloudAccountsManager().accountsModel().deleteAllAccounts();
        QFile::remove(file);
        ASSERT_TRUE(c.act(app->cloudAccountsManager()));
        EXPECT_EQ(savedAccounts().join(", ").toStdString(), c.expected.join(", ").toStdString());
    }
}

} // namespace
