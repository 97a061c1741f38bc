// The wizard's per-row configuring stages: factory reset, static address and the network
// popup, password, time, storage, recording and motion, and the page's small reads.
// Every job works on its own row copy and reports it by a queued "updateItem".
#include "Controllers/smartwizardcontroller.h"

#include "Controllers/UserNetConfig.h"
#include "Controllers/smartwizardcontroller_jobs.h"
#include "Controllers/smartwizarddigitchannelmodel.h"
#include "Utils/Utils.h"
#include "vsdk/api/VSDK.h"

#include <QMap>
#include <QtDebug>
#include <QtEndian>

using namespace SmartWizardJobs;

namespace {

// The device's channel count (a negative one means none); on failure the row ends
// WRITE_CONFIG_ERROR and the login is closed.
bool channelCount(SmartWizardController *controller, SmartWizardDeviceModelItem &item, VSDK_LoginId loginId,
                  int *count) {
    DeviceInfo device;
    VSDK_Result result{};
    if (!VSDK_getDeviceInfo(loginId, &device, &result)) {
        // Report and logout both happen here, so a caller that gets false must simply return and
        // not log out again.
        report(controller, item, Status::WRITE_CONFIG_ERROR);
        logout(loginId);
        return false;
    }
    *count = device.channelCount > 0 ? device.channelCount : 0;
    return true;
}

// The end of a job whose one write decides its row.
void endWithWrite(SmartWizardController *controller, SmartWizardDeviceModelItem &item, VSDK_LoginId loginId,
                  bool written) {
    item.status = written ? Status::NO_ERRORS : Status::WRITE_CONFIG_ERROR;
    // The login is closed before the report, so the row shows its final status only once the job
    // is done with the device.
    logout(loginId);
    report(controller, item);
}

QString text(const QVariantList &config, int index) {
    // A list shorter than expected yields empty texts instead of an out-of-range access.
    return index < config.size() ? config.at(index).toString() : QString();
}

bool parseDotted(const QString &value, uint8_t out[4]) {
    return SmartWizardDigitChannelModel::parseAddress(value, out);
}

} // namespace

// --- factory reset -------------------------------------------------------------------------

void SmartWizardController::resetDevice() {
    dropFirmwareContexts();
    startForChecked([this](SmartWizardDeviceModelItem item) { resetDeviceThread(std::move(item)); });
}

void SmartWizardController::resetDeviceThread(SmartWizardDeviceModelItem item) {
    VSDK_LoginInfo info;
    // When beginStage returns false the job ends at once, without a logout; the other stages that
    // use it rely on the same rule.
    if (!beginStage(this, item, Status::RESETTING, info))
        return;
    VSDK_Result result{};
    VSDK_resetDevice(info.loginId, &result);
    report(this, item, Status::REBOOTING);
    result = VSDK_Result{};
    VSDK_rebootDevice(info.loginId, &result);
    qDebug().noquote() << "Start rebooting " + item.mac;
    // The login is closed before rebootThread, which gets only the row and not the login.
    logout(info.loginId);
    rebootThread(item);
}

// --- static address and the network popup ---------------------------------------------------

void SmartWizardController::setStaticIP(QVariantList config) {
    emit setCurrentStateInprogress(QStringLiteral("STATIC IP"));
    // Unlike the other stages, the checked rows go into one job together, because their addresses
    // must be picked from one range as a group.
    QVector<SmartWizardDeviceModelItem> items;
    for (int row = 0; row < model->rowCount(); ++row) {
        SmartWizardDeviceModelItem item = model->item(row);
        if (!item.checked)
            continue;
        item.status = Status::APPLYING_STATIC_IP;
        // Shown right here on the GUI thread, so the rows count as in progress before the job gets
        // its turn.
        updateItem(item);
        items.append(item);
    }
    startJob([this, items, config] { setStaticIpThread(items, config); });
}

