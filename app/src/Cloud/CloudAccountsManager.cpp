/*
 * Connects the saved cloud accounts and the cloud branch of the device tree with the blocking
 * cloud API. Each page action copies its input into a request and gives it to ask, which runs the
 * call on a pool thread and applies the answer back on the manager's thread, one request after
 * another. Outcomes reach the pages through finish, error and the ui object. The opened account
 * lives in loginRequest, tokenRecord and deviceList, which are set together after a successful
 * opening. Generation counters and an epoch keep late answers from changing a newer state.
 */
#include "Cloud/CloudAccountsManager.h"

#include "Config/Config.h"
#include "DeviceTree/DeviceTree_Manager.h"
#include "Languages/CloudErrors.h"
#include "Utils/CloudSettings.h"
#include "Utils/Utils.h"
#include "vsdk/api/VSDK_cloud.h"

#include <QDebug>
#include <QJsonObject>
#include <QQmlContext>
#include <QThreadPool>
#include <QtConcurrentRun>
#include <QtQml>

#include <memory>

namespace {

// The cloud API takes std::string, and toStdString gives UTF-8.
std::string bytes(const QString &text) {
    return text.toStdString();
}

// Refusals of the account's own credentials: only these make a saved account useless.
bool isCredentialRefusal(int code) {
    return code == API_LOGIN_INVALID_PASSWORD || code == OLDAPI_USER_204_NOT_EXIST ||
           code == OLDAPI_USER_205_PASSWORD_INCORECT || code == CUSTOMER_5002_USER_DOES_NOT_EXIST;
}

} // namespace

const std::map<QString, QString> &cloudLanguageCodes() {
    // Maps the program's language codes to those sent to the cloud: "cz" goes out as "cs". A code
    // without an entry, such as "de", is sent as it is.
    static const std::map<QString, QString> codes{
        {QStringLiteral("cz"), QStringLiteral("cs")},
        {QStringLiteral("se"), QStringLiteral("sv")},
        {QStringLiteral("he"), QStringLiteral("iw")},
        {QStringLiteral("ady"), QStringLiteral("ci")},
    };
    return codes;
}

CloudAccountsManager::CloudAccountsManager(Config &config, DeviceTree::Manager &tree, CloudAccountsUi &ui,
                                           QObject *parent)
    : QObject(parent), config(config), tree(tree), ui(ui) {
    // Registered under the alias as well, because Qt looks up the argument types of queued signals
    // by the name they are declared with.
    qRegisterMetaType<int>("VSDK_CLOUD_error");
}

CloudAccountsManager::~CloudAccountsManager() {
    // The jobs capture this object; their answers die with it.
    jobs.waitForFinished();
    cloudRoot.clear();
}

void CloudAccountsManager::registerTypes(QQmlContext *context) {
    qRegisterMetaType<CloudAccountsModel::CloudRoles>("CloudAccountsModel::CloudRoles");
    // QML can use the enum values of the class but cannot create an instance of it. Without a
    // context just the types are registered.
    qmlRegisterUncreatableType<CloudAccountsModel>(
        "CloudAccounts", 1, 0, "CloudRoles",
        QStringLiteral("Cannot create an instance of CloudAccounts.CloudRoles"));
    if (context)
        context->setContextProperty(QStringLiteral("cloudAccountsModel"), &accounts);
}

void CloudAccountsManager::showErrorMessage(int code) {
    ui.showMessage(CloudErrors::getString(code));
}

VSDK_CLOUD_secureLoginRequest CloudAccountsManager::loginRequestOf(const QString &email,
                                                                   const QString &password) const {
    VSDK_CLOUD_secureLoginRequest request;
    request.clientKey = bytes(Utils::cloudApplicationKey());
    // Stored in normalised form, so later comparisons with loginRequest.email must use a
    // normalised address too.
    request.email = bytes(CloudAccountsModel::normalizedEmail(email));
    request.password = bytes(password);
    request.apiVersion = "2.0.0";
    request.flag = 0;
    return request;
}

void CloudAccountsManager::updateSavedPassword(const QString &email, const QString &password) {
    const int row = accounts.getIndexByEMail(email);
    // An e-mail that is not among the saved accounts changes nothing and writes nothing.
    if (row >= 0) {
        accounts.editAccount(row, email, password);
        storeAccounts();
    }
}

void CloudAccountsManager::storeAccounts() {
    if (saveConfig)
        saveConfig();
}

