/*
 * Opens, shows and closes the settings of one connected device. A connection stores the login id,
 * and two pool jobs then read the device facts and the menu capabilities. Their answers return to
 * the GUI thread as queued calls, where a generation or request number decides whether they still
 * apply. The facts fill the cloud page and the QR text, the capabilities decide the menu entries,
 * and either answer may land first. Web access and password changes follow the same pool-and-queue
 * pattern, image parameters go through the page jobs, and reboot and reset run on threads of their
 * own.
 */
#include "SettingsController/SettingsController.h"

#include "Settings/QrCodeItem.h"
#include "SettingsController/RebootThread.h"
#include "Utils/Dialog.h"
#include "Utils/Utils.h"
#include "Utils/WebAddress.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/api/VSDK_cloud.h"

#include <QDebug>
#include <QQmlContext>
#include <QUrl>
#include <QtConcurrent>
#include <QtQml>

#include <algorithm>
#include <bitset>

namespace {

// Root types of the device tree. With any other value there is no current node, so no address is
// used, the QR text gets no login part and the remote-control entry is withheld.
constexpr int kRootLocal = 1;
constexpr int kRootCloud = 8;

// Builds one menu leaf. With translated set, the name is looked up here, in the language active
// while the menu is built; otherwise the id itself is stored as the name.
std::shared_ptr<SettingsMenuItem> entry(const char *id, bool translated, int page) {
    auto item = std::make_shared<SettingsItem>();
    item->setName(translated ? qtTrId(id) : QString::fromLatin1(id));
    item->setSettingsPageId(page);
    return item;
}

std::shared_ptr<SettingsMenuItem> section(const char *id, bool translated) {
    auto s = std::make_shared<SettingsSection>();
    s->setName(translated ? qtTrId(id) : QString::fromLatin1(id));
    return s;
}

} // namespace

// The reboot and reset signals are wired to this object's own slots, so emitting one is how the
// work is started, from a page or from a finished reset alike.
SettingsController::SettingsController(UiChannel &ui, QObject *parent) : QObject(parent), m_ui(ui) {
    connect(this, &SettingsController::rebootDevice, this, &SettingsController::onReboot);
    connect(this, &SettingsController::resetDevice, this, &SettingsController::onReset);
    connect(&m_pageJobs, &PageJobs::stateChanged, this, &SettingsController::settingsBusyChanged);
    connect(&m_pageJobs, &PageJobs::readDone, this, &SettingsController::settingsRead);
    connect(&m_pageJobs, &PageJobs::writeDone, this, &SettingsController::settingsWritten);
    // The login id is read when the user manager calls this, not now, so it follows later
    // connections without being set again.
    m_userManager.setCurrentLogin([this] { return m_loginId; });
}

// Pool jobs capture this, so they must end before any member is destroyed. Answers they have
// already queued are discarded by Qt together with the object.
SettingsController::~SettingsController() {
    forgetUpgrade();
    // Before the page managers go: no answer of theirs is applied after this.
    m_pageJobs.stop();
    m_jobs.waitForFinished();
    // A device still restarting does not keep the client from ending.
    for (const QPointer<FencedThread> &t : m_threads)
        if (t)
            t->requestInterruption();
    // A second loop, so that every thread has been asked to stop before the first wait begins.
    // Waiting inside the first loop would add up the delays of threads that could have ended side
    // by side.
    for (const QPointer<FencedThread> &t : m_threads)
        if (t)
            t->joined(10000);
}

// Threads delete themselves, which turns their QPointer null. The dead entries are swept out here,
// so the list does not grow with each reboot or reset.
void SettingsController::track(FencedThread *thread) {
    m_threads.erase(std::remove_if(m_threads.begin(), m_threads.end(),
                                   [](const QPointer<FencedThread> &p) { return p.isNull(); }),
                    m_threads.end());
    m_threads.append(thread);
}

void SettingsController::registerQmlTypes(QQmlContext *context) {
    registerPersonContext(context);
    m_settingsManager.registerQmlTypes(context);
    m_userManager.registerContextProperties(context);
    registerSystemPages(context);
    qmlRegisterType<QrCodeItem>("VSDKDeviceSettings", 1, 0, "QrCodeView");
    registerRecordPages(context);
    registerIpChannelPages(context);
}