void SmartWizardController::setStaticIpThread(QVector<SmartWizardDeviceModelItem> items,
                                              QVariantList config) {
    qDebug() << "enter to void SmartWizardController::setStaticIpThread ";
    for (SmartWizardDeviceModelItem &item : items)
        report(this, item, Status::APPLYING_STATIC_IP);
    // The list holds range start, range end, gateway, netmask and the two DNS servers.
    // getSystemConfig returns the same values in another order, with the gateway first and the
    // range last, so one list cannot be passed on as the other.
    const QString first = text(config, 0);
    const QString last = text(config, 1);
    const QString gateway = text(config, 2);
    const QString netmask = text(config, 3);
    const QString dns1 = text(config, 4);
    const QString dns2 = text(config, 5);
    uint8_t bytes[4];
    // The range is searched only when every address of the dialog is one: a number
    // taken modulo 256 would send a device elsewhere.
    const bool valid = parseDotted(first, bytes) && parseDotted(last, bytes) && parseDotted(gateway, bytes) &&
                       parseDotted(netmask, bytes) && parseDotted(dns1, bytes) && parseDotted(dns2, bytes);
    // One map goes through the searches of all rows, so what is recorded in it for one row is
    // there for the next.
    QMap<QString, bool> used;
    QStringList chosen;
    // Every row gets its address before the first device job starts below; a device changing its
    // address meanwhile would disturb the search. With a bad dialog value no search is made and
    // each row gets an empty text, which its own job turns into WRITE_CONFIG_ERROR.
    for (int i = 0; i < items.size(); ++i)
        chosen.append(valid ? Utils::findFreeIpInRange(gateway, netmask, first, last, used) : QString());
    for (int i = 0; i < items.size(); ++i) {
        SmartWizardDeviceModelItem item = items.at(i);
        item.netmask = netmask;
        item.gateway = gateway;
        item.dns1 = dns1;
        item.dns2 = dns2;
        const QString ip = chosen.at(i);
        qDebug().noquote() << "freeIp = " + ip;
        // Each device is configured in a job of its own, with its own copy of the row, so one
        // device's failure does not stop the others.
        startJob([this, item, ip] { setStaticIpThreadNow(item, ip); });
    }
}

void SmartWizardController::setStaticIpThreadNow(SmartWizardDeviceModelItem item, QString ip) {
    VSDK_DeviceIpInfo address;
    // No free address, or a text that is not an address: the device keeps DHCP.
    if (!parseDotted(ip, address.address) || !parseDotted(item.netmask, address.mask) ||
        !parseDotted(item.gateway, address.gateway) || !parseDotted(item.dns1, address.dns1) ||
        !parseDotted(item.dns2, address.dns2)) {
        qDebug().noquote() << "no usable static address for " + item.mac;
        report(this, item, Status::WRITE_CONFIG_ERROR);
        return;
    }
    VSDK_LoginInfo info;
    if (!loginRow(this, item, info))
        return;
    VSDK_Result result{};
    // DHCP is switched off first, then the address is written, then the device reboots. A failure
    // at either write reports WRITE_CONFIG_ERROR, logs out and skips the reboot.
    if (!VSDK_setDhcpState(info.loginId, false, &result)) {
        logFailure("VSDK_setDhcpState() error:", result);
        report(this, item, Status::WRITE_CONFIG_ERROR);
        logout(info.loginId);
        return;
    }
    qDebug() << "VSDK_setDhcpState() done";
    result = VSDK_Result{};
    if (!VSDK_setDeviceIpInfo(info.loginId, &address, &result)) {
        logFailure("VSDK_setDeviceIpInfo() error:", result);
        report(this, item, Status::WRITE_CONFIG_ERROR);
        logout(info.loginId);
        return;
    }
    qDebug() << "VSDK_setDeviceIpInfo() done";
    result = VSDK_Result{};
    VSDK_rebootDevice(info.loginId, &result);
    logout(info.loginId);
    rebootThread(item);
}

void SmartWizardController::setNetworkConfig(int row, QVariantList config) {
    // The proxy row is mapped and the row copied here, on the thread that owns the model.
    const int source = sourceRow(row);
    if (source < 0 || source >= model->rowCount())
        return;
    const SmartWizardDeviceModelItem item = model->item(source);
    // WAITING marks the row as in progress while the job runs. The copy above was taken earlier
    // and still has the old status, which checkConnection replaces at the end.
    model->setStatus(source, Status::WAITING);
    startJob([this, source, item, config] { setNetworkConfigThread(source, item, config); });
}