// --- requests on the pool ---------------------------------------------------------

// One request at a time, in the order of the calls: the cloud sees them as it did when
// each call waited for its answer, and the answers are applied in that order.
template <class Work, class Apply> void CloudAccountsManager::ask(Work work, Apply apply, bool treePage) {
    // Two counters, one for tree pages and one for the rest, count requests from the call until
    // the answer, including the time in the queue. The signal or the wait display is triggered by
    // the step from 0 to 1, so a second request made meanwhile stays silent.
    if (treePage) {
        if (treeRequestsOut++ == 0)
            emit treeLoadingChanged();
    } else if (requestsOut++ == 0) {
        ui.showWait();
    }
    // Remembered so that waitForRequests can invalidate this request by raising epoch, even when
    // its answer is already in the event queue.
    const quint64 run = epoch;
    queued.push_back([this, work, apply, run, treePage]() mutable {
        jobs.addFuture(
            QtConcurrent::run(QThreadPool::globalInstance(), [this, work, apply, run, treePage]() mutable {
                // Runs on a pool thread, so work must use its own captured copies and leave the
                // manager's members alone; apply runs on the manager's thread and may change them.
                auto answer = work();
                // Queued on the manager itself: dropped should it be gone.
                QMetaObject::invokeMethod(
                    this,
                    [this, apply, answer, run, treePage]() mutable {
                        // waitForRequests has already reset the counters and the running flag;
                        // counting down again would take them below zero.
                        if (run != epoch)
                            return;
                        // Released before apply, so a request made from within apply can start the
                        // next queued one at once. The startNext below then finds one running and
                        // returns.
                        requestRunning = false;
                        const bool treeDone = treePage && --treeRequestsOut == 0;
                        if (!treePage && --requestsOut == 0)
                            ui.closeWait();
                        apply(answer);
                        // Sent after apply, so listeners that read the state on this signal see
                        // what the answer left behind.
                        if (treeDone)
                            emit treeLoadingChanged();
                        startNext();
                    },
                    Qt::QueuedConnection);
            }));
    });
    startNext();
}

void CloudAccountsManager::setTreeRefusal(const QString &text) {
    // The text shares its change signal with the loading state, so an unchanged text must not
    // raise it again.
    if (treeRefusal == text)
        return;
    treeRefusal = text;
    emit treeLoadingChanged();
}

void CloudAccountsManager::startNext() {
    if (requestRunning || queued.empty())
        return;
    // Taken off the queue and marked as running before it is called, so that no second start can
    // pick the same entry.
    std::function<void()> next = std::move(queued.front());
    queued.pop_front();
    requestRunning = true;
    next();
}

void CloudAccountsManager::waitForRequests() {
    // Blocks until the call in progress returns. Requests still queued are then dropped unsent,
    // and raising epoch makes answers already posted ineffective, so no requestDone follows for
    // any of them.
    jobs.waitForFinished();
    jobs.clearFutures();
    queued.clear();
    requestRunning = false;
    ++epoch;
    if (requestsOut > 0)
        ui.closeWait();
    requestsOut = 0;
    opening.clear();
    if (treeRequestsOut > 0) {
        treeRequestsOut = 0;
        emit treeLoadingChanged();
    }
}

void CloudAccountsManager::finish(const QString &request, bool success) {
    emit requestDone(request, success);
}

// --- account pages ------------------------------------------------------------------

bool CloudAccountsManager::addNewUser(QString email, QString password, QString promo) {
    VSDK_CLOUD_new_user_info info;
    info.clientKey = bytes(Utils::cloudApplicationKey());
    info.email = bytes(CloudAccountsModel::normalizedEmail(email));
    info.password = bytes(password);
    info.apiVersion = "2.0.0";
    info.promoCode = promo.isEmpty() ? Utils::readBrandingValue("promoCode") : bytes(promo);
    const QString language = config.getLanguage();
    const auto mapped = cloudLanguageCodes().find(language);
    info.languageCode = bytes(mapped == cloudLanguageCodes().end() ? language : mapped->second);
    // The API takes a pointer it may write through, hence the mutable lambda with its own copy of
    // info. The same pattern is used by the other requests.
    ask([info]() mutable { return VSDK_CLOUD_registrationRequest(&info); },
        [this, secret = info.password](VSDK_CLOUD_error code) {
            if (code != SUCCESS) {
                emit error(code);
                finish(QStringLiteral("addNewUser"), false);
                return;
            }
            // Kept for registrationConfirmation, which receives just the e-mail and the activation
            // code but has to save the account with its password.
            registrationPassword = secret;
            finish(QStringLiteral("addNewUser"), true);
        });
    // True means that the request was accepted; the outcome follows later through requestDone. The
    // other account requests answer in the same way.
    return true;
}