// --- device facts -----------------------------------------------------------------

// What the pool reads of a device at its connection.
struct SettingsController::DeviceFacts {
    // Starts as the MAC already known on the GUI thread and is replaced when the device answers,
    // so a failed read keeps the earlier text.
    QString mac;
    // Taken from the result code of the cloud probe alone; a failed MAC read or device info call
    // does not set it.
    bool probeFailed = true;
    VSDK_GeneralDeviceInfo general;
    std::string versionText;
    // The IP-channel capability the remote-control entry needs.
    bool ipChannels = false;
};

// The node must be handed over with setDevice or setCloudDevice first, because the address is read
// from that copy. The id and the new generation are set before the job starts, since the job
// captures both.
void SettingsController::initDeviceSettings(VSDK_LoginId loginId) {
    m_loginId = loginId;
    ++m_generation;
    // What the page asked of the previous device is not shown for this one.
    m_pageJobs.leavePage();
    // Keeps applyDeviceFacts from rebuilding a menu that belongs to the previous device;
    // applySettingsMenu sets it again.
    m_menuBuilt = false;
    m_formatSupported = false;
    onInitDeviceSettings();
}

// Gathers the inputs on the GUI thread and hands copies to one pool job. The job must not read
// members such as m_loginId itself, because a new connection or a disconnection may change them
// while it waits for a peer.
void SettingsController::onInitDeviceSettings() {
    const int root = rootType();
    const bool known = root == kRootLocal || root == kRootCloud;
    const QString address = root == kRootLocal ? m_device.address() : m_cloudDevice.connectionString();
    // A MAC text as the address needs no device.
    const bool addressIsMac = known && Utils::validateMac(address);
    // Stored at once, so the MAC is there for the pages and for hardwareId before the pool has
    // answered.
    if (addressIsMac)
        m_cloudInfo.macAddress = Utils::normalizeMac(address);
    // With an unknown root neither branch applies: the device is not asked and the MAC text stays
    // as it was.
    const bool askMac = known && !addressIsMac;
    const VSDK_LoginId id = m_loginId;
    const QString knownMac = m_cloudInfo.macAddress;
    const quint64 generation = m_generation;
    m_factsPending = true;
    // The MAC read, the cloud probe and the device info each wait for a peer: the pool
    // reads them and the GUI thread takes the answer, if it is still for this device.
    m_jobs.addFuture(QtConcurrent::run([this, id, askMac, knownMac, generation] {
        DeviceFacts facts;
        facts.mac = knownMac;
        if (askMac) {
            std::string mac;
            VSDK_Result result;
            if (VSDK_getAddressMAC(id, &mac, &result))
                facts.mac = Utils::normalizeMac(QString::fromStdString(mac));
            else
                qDebug() << "VSDK_getAddressMAC() error:" << result.code << result.subcode;
        }
        // The probe addresses the device by its MAC rather than by the login id, so it has to
        // follow the MAC read above.
        VSDK_LoginInfo probeLogin;
        probeLogin.connectStr = facts.mac.toStdString();
        probeLogin.extraConnection = 1;
        VSDK_Result result;
        VSDK_getGeneralDeviceInfo(&probeLogin, &facts.general, &result);
        facts.probeFailed = result.code != 0;
        DeviceInfo info;
        VSDK_Result infoResult;
        VSDK_getDeviceInfo(id, &info, &infoResult);
        facts.versionText = info.versionText;
        // Asked here too: the layer's lock can be held by another thread's device call,
        // and the GUI thread must not wait for it when the answer lands.
        facts.ipChannels = VSDK_getSupported(id, 18);
        // Queued onto this object's thread, as the members are written there. The facts travel by
        // value because the job's local copy is gone by the time the call runs.
        QMetaObject::invokeMethod(
            this, [this, generation, facts] { applyDeviceFacts(generation, facts); }, Qt::QueuedConnection);
    }));
}

