#pragma once
// The client's front for the user's cloud accounts: registration, confirmation,
// recovery, the login check that saves an account, the password change, and the
// cloud branch of the device tree (open an account, open and leave camera groups).
// It is the configuration's CloudAccountsHooks for the "cloudAccounts" array.
//
// Called on the GUI thread. The cloud round trips run on the global thread pool, one at
// a time in the order asked, under the window's wait overlay; each answer is applied
// back on the GUI thread, where the model and the tree change, and ends with requestDone.
// The tree's own requests leave the window free: the opening of an account (also at the
// start) and a camera group or the path bar empty the tree at once, which is loading
// (treeLoading) until the list comes in; the account being opened is openingAccount.
// What it asks of the main window goes through CloudAccountsUi, so it is built without
// one in tests.
#include "Cloud/CloudAccountsModel.h"
#include "Config/ConfigHooks.h"
#include "DeviceTree/DeviceTree_CloudItems.h"
#include "vsdk/api/vsdk_cloud_types.h"

#include <QFutureSynchronizer>
#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QVector>

#include <deque>
#include <functional>
#include <map>
#include <string>

class Config;
class QQmlContext;
namespace DeviceTree {
class Manager;
}

// The main window's side: messages and the account pages' signals.
class CloudAccountsUi {
public:
    virtual ~CloudAccountsUi() = default;
    virtual void showMessage(const QString &text) = 0;
    virtual void userActivated(const QString &email) = 0;
    virtual void userNotActivated(const QString &email) = 0;
    virtual void relogin(const QString &email) = 0;
    virtual void updatePathCtl(const QString &path) = 0;
    // Over the window while a cloud request is out; one closeWait when the last ends.
    virtual void showWait() {}
    virtual void closeWait() {}
};

// Application language code -> the cloud's; codes not listed go unchanged.
const std::map<QString, QString> &cloudLanguageCodes();

class CloudAccountsManager : public QObject, public CloudAccountsHooks {
    Q_OBJECT
    Q_PROPERTY(bool treeLoading READ treeLoading NOTIFY treeLoadingChanged)
    // Why the group shown last has no list: the cloud's refusal, empty when it answered.
    Q_PROPERTY(QString treeError READ treeError NOTIFY treeLoadingChanged)
    // The e-mail of the account whose opening is out, empty when none is.
    Q_PROPERTY(QString openingAccount READ openingAccount NOTIFY treeLoadingChanged)
public:
    CloudAccountsManager(Config &config, DeviceTree::Manager &tree, CloudAccountsUi &ui,
                         QObject *parent = nullptr);
    ~CloudAccountsManager() override;

    // The methods that ask the cloud return whether the request was started; what it came
    // to arrives as requestDone (and error or a message, as each flow reports).
    Q_INVOKABLE bool initCloudDeviceTree(int cloudAccountIndex) override;
    Q_INVOKABLE void initCloudFolder(QModelIndex index);
    Q_INVOKABLE bool addNewUser(QString email, QString password, QString promo);
    Q_INVOKABLE bool registrationConfirmation(QString email, QString activationCode);
    Q_INVOKABLE bool recoveryConfirmation(QString email, QString password, QString activationCode);
    Q_INVOKABLE bool reactivateAccount(QString email);
    Q_INVOKABLE bool checkAccountLogin(QString email, QString password);
    Q_INVOKABLE bool navigateToPath(QString sPath);
    Q_INVOKABLE bool updateUserPassword(QString sPass, QString sNewPass);

    bool load(const QJsonArray &array) override;
    void save(QJsonArray &array) override;

    // Once per engine, from the application's QML set-up; context may be null.
    void registerTypes(QQmlContext *context);
    // The caller owns the container.
    DeviceTree::Item *parseVSDkCloudUserDevice(const VSDK_CLOUD_userDeviceList &list);

    CloudAccountsModel &accountsModel() { return accounts; }
    // Writes the configuration file; called when an account is added or takes a new
    // password, so the change outlives a crash or a killed client.
    void setSaveConfig(std::function<void()> save) { saveConfig = std::move(save); }
    // The folder path's text, names joined by " / ".
    QString pathText() const;
    bool treeLoading() const { return treeRequestsOut > 0; }
    QString treeError() const { return treeRefusal; }
    QString openingAccount() const { return opening; }
    // Blocks until the request on the pool has ended (the end of a run); the requests not
    // sent and the answers not applied yet are dropped, so none lands in the next run.
    void waitForRequests();

signals:
    void error(VSDK_CLOUD_error err);
    void folderOpened(int folderIndex);
    // The answer of a request a method started has been applied: the method's name and
    // whether the request went through.
    void requestDone(QString request, bool success);
    void treeLoadingChanged();

private:
    struct PathEntry {
        std::string name;
        qint64 id = 0;
    };
    void showErrorMessage(int code);
    VSDK_CLOUD_secureLoginRequest loginRequestOf(const QString &email, const QString &password) const;
    // Fetches the list of a group (empty text: the top level) and puts it into the tree.
    void showGroup(const QString &request, const std::string &groupId);
    // Runs work() on the pool and apply(its result) on the GUI thread, under the window's
    // wait, or with the tree loading for a request of the tree page.
    template <class Work, class Apply> void ask(Work work, Apply apply, bool treePage = false);
    void setTreeRefusal(const QString &text);
    void finish(const QString &request, bool success);
    void startNext();
    void loadIntoTree(const VSDK_CLOUD_userDeviceList &list);
    // The saved account of an e-mail takes a new password.
    void updateSavedPassword(const QString &email, const QString &password);
    void storeAccounts();

    Config &config;
    DeviceTree::Manager &tree;
    CloudAccountsUi &ui;

    CloudAccountsModel accounts;
    DeviceTree::CloudRoot cloudRoot;
    VSDK_CLOUD_tokenInfo tokenRecord;
    VSDK_CLOUD_secureLoginRequest loginRequest;
    VSDK_CLOUD_userDeviceList deviceList;
    std::string loginPassword;
    std::string registrationPassword;
    QVector<PathEntry> folderPath;
    std::function<void()> saveConfig;
    QFutureSynchronizer<void> jobs;
    // Requests not yet sent; one is on the pool at a time.
    std::deque<std::function<void()>> queued;
    bool requestRunning = false;
    int requestsOut = 0;     // under the window's wait
    int treeRequestsOut = 0; // the tree page's own
    QString treeRefusal;
    QString opening;
    quint64 epoch = 0;
    // The tree shows the latest request: a folder's list is dropped when any later tree
    // request was started, an opening's answer only when a later opening was.
    quint64 treeGeneration = 0;
    quint64 openingGeneration = 0;
};