bool CloudAccountsManager::registrationConfirmation(QString email, QString activationCode) {
    VSDK_CLOUD_confirmationInfo info;
    info.email = bytes(CloudAccountsModel::normalizedEmail(email));
    info.securityKey = bytes(activationCode);
    ask([info]() mutable { return VSDK_CLOUD_registrationConfirmation(&info); },
        [this, email](VSDK_CLOUD_error code) {
            // Emitted for SUCCESS as well, so a listener has to look at the value.
            emit error(code);
            if (code != SUCCESS) {
                finish(QStringLiteral("registrationConfirmation"), false);
                return;
            }
            accounts.addNewAccount(email, QString::fromStdString(registrationPassword), false);
            storeAccounts();
            ui.userActivated(email);
            finish(QStringLiteral("registrationConfirmation"), true);
        });
    return true;
}

bool CloudAccountsManager::reactivateAccount(QString email) {
    VSDK_CLOUD_accountInfo info;
    info.email = bytes(CloudAccountsModel::normalizedEmail(email));
    info.flag = 1;
    ask([info]() mutable { return VSDK_CLOUD_recoveryAcc(&info); },
        [this](VSDK_CLOUD_error code) {
            if (code != SUCCESS)
                showErrorMessage(code);
            finish(QStringLiteral("reactivateAccount"), code == SUCCESS);
        });
    return true;
}

bool CloudAccountsManager::recoveryConfirmation(QString email, QString password, QString activationCode) {
    VSDK_CLOUD_recoveryInfo info;
    info.email = bytes(CloudAccountsModel::normalizedEmail(email));
    info.password = bytes(password);
    info.securityKey = bytes(activationCode);
    ask([info]() mutable { return VSDK_CLOUD_recoveryConfirmation(&info); },
        [this, email, password, normalized = info.email, secret = info.password](VSDK_CLOUD_error code) {
            emit error(code);
            if (code != SUCCESS) {
                finish(QStringLiteral("recoveryConfirmation"), false);
                return;
            }
            // Only the opened account's own request: another account's would fail its next login.
            if (loginRequest.email == normalized)
                loginRequest.password = secret;
            // Else the saved account fails its next opening and is dropped.
            updateSavedPassword(email, password);
            finish(QStringLiteral("recoveryConfirmation"), true);
        });
    return true;
}

bool CloudAccountsManager::checkAccountLogin(QString email, QString password) {
    // An account already saved is refused without asking the cloud, and then no requestDone
    // follows; the false return value is the answer.
    if (accounts.containsEMail(email)) {
        showErrorMessage(CUSTOMER_5000_USER_ALREADY_EXISTS);
        return false;
    }
    const VSDK_CLOUD_secureLoginRequest request = loginRequestOf(email, password);
    ask(
        [request] {
            // The token is thrown away: this login just tests the credentials and must not replace
            // the record of the account that is open.
            VSDK_CLOUD_tokenInfo reply;
            return VSDK_CLOUD_secureLogin(&request, &reply);
        },
        [this, email, password, secret = request.password](VSDK_CLOUD_error code) {
            if (code == SUCCESS) {
                // Another check of the same e-mail may have answered first.
                if (accounts.containsEMail(email)) {
                    showErrorMessage(CUSTOMER_5000_USER_ALREADY_EXISTS);
                    finish(QStringLiteral("checkAccountLogin"), false);
                    return;
                }
                loginPassword = secret;
                accounts.addNewAccount(email, password, true);
                storeAccounts();
                finish(QStringLiteral("checkAccountLogin"), true);
                return;
            }
            // These three codes go to the page through the error signal; the others are shown as a
            // message.
            if (code == API_LOGIN_INVALID_PASSWORD || code == CUSTOMER_5002_USER_DOES_NOT_EXIST ||
                code == CUSTOMER_5007_USER_NOT_ACTIVATED)
                emit error(code);
            else
                showErrorMessage(code);
            finish(QStringLiteral("checkAccountLogin"), false);
        });
    return true;
}