// An answer of an earlier generation returns before touching anything, including m_factsPending,
// which by then belongs to the newer connection or was cleared by the disconnection.
void SettingsController::applyDeviceFacts(quint64 generation, const DeviceFacts &facts) {
    if (generation != m_generation)
        return;
    m_factsPending = false;
    m_cloudInfo.macAddress = facts.mac;
    m_probeDeviceError = facts.probeFailed;
    const VSDK_GeneralDeviceInfo &general = facts.general;
    // Below protocol 2 the firmware text is left empty. From 2 on it is assembled from five parts,
    // for example U.7.B.x.C.y.S.z.D.1234 for udid 7 and the date text 12-34.
    if (general.cloudProtocol < 2) {
        m_cloudInfo.firmware.clear();
    } else {
        // The four strings go in through one arg call, which replaces their places in a single
        // pass. Chained calls could mistake a percent sign and digit inside a device's text for a
        // place still to fill.
        m_cloudInfo.firmware =
            QStringLiteral("U.%1.B.%2.C.%3.S.%4.D.%5")
                .arg(general.udid)
                .arg(QString::fromStdString(general.firmwareBoard),
                     QString::fromStdString(general.cloudModuleName),
                     QString::fromStdString(general.firmwareStamp),
                     QString::fromStdString(general.firmwareDate).remove(QLatin1Char('-')));
    }
    // The version text from the device itself wins; the model found by the probe is used when that
    // text is empty.
    m_cloudInfo.deviceModel =
        QString::fromStdString(facts.versionText.empty() ? general.deviceModel : facts.versionText);
    // Kept as decimal text for the page; remoteControlOffered parses it back into a number.
    m_cloudInfo.protocolVersion = QString::number(static_cast<uint32_t>(general.cloudProtocol));
    m_cloudInfo.driverSeries = QString::fromStdString(general.cloudModuleName);
    m_cloudInfo.isLatestFirmware = general.cloudModuleIsLatest;
    // Has to follow the MAC assignment above, because the QR text ends with the MAC.
    initQRCode();
    emit cloudInfoChanged();
    // The remote-control entry waits for the probe's protocol version.
    if (m_menuBuilt && remoteControlOffered(facts.ipChannels) != m_menuHasRemote)
        buildSettingsMenu();
}

// Ends the current device. Raising both counters makes the answers still on their way stale, and
// since stale answers return early without clearing the pending flags, the flags are cleared here.
void SettingsController::clearCloudInfo() {
    m_cloudInfo.macAddress.clear();
    m_cloudInfo.firmware.clear();
    m_cloudInfo.protocolVersion.clear();
    m_cloudInfo.driverSeries.clear();
    m_cloudInfo.isLatestFirmware = false;
    m_loginId = 0;
    m_qrCode.clear();
    ++m_generation;
    m_formatSupported = false;
    m_factsPending = false;
    m_menuBuilt = false;
    ++m_menuRequest;
    m_menuPending = false;
    m_pageJobs.leavePage();
    emit deviceCleared();
}

// Builds the text as prefix, login, password and MAC without colons. A local device of kind 1 with
// 16 channels, login u, password p and MAC 00:11:22:AA:BB:CC gives 2;1;16;u;p;001122AABBCC. Call
// it again whenever the node's password or the MAC changes.
void SettingsController::initQRCode() {
    const int root = rootType();
    QString prefix, login, password;
    if (root == kRootLocal || root == kRootCloud) {
        const bool local = root == kRootLocal;
        const int kind = local ? int(m_device.deviceType()) : int(m_cloudDevice.deviceType());
        const int channels = local ? m_device.channelCount() : m_cloudDevice.channelCount();
        // Kind 2 has a fixed prefix and its channel count is ignored; other kinds carry the count
        // as the third field.
        prefix = kind == 2 ? QStringLiteral("1;1;1;") : QStringLiteral("2;1;%1;").arg(channels);
        login = local ? m_device.login() : m_cloudDevice.login();
        password = local ? m_device.password() : m_cloudDevice.password();
    }
    // The colons are removed from a temporary copy, because remove edits in place and the page
    // shows the MAC with its separators.
    m_qrCode = prefix + login + QLatin1Char(';') + password + QLatin1Char(';') +
               QString(m_cloudInfo.macAddress).remove(QLatin1Char(':'));
    // The text carries the device password: only the fact is logged.
    qDebug() << "QR code text built";
}