void SmartWizardController::setNetworkConfigThread(int row, SmartWizardDeviceModelItem item,
                                                   QVariantList config) {
    // Same order as SmartWizardDeviceModel::networkConfig returns: ip, netmask, gateway, dns1,
    // dns2, login, password. The two must change together.
    const QString ip = text(config, 0);
    const QString netmask = text(config, 1);
    const QString gateway = text(config, 2);
    const QString dns1 = text(config, 3);
    const QString dns2 = text(config, 4);
    // The popup's login is taken over before the comparison, so a user who corrects only the
    // password causes no network write, just a new login check with that password.
    item.login = text(config, 5);
    item.password = text(config, 6);
    const bool unchanged = ip == item.ip && netmask == item.netmask && gateway == item.gateway &&
                           dns1 == item.dns1 && dns2 == item.dns2;
    if (!unchanged) {
        // The device is addressed by its MAC here, not by the IP that is about to change.
        VSDK_Search_DeviceAccess access{item.mac.toStdString(), item.login.toStdString(),
                                        item.password.toStdString()};
        VSDK_Search_NetworkConfig settings{ip.toStdString(), netmask.toStdString(), gateway.toStdString(),
                                           dns1.toStdString(), dns2.toStdString()};
        VSDK_Result result{};
        VSDK_search_setNetworkConfig(&access, &settings, &result);
        if (result.code != VSDK_SUCCESS)
            logFailure("VSDK_search_setNetworkConfig() error:", result);
        if (result.code == VSDK_SUCCESS) {
            // The row copy takes the new values only after the device accepted them, so the check
            // below connects to the new address after success and to the old one after a failure.
            item.ip = ip;
            item.netmask = netmask;
            item.gateway = gateway;
            item.dns1 = dns1;
            item.dns2 = dns2;
        } else {
            // Two codes count as a rejected login here; the other failures are shown as a timeout.
            item.status = result.code == VSDK_ERR_LOGIN_CREDENTIALS || result.code == VSDK_ERR_SEARCH_DEVICE_1
                              ? Status::WRONG_LOGIN_OR_PASSWORD
                              : Status::CONNECTION_TIMEOUT;
            const int status = item.status;
            QMetaObject::invokeMethod(
                this, [this, row, status] { model->setStatus(row, status); }, Qt::QueuedConnection);
        }
    }
    // The check runs in every case: unchanged, written or failed. Its queued setItem is posted
    // after the setStatus above and so arrives later, and the check's outcome is what the row
    // shows in the end.
    checkConnection(item, [this, row](SmartWizardDeviceModelItem checked, VSDK_Error) {
        QMetaObject::invokeMethod(
            this, [this, row, checked] { model->setItem(row, checked); }, Qt::QueuedConnection);
    });
}

// --- password, time, storage ---------------------------------------------------------------

void SmartWizardController::changePassword(QString newPassword) {
    emit setCurrentStateInprogress(QStringLiteral("CHANGE PASSWORD"));
    // The new password is captured by value, since the jobs outlive this call.
    startForChecked([this, newPassword](SmartWizardDeviceModelItem item) {
        changePasswordThread(std::move(item), newPassword);
    });
}

void SmartWizardController::changePasswordThread(SmartWizardDeviceModelItem item, QString newPassword) {
    VSDK_LoginInfo info;
    if (!beginStage(this, item, Status::CHANGING_PASSWORD, info))
        return;
    VSDK_Result result{};
    if (VSDK_changePassword(&info, newPassword.toStdString(), &result)) {
        // The row takes the new password only on success, and the report carries it into the
        // model; later stages log in with what the row holds, so after a failure the old one must
        // stay.
        item.password = newPassword;
        item.status = Status::NO_ERRORS;
    } else {
        logFailure("VSDK_changePassword() error:", result);
        item.status = Status::WRITE_CONFIG_ERROR;
    }
    logout(info.loginId);
    report(this, item);
}

void SmartWizardController::setTimeSettings(QVariantList config) {
    emit setCurrentStateInprogress(QStringLiteral("SET TIME"));
    startForChecked(
        [this, config](SmartWizardDeviceModelItem item) { setTimeSettingsThread(std::move(item), config); });
}