namespace {

// Carries the outcome and the token from the pool thread in one value, since ask passes a single
// answer to apply.
struct PasswordAnswer {
    VSDK_CLOUD_error code = SUCCESS;
    VSDK_CLOUD_tokenInfo token;
};

} // namespace

bool CloudAccountsManager::updateUserPassword(QString sPass, QString sNewPass) {
    VSDK_CLOUD_passwordInfo info;
    info.oldPassword = bytes(sPass);
    info.newPassword = bytes(sNewPass);
    // Copied here, on the manager's thread, so that the job does not read loginRequest while an
    // opening replaces it. Its e-mail also tells later which account the change was meant for.
    VSDK_CLOUD_secureLoginRequest relogin = loginRequest;
    relogin.password = info.newPassword;
    ask(
        [info, relogin, token = tokenRecord]() mutable {
            PasswordAnswer answer;
            answer.code = VSDK_CLOUD_updateUserPassword(&info);
            answer.token = token;
            // A fresh login with the new password; its result does not change the outcome.
            if (answer.code == SUCCESS)
                (void)VSDK_CLOUD_secureLogin(&relogin, &answer.token);
            return answer;
        },
        [this, info, relogin, sNewPass](const PasswordAnswer &answer) {
            if (answer.code == SUCCESS) {
                ui.showMessage(qtTrId("devices.settings.user_management.notifications.success"));
                loginPassword = info.newPassword;
                // The opened account's record, unless another account was opened meanwhile.
                if (loginRequest.email == relogin.email) {
                    // Password and token change together, so the next folder request and the next
                    // password change work with the same login.
                    loginRequest.password = info.newPassword;
                    tokenRecord = answer.token;
                }
                // Else the saved account fails its next opening and is dropped.
                updateSavedPassword(QString::fromStdString(relogin.email), sNewPass);
                finish(QStringLiteral("updateUserPassword"), true);
                return;
            }
            // The cloud's general error is taken for a wrong old password when the typed one
            // differs from the remembered login password; otherwise the code is shown as it came.
            if (answer.code == OLDAPI_UNKNOWN_ERROR && info.oldPassword != loginPassword)
                emit error(OLDAPI_USER_205_PASSWORD_INCORECT);
            else
                showErrorMessage(answer.code);
            finish(QStringLiteral("updateUserPassword"), false);
        });
    return true;
}

// --- the cloud branch of the tree ---------------------------------------------------

namespace {

struct OpeningAnswer {
    VSDK_CLOUD_error code = SUCCESS;
    VSDK_CLOUD_tokenInfo token;
    VSDK_CLOUD_userDeviceList list;
};

} // namespace

bool CloudAccountsManager::initCloudDeviceTree(int cloudAccountIndex) {
    // An index outside the list is refused before the present tree is touched.
    if (cloudAccountIndex < 0 || cloudAccountIndex >= accounts.rowCount())
        return false;
    cloudRoot.clear();
    deviceList = VSDK_CLOUD_userDeviceList();

    // A copy, because the saved accounts may change or be removed before the cloud answers.
    const CloudAccount account = *accounts.account(cloudAccountIndex);
    const VSDK_CLOUD_secureLoginRequest request = loginRequestOf(account.email, account.password);
    // The first counter makes folder lists still on their way obsolete, the second an earlier
    // opening. If account A is opened as number 1 and then B as number 2, A's answer finds 1 != 2
    // and is dropped. showGroup raises just the first counter, so a folder request does not cancel
    // an opening.
    ++treeGeneration;
    const quint64 generation = ++openingGeneration;
    // The cloud may take its whole time-out to answer: the tree says it is loading and the
    // window goes on answering meanwhile.
    opening = account.email;
    setTreeRefusal(QString());
    ask(
        [request] {
            OpeningAnswer answer;
            answer.code = VSDK_CLOUD_secureLogin(&request, &answer.token);
            // Its result is not read: a failed request leaves the list empty.
            if (answer.code == SUCCESS)
                (void)VSDK_CLOUD_getDeviceList(&answer.list, &answer.token);
            return answer;
        },
        [this, request, generation, email = account.email](const OpeningAnswer &answer) {
            // The row of the account now: the list may have changed while the cloud answered.
            const int row = accounts.getIndexByEMail(email);
            // The newer opening owns the loading state now, so opening must not be cleared here.
            if (generation != openingGeneration) {
                finish(QStringLiteral("initCloudDeviceTree"), false);
                return;
            }
            opening.clear();
            // The account was removed during the wait, so its login and list are not taken over.
            if (row < 0) {
                emit treeLoadingChanged();
                finish(QStringLiteral("initCloudDeviceTree"), false);
                return;
            }
            if (answer.code != SUCCESS) {
                qDebug() << "VSDK_CLOUD_secureLogin() error:" << answer.code;
                // The account is kept, since activating it makes the same credentials usable.
                if (answer.code == OLDAPI_USER_202_NOT_ACTIVATED) {
                    ui.userNotActivated(email);
                } else if (isCredentialRefusal(answer.code)) {
                    // Only a refusal of the credentials drops the account; a cloud that is
                    // down or busy must not cost the user a saved account.
                    accounts.deleteAccount(row);
                    ui.relogin(email);
                } else {
                    // A cloud that is down or did not answer: the tree page says why.
                    setTreeRefusal(CloudErrors::getString(answer.code));
                }
                emit treeLoadingChanged();
                finish(QStringLiteral("initCloudDeviceTree"), false);
                return;
            }
            // Set in one go and after all checks, so a refused or outdated opening leaves the
            // previous login as it was.
            tokenRecord = answer.token;
            loginRequest = request;
            deviceList = answer.list;
            setTreeRefusal(QString());
            loadIntoTree(deviceList);
            // The row found now, not the index of the call: an account asked for at row 2 is at
            // row 1 once the one at row 0 has been deleted.
            config.storeDevicePicker(row);
            emit config.devicePickerChanged(row);
            emit treeLoadingChanged();
            finish(QStringLiteral("initCloudDeviceTree"), true);
        },
        true);
    // ask signals just the first tree request; when another is already out, this is what announces
    // the new value of opening.
    emit treeLoadingChanged();
    return true;
}