bool SettingsController::isSupportFormatting() const {
    return m_formatSupported;
}

// --- menu -------------------------------------------------------------------------

// The capabilities and rights the menu is built from.
struct SettingsController::MenuAnswers {
    // Indexed directly by capability number, so a number of 32 or more needs a wider set. Bits
    // that were not asked stay false.
    std::bitset<32> supported;
    std::bitset<2> access;
};

// Starts a build and returns at once; the menu appears with deviceChanged. A second call before
// the answer makes the first one stale, so overlapping builds end in one menu.
void SettingsController::buildSettingsMenu() {
    const VSDK_LoginId id = m_loginId;
    const quint64 request = ++m_menuRequest;
    m_menuPending = true;
    // Each answer takes the device layer's lock, which another thread's device call (a
    // login, the grid's plays) holds for a round trip: the pool asks, the GUI thread builds.
    m_jobs.addFuture(QtConcurrent::run([this, id, request] {
        MenuAnswers answers;
        // Must list every capability that applySettingsMenu tests through S. A number tested there
        // but absent here reads as unsupported, and its entry silently stays away.
        for (int n : {1, 3, 4, 5, 6, 7, 12, 13, 14, 17, 18, 19, 20, 21, 23, 24, 25})
            answers.supported[size_t(n)] = VSDK_getSupported(id, n);
        for (int n : {0, 1})
            answers.access[size_t(n)] = VSDK_checkUserAccess(id, n);
        QMetaObject::invokeMethod(
            this, [this, request, answers] { applySettingsMenu(request, answers); }, Qt::QueuedConnection);
    }));
}