void SmartWizardController::setTimeSettingsThread(SmartWizardDeviceModelItem item, QVariantList config) {
    VSDK_LoginInfo info;
    if (!beginStage(this, item, Status::SETING_TIME, info))
        return;
    // The list holds NTP on, NTP server, date, time, daylight saving and time zone. A missing
    // entry reads as false or 0.
    VSDK_TimeSettings settings;
    settings.ntpEnabled = config.value(0).toBool() ? 1 : 0;
    settings.ntpServer = config.value(1).toInt();
    settings.daylightSaving = config.value(4).toBool() ? 1 : 0;
    settings.timeZone = config.value(5).toInt();
    // The date is day.month.year and the time hour:minute, the texts getLocalSystemTime produces.
    // "07.11.2030" gives 7, 11 and 2030, and "09:05" gives 9 and 5; a missing or non-numeric part
    // becomes 0 through value() and toInt().
    const QStringList date = text(config, 2).split(QLatin1Char('.'));
    const QStringList time = text(config, 3).split(QLatin1Char(':'));
    settings.deviceTime.day = uint8_t(date.value(0).toInt());
    settings.deviceTime.month = uint8_t(date.value(1).toInt());
    settings.deviceTime.year = uint16_t(date.value(2).toInt());
    settings.deviceTime.hour = uint8_t(time.value(0).toInt());
    settings.deviceTime.minute = uint8_t(time.value(1).toInt());
    settings.deviceTime.second = 0;
    VSDK_Result result{};
    if (VSDK_SetTimeAndTimeSettings(info.loginId, &settings, &result)) {
        logout(info.loginId);
        report(this, item, Status::NO_ERRORS);
        return;
    }
    logFailure("VSDK_SetTimeAndTimeSettings() error:", result);
    report(this, item, Status::WRITE_CONFIG_ERROR);
    logout(info.loginId);
}

void SmartWizardController::formatStorage() {
    startForChecked([this](SmartWizardDeviceModelItem item) { formatStorageThread(std::move(item)); });
}

void SmartWizardController::formatStorageThread(SmartWizardDeviceModelItem item) {
    VSDK_LoginInfo info;
    if (!beginStage(this, item, Status::FORMAT_STORAGE, info))
        return;
    VSDK_StorageList list;
    VSDK_Result result{};
    // A failed read and a device without disks end the same way, as STORAGE_NOT_FOUND.
    if (!VSDK_getStorageInfo(info.loginId, &list, &result) || list.disks.empty()) {
        logout(info.loginId);
        report(this, item, Status::STORAGE_NOT_FOUND);
        return;
    }
    // Disks are formatted one after another by their index in the same list, and the first failure
    // ends the job. With three disks and a failure at index 1, disk 0 is already formatted and
    // disk 2 is untouched.
    for (int index = 0; index < int(list.disks.size()); ++index) {
        result = VSDK_Result{};
        if (!VSDK_formatStorage(info.loginId, &list, index, &result)) {
            logout(info.loginId);
            report(this, item, Status::WRITE_CONFIG_ERROR);
            return;
        }
    }
    logout(info.loginId);
    report(this, item, Status::NO_ERRORS);
}

// --- recording and motion ------------------------------------------------------------------

VSDK_RecordSettings SmartWizardController::wizardRecordSettings(int channelCount, bool isAlwaysWrite) {
    VSDK_RecordPeriod period;
    period.end.hour = 24;
    // isAlwaysWrite changes only this flag; motion and alarm recording stay on in both modes.
    period.regular = isAlwaysWrite ? 1 : 0;
    period.motion = 1;
    period.alarm = 1;
    VSDK_ChannelRecordSettings channel;
    channel.preRecord = true;
    channel.redundancy = false;
    channel.recordOption = 0;
    channel.recordMode = 2;
    // Every day gets four equal periods, 28 for the week of a channel. With two channels, the same
    // schedule is stored under 0 and 1; with a count of 0 the settings hold no channels.
    for (int day = 0; day < 7; ++day)
        channel.weekSchedule[day] = std::vector<VSDK_RecordPeriod>(4, period);
    VSDK_RecordSettings settings;
    for (int c = 0; c < channelCount; ++c)
        settings.channels[c] = channel;
    return settings;
}

VSDK_MotionSettings SmartWizardController::wizardMotionSettings(int channelCount) {
    VSDK_MotionSettings settings;
    for (int c = 0; c < channelCount; ++c) {
        // A fresh object for each channel, so the record flag set for one does not carry over to
        // the next.
        VSDK_ChannelMotionSettings channel;
        channel.motionEnabled = true;
        channel.sensitivity = 2;
        channel.regionEnabled = true;
        channel.regionRows = 64;
        channel.regionColumns = 32;
        // Each mask has its low 32 bits set, as many as regionColumns, and its upper half clear.
        for (uint64_t &mask : channel.regionMasks)
            mask = 0xFFFFFFFFull;
        // Channel 63 is the last to get its flag; channel 70 would still have motion detection
        // switched on, with its record flags left as they were.
        if (c < 64) // a record flag only for the channels the record has room for
            channel.recordChannels[c] = 1;
        settings.channels.push_back(std::move(channel));
    }
    return settings;
}