DeviceTree::Item *CloudAccountsManager::parseVSDkCloudUserDevice(const VSDK_CLOUD_userDeviceList &list) {
    // The caller owns the container and what hangs below it; loadIntoTree puts it into a
    // unique_ptr. Folders come first, then devices, then view presets.
    auto *container = new DeviceTree::Item();
    for (const auto &group : list.cameraGroups) {
        auto *folder = new DeviceTree::CloudFolder();
        folder->setName(QString::fromStdString(group.name));
        folder->setId(group.id);
        qDebug() << "folder" << group.id << QString::fromStdString(group.name);
        container->appendChild(folder);
    }
    qDebug() << "list.userDevices.size() " << list.userDevices.size();
    for (const auto &device : list.userDevices)
        container->appendChild(new DeviceTree::CloudDevice(device));
    qDebug() << "list.viewPresets.size() " << list.viewPresets.size();
    for (const auto &preset : list.viewPresets)
        container->appendChild(new DeviceTree::CloudView(preset));
    return container;
}

void CloudAccountsManager::loadIntoTree(const VSDK_CLOUD_userDeviceList &list) {
    std::unique_ptr<DeviceTree::Item> parsed(parseVSDkCloudUserDevice(list));
    qDebug() << "parsedItem " << parsed->childCount();
    // The copy is added below cloudRoot, so the entries of the previous level have to go first or
    // both would show.
    if (cloudRoot.hasChildren())
        cloudRoot.clear();
    tree.copyTree(&cloudRoot, parsed.get());
    parsed->clear();
    qDebug() << "_cloudDeviceTree.childCount " << cloudRoot.childCount();
    tree.load(cloudRoot);
}

namespace {

struct GroupAnswer {
    VSDK_CLOUD_error code = SUCCESS;
    VSDK_CLOUD_userDeviceList list;
};

} // namespace

void CloudAccountsManager::showGroup(const QString &request, const std::string &groupId) {
    // Works on a copy, so tokenRecord keeps the groupId the login gave it. An empty groupId thus
    // asks for the level the login itself refers to, which is how HOME gets back to the top.
    VSDK_CLOUD_tokenInfo record = tokenRecord;
    if (!groupId.empty())
        record.groupId = groupId;
    const quint64 generation = ++treeGeneration;
    // The level left goes at once: nothing of it is there to be opened while the group's
    // list is on its way.
    setTreeRefusal(QString());
    loadIntoTree(VSDK_CLOUD_userDeviceList());
    ask(
        [record]() mutable {
            GroupAnswer answer;
            answer.code = VSDK_CLOUD_getDeviceList(&answer.list, &record);
            return answer;
        },
        [this, request, generation](const GroupAnswer &answer) {
            // A newer folder request or an opening has taken over the tree. After quick clicks on
            // two folders, the list of the first is dropped here.
            if (generation != treeGeneration) {
                finish(request, false);
                return;
            }
            // The list the cloud gave, empty when it refused; the page says why.
            loadIntoTree(answer.list);
            setTreeRefusal(answer.code == SUCCESS ? QString() : CloudErrors::getString(answer.code));
            finish(request, true);
        },
        true);
}