// Turns the answers into the menu tree. The tree is built completely before it is handed to the
// settings manager, and the node's kind and udid are read now, from the current copies.
void SettingsController::applySettingsMenu(quint64 request, const MenuAnswers &answers) {
    if (request != m_menuRequest)
        return;
    m_menuPending = false;
    auto S = [&answers](int n) { return answers.supported[size_t(n)]; };
    auto A = [&answers](int n) { return answers.access[size_t(n)]; };
    const int root = rootType();
    const bool known = root == kRootLocal || root == kRootCloud;
    // An unknown root falls to the local node here, which does no harm to the operating mode entry
    // because that one also requires a known root.
    const int kind = root == kRootCloud ? int(m_cloudDevice.deviceType()) : int(m_device.deviceType());
    const bool liveView = m_hooks.showLiveView ? m_hooks.showLiveView() : true;

    auto menu = std::make_shared<SettingsRoot>();

    auto general = section("devices.settings.general_settings", false);
    menu->addChild(general);
    auto cloudInfo = entry("devices.settings.cloud_information", false, PageId::CloudInformation);
    general->addChild(cloudInfo);
    if (S(17))
        general->addChild(entry("devices.settings.timezone.time_settings", false, PageId::TIME_SETTINGS));
    if (known && S(20) && kind == 1)
        general->addChild(entry("devices.settings.operating_mode", false, PageId::OperatingMode));
    // Remembered so that applyDeviceFacts can tell whether the probe's protocol version changes
    // this entry and rebuild only then.
    m_menuHasRemote = remoteControlOffered(S(18));
    if (m_menuHasRemote)
        general->addChild(entry("devices.settings.remote_control", true, PageId::DigitalChannelConnection));
    // The highlighted entry is the video page if live view is on and the cloud page otherwise.
    // Without capability 1 neither is highlighted.
    if (S(1)) {
        auto play = entry("devices.settings.general_settings.play_video", false, PageId::Video);
        general->addChild(play);
        (liveView ? play : cloudInfo)->setHighlighted(true);
    }
    general->setExpanded(true);

    // Storage depends on access right 0 rather than on a capability, and the recording page is
    // nested in it: capability 19 without that right shows nothing.
    if (A(0)) {
        auto storage = section("devices.settings.storage", true);
        menu->addChild(storage);
        storage->addChild(
            entry("devices.settings.storage.storage_management", true, PageId::StorageManagement));
        if (S(19))
            storage->addChild(entry("devices.settings.recording", true, PageId::RecordSettings));
    }

    // The three answers are taken first so that the section is added only if at least one of its
    // entries follows.
    const bool password = S(6), database = S(14), users = S(7);
    if (password || database || users) {
        auto s = section("devices.settings.users", false);
        menu->addChild(s);
        if (password)
            s->addChild(entry("common.buttons.change_password", false, PageId::ChangePassword));
        if (database)
            s->addChild(entry("devices.settings.std.database", false, PageId::USER_DATABASE));
        if (users)
            s->addChild(entry("devices.settings.user_management", false, PageId::UserManagement));
    }

    // Needs both right 1 and capability 3. Wi-Fi hangs below this check, so capability 5 alone
    // adds no entry.
    if (A(1) && S(3)) {
        auto s = section("devices.settings.networking.network_settings", true);
        menu->addChild(s);
        s->addChild(entry("devices.settings.networking.network_settings", true, PageId::NetworkSettings));
        if (S(5))
            s->addChild(entry("devices.settings.networking.wifi_settings", true, PageId::WIFI_SETTINGS));
    }

    // Capability 18 is enough for the digital channels entry, whereas the remote-control entry
    // above also depends on protocol and udid.
    const bool names = S(23), digital = S(18), params = S(24);
    if (names || digital || params) {
        auto s = section("devices.settings.video_settings", true);
        menu->addChild(s);
        if (names)
            s->addChild(entry("devices.settings.video_settings.camera_names", true, PageId::VideoOverlay));
        if (digital)
            s->addChild(
                entry("devices.settings.video_settings.digital_channels", true, PageId::DIGITAL_CHANNEL));
        if (params)
            s->addChild(entry("devices.settings.video_parameters", true, PageId::VideoParam));
    }

    if (S(21)) {
        auto s = section("devices.settings.alarms", true);
        menu->addChild(s);
        s->addChild(entry("devices.settings.alarms.motion_detection", true, PageId::AlarmMotion));
    }

    // Filled before it is attached: the section joins the menu only if it has gained a child, so
    // an empty heading is not shown.
    auto maintenance = section("devices.settings.maintenance", false);
    if (S(25))
        maintenance->addChild(entry("devices.settings.log", false, PageId::Logs));
    // Either capability opens the service page, as 12 and 13 lead to the same entry.
    if (S(13) || S(12))
        maintenance->addChild(entry("devices.settings.maintenance.service", false, PageId::Service));
    if (S(4))
        maintenance->addChild(
            entry("devices.settings.maintenance.firmware_upgrade", false, PageId::Maintenance));
    if (maintenance->getChildCount() > 0)
        menu->addChild(maintenance);

    // The menu is loaded and marked as built before deviceChanged, so listeners find it in place.
    // Facts that arrive later may rebuild it; facts that came earlier were already used for the
    // remote-control check.
    m_settingsManager.loadSettings(menu);
    m_menuBuilt = true;
    emit deviceChanged();
}

// All conditions must hold: a known root, the IP-channel capability, one of three udid values and
// a protocol above 2. Protocol 2 is refused and 3 accepted, while the empty text left by
// clearCloudInfo fails the conversion and gives false.
bool SettingsController::remoteControlOffered(bool ipChannels) const {
    const int root = rootType();
    if (root != kRootLocal && root != kRootCloud)
        return false;
    const int udid = root == kRootCloud ? int(m_cloudDevice.udid()) : int(m_device.udid());
    bool versionOk = false;
    const int protocol = m_cloudInfo.protocolVersion.toInt(&versionOk, 10);
    return ipChannels && versionOk && protocol > 2 && (udid == 1 || udid == 7 || udid == 14);
}

// --- cloud information, web access, password ---------------------------------------

uint64_t SettingsController::hardwareId() const {
    return static_cast<uint64_t>(Utils::hexStringToNumber(m_cloudInfo.macAddress));
}

bool SettingsController::webAccessSupported() {
    bool available = false;
    VSDK_CLOUD_getCloudConfiguration(hardwareId(), &available);
    return available;
}