void SmartWizardController::setWriteMode(bool isAlwaysWrite) {
    emit setCurrentStateInprogress(QStringLiteral("WRITE MODE"));
    startForChecked([this, isAlwaysWrite](SmartWizardDeviceModelItem item) {
        setWriteModeThread(std::move(item), isAlwaysWrite);
    });
}

void SmartWizardController::setWriteModeThread(SmartWizardDeviceModelItem item, bool isAlwaysWrite) {
    VSDK_LoginInfo info;
    if (!beginStage(this, item, Status::SET_WRITE_MODE, info))
        return;
    // A device without this feature is not an error: the row ends NO_ERRORS and nothing is
    // written.
    if (!VSDK_getSupported(info.loginId, 19)) {
        report(this, item, Status::NO_ERRORS);
        logout(info.loginId);
        return;
    }
    int channels = 0;
    // On false channelCount has already reported the row and closed the login.
    if (!channelCount(this, item, info.loginId, &channels))
        return;
    VSDK_RecordSettings settings = wizardRecordSettings(channels, isAlwaysWrite);
    VSDK_Result result{};
    // The write is an argument, so it runs before endWithWrite is entered and therefore before the
    // logout inside it.
    endWithWrite(this, item, info.loginId, VSDK_setRecordSettings(info.loginId, &settings, &result));
}

void SmartWizardController::setMotionSettings() {
    startForChecked([this](SmartWizardDeviceModelItem item) { setMotionSettingsThread(std::move(item)); });
}

void SmartWizardController::setMotionSettingsThread(SmartWizardDeviceModelItem item) {
    VSDK_LoginInfo info;
    // loginRow takes no stage status, so this job names none of its own before the closing report.
    if (!loginRow(this, item, info))
        return;
    int channels = 0;
    if (!channelCount(this, item, info.loginId, &channels))
        return;
    VSDK_MotionSettings settings = wizardMotionSettings(channels);
    VSDK_Result result{};
    endWithWrite(this, item, info.loginId, VSDK_setVideoMotionSettings(info.loginId, &settings, &result));
}

// --- page reads ----------------------------------------------------------------------------

QVariantList SmartWizardController::getSystemConfig() {
    // With no row checked the page gets an empty list, so it must not index the result blindly.
    if (!model->isAnyChecked())
        return {};
    UserNetConfig config;
    config.initSettings();
    // The stored values are in network byte order; the mask arithmetic and the additions below
    // only work on host-order numbers.
    auto hostOrder = [](quint32 networkOrder) { return qFromBigEndian(networkOrder); };
    const quint32 gateway = hostOrder(config.getGateway());
    const quint32 mask = hostOrder(config.getMask());
    // With a 24-bit mask and a gateway ending in .1, the network ends in .0 and the broadcast in
    // .255, so the proposed range runs from .2 to .254. With a 30-bit mask it shrinks to the
    // single address .2.
    const quint32 network = gateway & mask;
    const quint32 broadcast = network | ~mask;
    return {Utils::ipToString(gateway),
            Utils::ipToString(mask),
            Utils::ipToString(hostOrder(config.getDns1())),
            Utils::ipToString(hostOrder(config.getDns2())),
            Utils::ipToString(network + 2),
            Utils::ipToString(broadcast - 1)};
}

QVariantList SmartWizardController::getLocalSystemTime() {
    VSDK_SystemTimeInfo now;
    // The call fills now and returns the time zone, which goes first in the list, before date and
    // time.
    const int zone = Utils::getLocalSystemTime(now);
    const VSDK_DateTime &t = now.dateTime;
    // Pads to two digits, so 7 becomes "07" and 12 stays; the year is written unpadded.
    // setTimeSettingsThread splits texts of this form.
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return {zone, two(t.day) + QLatin1Char('.') + two(t.month) + QLatin1Char('.') + QString::number(t.year),
            two(t.hour) + QLatin1Char(':') + two(t.minute)};
}