QString CloudAccountsManager::pathText() const {
    QStringList names;
    for (const auto &entry : folderPath)
        names << QString::fromStdString(entry.name);
    return names.join(QStringLiteral(" / "));
}

void CloudAccountsManager::initCloudFolder(QModelIndex index) {
    // The view's index belongs to another model than the items and has to be translated before
    // itemFromIndex can use it.
    const QModelIndex source = tree.sourceIndex(index);
    DeviceTree::Item *item = tree.cloudModel().itemFromIndex(source);
    if (!item || item->type() != DeviceTree::ItemType::CloudFolder)
        return;
    const auto *folder = static_cast<const DeviceTree::CloudFolder *>(item);
    const qint64 id = folder->id();
    // The path grows as soon as the folder is clicked, in step with the emptied tree, and does not
    // wait for the list.
    folderPath.append({bytes(folder->name()), id});
    ui.updatePathCtl(pathText());
    showGroup(QStringLiteral("initCloudFolder"), std::to_string(id));
}

bool CloudAccountsManager::navigateToPath(QString sPath) {
    QString text = sPath.trimmed();
    const int separator = text.indexOf(QStringLiteral(" /"));
    // A segment sends its name, one blank and " / ".
    if (separator >= 0)
        text = text.left(qMax(0, separator - 1));
    qint64 groupId = 0;
    if (text == QLatin1String("HOME")) {
        folderPath.clear();
    } else if (folderPath.isEmpty()) {
        return false;
    } else if (text == QLatin1String("BACK")) {
        // With the path A (id 5), B (id 9) the parent's id 5 is read first and B removed
        // afterwards; in the other order the index would miss. A single entry has no parent and
        // gives 0, the top level.
        groupId = folderPath.size() >= 2 ? folderPath.at(folderPath.size() - 2).id : 0;
        folderPath.removeLast();
    } else {
        const std::string name = bytes(text);
        int found = -1;
        // Searched from the outermost folder, so of two folders with the same name on the path the
        // outer one is taken.
        for (int i = 0; i < folderPath.size(); ++i) {
            if (folderPath.at(i).name == name) {
                found = i;
                break;
            }
        }
        if (found < 0)
            return false;
        groupId = folderPath.at(found).id;
        // Drops what lies below the chosen folder: choosing A in A / B / C finds 0 and leaves one
        // entry.
        folderPath.resize(found + 1);
    }
    ui.updatePathCtl(pathText());
    showGroup(QStringLiteral("navigateToPath"), groupId != 0 ? std::to_string(groupId) : std::string());
    return true;
}

// --- configuration ------------------------------------------------------------------

bool CloudAccountsManager::load(const QJsonArray &array) {
    // Collected apart from the model, so one invalid item frees what was read and leaves the
    // present accounts untouched.
    QList<CloudAccount *> loaded;
    for (const auto &value : array) {
        const QJsonObject object = value.toObject();
        // A value that is not a JSON object also converts to an empty one and is caught by this
        // test.
        if (object.isEmpty()) {
            qWarning() << "Invalid item." << object;
            qDeleteAll(loaded);
            return false;
        }
        loaded.append(new CloudAccount(object.value(QStringLiteral("email")).toString(),
                                       object.value(QStringLiteral("password")).toString()));
    }
    // An empty array is reported as not loaded and does not clear the accounts.
    if (loaded.isEmpty())
        return false;
    accounts.setAccounts(loaded);
    return true;
}

void CloudAccountsManager::save(QJsonArray &array) {
    for (int row = 0; row < accounts.rowCount(); ++row) {
        const CloudAccount *account = accounts.account(row);
        // The keys must stay those that load reads. The entries are appended, so what the caller's
        // array already holds is kept.
        QJsonObject object;
        object.insert(QStringLiteral("email"), account->email);
        object.insert(QStringLiteral("password"), account->password);
        array.append(object);
    }
}