// The wait is shown before the job starts and closed by its queued answer, ahead of
// webAccessChecked, so a listener may open a message or another wait of its own.
void SettingsController::checkWebAccess() {
    const uint64_t id = hardwareId();
    m_ui.showUncanceledWait(qtTrId(""), QString());
    m_jobs.addFuture(QtConcurrent::run([this, id] {
        bool available = false;
        VSDK_CLOUD_getCloudConfiguration(id, &available);
        QMetaObject::invokeMethod(
            this,
            [this, available] {
                m_ui.closeWait();
                emit webAccessChecked(available);
            },
            Qt::QueuedConnection);
    }));
}

void SettingsController::webConnection() {
    // The id is taken here, on the GUI thread: a disconnection may clear the MAC text
    // while the job runs.
    const uint64_t id = hardwareId();
    m_jobs.addFuture(QtConcurrent::run([this, id] {
        std::string url;
        VSDK_CLOUD_getWebStream(id, &url);
        // Called by name, which works because the slot is marked Q_INVOKABLE; renaming it compiles
        // but breaks the call at run time. The QString argument is a copy, independent of the
        // job's local url.
        QMetaObject::invokeMethod(this, "onGetWebStreamDone", Qt::QueuedConnection,
                                  Q_ARG(QString, QString::fromUtf8(url.data(), int(url.size()))));
    }));
}

// The address is stored before the signal, because openUrl compares against it and may be called
// straight from a listener.
void SettingsController::onGetWebStreamDone(QString sURL) {
    m_webAddress = sURL;
    emit connectionDone(sURL);
}

void SettingsController::openUrl(QString sUrl) {
    // Only what the cloud answered, and only as an http or https address.
    if (sUrl.isEmpty() || sUrl != m_webAddress) {
        qWarning() << "Not opened: not the address the cloud gave";
        return;
    }
    // Strict parsing makes a malformed address an invalid QUrl instead of having Qt repair it into
    // something else.
    Utils::openWebAddress(QUrl(sUrl, QUrl::StrictMode));
}

// Sends the current node's credentials together with the new password. The node copy is left alone
// until the device accepts, so after a refusal the old password is still the one in use.
void SettingsController::changePassword(QString newPassword) {
    const int root = rootType();
    VSDK_LoginInfo info;
    if (root == kRootLocal || root == kRootCloud) {
        const bool local = root == kRootLocal;
        info.loginId = m_loginId;
        info.sdkType = static_cast<uint32_t>(local ? int(m_device.udid()) : int(m_cloudDevice.udid()));
        info.connectStr = (local ? m_device.address() : m_cloudDevice.connectionString()).toStdString();
        info.userName = (local ? m_device.login() : m_cloudDevice.login()).toStdString();
        info.password = (local ? m_device.password() : m_cloudDevice.password()).toStdString();
        info.extraConnection = 1;
    }
    // Captured with the request so that the answer can be matched to the node that was open when
    // the user asked.
    const quint64 generation = m_generation;
    m_passwordPending = true;
    m_ui.showUncanceledWait(qtTrId(""), QString());
    // The device answers in its own time: the overlay covers the page meanwhile.
    m_jobs.addFuture(QtConcurrent::run([this, info, newPassword, generation]() mutable {
        // The lambda is mutable because the call takes a pointer to its captured copy of the login
        // data, which would otherwise be const.
        VSDK_Result result;
        const bool ok = VSDK_changePassword(&info, newPassword.toStdString(), &result);
        QMetaObject::invokeMethod(
            this,
            [this, generation, newPassword, ok, result] {
                onPasswordChanged(generation, newPassword, ok, result);
            },
            Qt::QueuedConnection);
    }));
}

// The pending flag and the wait are cleared before any check, so the overlay also goes after a
// refusal or when the device has been left meanwhile.
void SettingsController::onPasswordChanged(quint64 generation, const QString &newPassword, bool ok,
                                           const VSDK_Result &result) {
    m_passwordPending = false;
    m_ui.closeWait();
    if (!ok) {
        m_ui.showMessageId("devices.settings.config.general_error");
        qDebug() << "VSDK_changePassword() error:" << result.code << result.subcode;
        return;
    }
    // The next connection and the page's own check use the new password; a node that
    // was disconnected meanwhile is no longer the one the page showed.
    const int root = rootType();
    // Three things carry the password and are updated together: the node copy, the stored tree
    // node and the QR text. After a change of generation none is touched, since m_device may
    // already describe another device, though the success message still appears.
    if (generation == m_generation && root == kRootLocal) {
        m_device.setPassword(newPassword);
        if (m_hooks.storeDevice)
            m_hooks.storeDevice(m_device);
        initQRCode();
    } else if (generation == m_generation && root == kRootCloud) {
        m_cloudDevice.setPassword(newPassword);
        if (m_hooks.storeCloudDevice)
            m_hooks.storeCloudDevice(m_cloudDevice);
        initQRCode();
    }
    m_ui.showMessageId("devices.settings.config.write_config_success");
}

// --- image parameters, service ----------------------------------------------------

const char *SettingsController::videoParamKeys() {
    // Shared by the blocking getter and the page read, so both ask for the same options; an option
    // added here reaches both.
    return "[\"AutoIris\", \"BLCMode\", \"PictureFlip\", \"PictureMirror\", \"DayNightMode\", \"SwapIR\"]";
}

QString SettingsController::getVideoParamSettings(int channel) {
    return QString::fromStdString(VSDK_getVideoOptions(m_loginId, channel, videoParamKeys()));
}

bool SettingsController::setVideoParamSettings(int channel, QString params) {
    return VSDK_setVideoOptions(m_loginId, channel, params.toStdString());
}

// The result true means that the read was handed to the page jobs, not that it succeeded; the
// outcome comes with settingsRead. An empty text counts as failure.
bool SettingsController::readVideoParams(int channel) {
    // The call to the device works on a copy of the login id and does not touch this object; the
    // member is written in the second function, which receives the text.
    m_pageJobs.read([id = m_loginId, channel] { return VSDK_getVideoOptions(id, channel, videoParamKeys()); },
                    [this](const std::string &text) {
                        m_videoParams = QString::fromStdString(text);
                        return !text.empty();
                    });
    return true;
}

// As with the read, true reports only that the save was handed over. The text is converted to a
// std::string up front, so the job owns its data.
bool SettingsController::writeVideoParams(int channel, QString params) {
    m_pageJobs.write([id = m_loginId, channel,
                      text = params.toStdString()] { return VSDK_setVideoOptions(id, channel, text); },
                     [this](bool ok) {
                         if (!ok)
                             m_ui.showMessageId("devices.settings.config.write_config_error");
                         return ok;
                     });
    return true;
}

void SettingsController::leavePage() {
    m_pageJobs.leavePage();
}

// Starts the reboot on its own thread with the login id current at this moment. Without a
// disconnect hook an empty function is passed, which is also the constructor's default.
void SettingsController::onReboot() {
    std::function<void()> disconnect;
    if (m_hooks.disconnectItem) {
        // The hook is copied into the closure, so the thread does not depend on m_hooks while it
        // runs.
        auto hook = m_hooks.disconnectItem;
        disconnect = [hook] { hook(0); };
    }
    auto *thread = new RebootThread(reinterpret_cast<void *>(m_loginId), m_ui, std::move(disconnect));
    connect(thread, &QThread::finished, thread, &QThread::quit);
    // The thread object frees itself after finishing, so nobody else may delete it; m_threads
    // holds QPointers for that reason.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    track(thread);
    thread->start(QThread::InheritPriority);
}

// A successful reset leads to a reboot: deviceReseted is chained to the rebootDevice signal, which
// runs onReboot. That slot reads m_loginId afresh, so the reboot goes to the device open at that
// time.
void SettingsController::onReset() {
    auto *thread = new ResetThread(reinterpret_cast<void *>(m_loginId), m_ui);
    connect(thread, &ResetThread::deviceReseted, this, &SettingsController::rebootDevice);
    connect(thread, &QThread::finished, thread, &QThread::quit);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Registered before the start, so the destructor can interrupt and join the thread from its
    // first moment on.
    track(thread);
    thread->start(QThread::InheritPriority);
}
