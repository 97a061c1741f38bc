/*
 * Reads the IP-channel setup of one recorder into a table for the wizard's dialog, then writes the
 * dialog's choices back to that recorder and to the cameras. The read picks the recorder from the
 * device rows, logs in, and fills the channel entries, the list of checked cameras and the channel
 * names; it has to come first, because it sets the sizes that the table methods check their rows
 * against. The dialog changes only cameraIndex and channelNames. The write works on a copied
 * WriteInput, logs in again, and starts one pool job per assigned camera to name that camera.
 * Table rows, channel names and IP entries are linked by the analog count, which is subtracted or
 * added wherever one index is turned into another.
 */
#include "Controllers/smartwizarddigitchannelmodel.h"

#include "Controllers/smartwizardrows.h"
#include "Utils/Utils.h"
#include "vsdk/api/VSDK.h"

#include <QFuture>
#include <QMap>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

using namespace SmartWizardJobs;

namespace {

constexpr int kIpChannelsCapability = 18;
// Upper limit for the read's login loop, which tries again at once without a pause.
constexpr int kLoginAttempts = 10;

// Tests the kind that the device reports after the login, not the deviceType of its row.
bool isRecorderKind(uint32_t kind) {
    return kind == 1 || kind == 5;
}

} // namespace

// --- table -------------------------------------------------------------------------------

int SmartWizardDigitChannelModel::rowCount(const QModelIndex &) const {
    // With a channelOffset of 4 and 8 IP entries there are 12 rows, and row 4 is the first IP
    // channel.
    return analogCount() + int(config.channels.size());
}

int SmartWizardDigitChannelModel::columnCount(const QModelIndex &) const {
    return 3;
}

// The column is ignored: a cell's content depends on its row and role alone.
QVariant SmartWizardDigitChannelModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0)
        return {};
    const int row = index.row();
    switch (role) {
    case ChannelNumberRole:
        return QString::number(row + 1);
    case CameraIpRole:
        // Each row offers the whole list; which camera is selected comes from
        // getDigitalCameraIndex.
        return cameraList;
    case ChannelNameRole:
        // The names are read by a separate call, so their count need not match the row count and
        // has its own check.
        if (size_t(row) >= channelNames.size())
            return {};
        return QString::fromStdString(channelNames[size_t(row)].name);
    case IsAnalogChannelRole:
        return row < analogCount();
    default:
        return {};
    }
}

bool SmartWizardDigitChannelModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != ChannelNameRole || !index.isValid())
        return false;
    return setChannelName(index.row(), value.toString());
}

QHash<int, QByteArray> SmartWizardDigitChannelModel::roleNames() const {
    // QML delegates refer to the roles by these strings, so renaming one here means renaming it
    // there too.
    return {{ChannelNumberRole, "channelNumber"},
            {CameraIpRole, "cameraIProle"},
            {ChannelNameRole, "channelName"},
            {IsAnalogChannelRole, "isAnalogChannel"}};
}

void SmartWizardDigitChannelModel::setDigitalCameraIndex(int row, int index) {
    // With 4 analog channels, row 6 is IP entry 2, and rows 0 to 3 give a negative k and are
    // ignored. The index itself is not checked here; the write treats one outside the camera list
    // as no camera.
    const int k = row - analogCount();
    if (k < 0 || k >= cameraIndex.size())
        return;
    cameraIndex[k] = index;
}

// Gives -1 for analog rows, for rows past the end, and for an unassigned channel whose position
// has no camera: with 3 cameras, entry 2 proposes camera 2 and entry 3 stays at -1. A proposal is
// only returned, not stored, so the write sees a camera only after setDigitalCameraIndex has been
// called for the row.
int SmartWizardDigitChannelModel::getDigitalCameraIndex(int row) const {
    const int k = row - analogCount();
    if (k < 0 || k >= cameraIndex.size())
        return -1;
    // An unassigned channel proposes the camera at its own position.
    if (k < cameraList.size() && cameraIndex.at(k) == -1)
        return k;
    return cameraIndex.at(k);
}

// The index counts analog rows too, as channelNames does. The change stays local until the write
// sends the list to the recorder.
bool SmartWizardDigitChannelModel::setChannelName(int modelIndex, QString newChannelName) {
    if (modelIndex < 0 || size_t(modelIndex) >= channelNames.size())
        return false;
    channelNames[size_t(modelIndex)].name = newChannelName.toStdString();
    return true;
}

bool SmartWizardDigitChannelModel::parseAddress(const QString &text, uint8_t out[4]) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    // Parsed into a local buffer first, so a bad last part cannot leave the caller with half an
    // address.
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        const QString &part = parts.at(i);
        // An empty part comes from text such as "1..2.3". The limit of three characters keeps the
        // number at 999 or less, so toInt cannot overflow, and 256 to 999 are refused below.
        if (part.isEmpty() || part.size() > 3)
            return false;
        // Comparing with '0' and '9' refuses signs, spaces and the digits of other scripts, which
        // QChar::isDigit would accept.
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        const int value = part.toInt();
        if (value > 255)
            return false;
        bytes[i] = uint8_t(value);
    }
    std::copy(bytes, bytes + 4, out);
    return true;
}

// --- read --------------------------------------------------------------------------------

QVector<SmartWizardDeviceModelItem> SmartWizardDigitChannelModel::deviceRows() const {
    // A snapshot by value; it is empty when the device model has been destroyed or is of another
    // class. It reads a GUI-thread model, so it must be called there.
    QVector<SmartWizardDeviceModelItem> rows;
    auto *devices = qobject_cast<SmartWizardDeviceModel *>(deviceModel.data());
    if (devices)
        for (int r = 0; r < devices->rowCount(); ++r)
            rows.append(devices->item(r));
    return rows;
}

bool SmartWizardDigitChannelModel::getDigitalChannelSettings(SmartWizardRowReports *controller) {
    return getDigitalChannelSettings(controller, deviceRows());
}

// Returns false whenever the dialog must not open. Once the login has succeeded, each way out has
// to log out exactly once.
bool SmartWizardDigitChannelModel::getDigitalChannelSettings(
    SmartWizardRowReports *controller, const QVector<SmartWizardDeviceModelItem> &rows) {
    // The last read's result is dropped first. If no recorder is found, recorderRow stays -1 and a
    // later write returns without doing anything.
    recorderRow = -1;
    cameraIndex.clear();
    config.channels.clear();
    cameraList.clear();
    // A recorder and at least one camera are needed, so with fewer than two rows there is nothing
    // to assign and a checked row is reported as done.
    if (rows.size() < 2) {
        for (const SmartWizardDeviceModelItem &item : rows)
            if (item.checked)
                reportRow(controller, item, Status::NO_ERRORS);
        qDebug() << "Do not found NVR";
        return false;
    }
    for (int r = 0; r < rows.size(); ++r) {
        const SmartWizardDeviceModelItem &item = rows.at(r);
        if (!item.checked)
            continue;
        reportRow(controller, item, Status::GET_DIGITAL_SETTINGS);
        if (item.deviceType == kRecorderType)
            recorderRow = r; // the last checked recorder wins
    }
    if (recorderRow < 0) {
        qDebug() << "Do not found NVR";
        return false;
    }
    const SmartWizardDeviceModelItem &recorder = rows.at(recorderRow);
    reportRow(controller, recorder, Status::GET_DIGITAL_SETTINGS);

    VSDK_LoginInfo info = wizardLoginInfo(recorder);
    // For the log lines: user information in the address never reaches them.
    const QString connection = Utils::traceable(QString::fromStdString(info.connectStr));
    qDebug().noquote() << "VSDK_login connectionString " << connection;
    VSDK_Result result{};
    bool loggedIn = false;
    // A try counts only if the call returns true and the code is VSDK_SUCCESS. The logged number
    // counts down from 9 to 0.
    for (int left = kLoginAttempts; left > 0 && !loggedIn; --left) {
        // The record and the result are rebuilt for each try, so nothing that a failed login wrote
        // into them is carried into the next one.
        info = wizardLoginInfo(recorder);
        result = VSDK_Result{};
        loggedIn = VSDK_login(&info, &result) && result.code == VSDK_SUCCESS;
        qDebug().noquote() << "VSDK_login try" << left - 1 << "VSDK_login connTry" << left - 1 << "res.error "
                           << result.code;
    }
    if (!loggedIn) {
        qDebug().noquote() << "VSDK_login error " << result.code << " sdk " << result.subcode
                           << " connectionString " << connection;
        reportRow(controller, recorder, Status::CONNECTION_TIMEOUT);
        return false;
    }
    const VSDK_LoginId loginId = info.loginId;
    DeviceInfo device;
    result = VSDK_Result{};
    VSDK_getDeviceInfo(loginId, &device, &result);
    qDebug().noquote() << "VSDK_getSupported connectionString " << connection;
    // Missing support ends the read only for a device that reports kind 1 or 5; with another kind
    // the code goes on to ask for the settings. The failure check after that call makes the same
    // distinction.
    if (!VSDK_getSupported(loginId, kIpChannelsCapability) && isRecorderKind(device.kind)) {
        logout(loginId);
        qDebug().noquote() << "Do not support connectionString " << connection;
        reportRow(controller, recorder, Status::NOT_SUPPORTED);
        return false;
    }
    qDebug().noquote() << "VSDK_getDigitalChannelSettings connectionString " << connection;
    result = VSDK_Result{};
    if (!VSDK_getDigitalChannelSettings(loginId, &config, &result) && isRecorderKind(device.kind)) {
        logout(loginId);
        qDebug().noquote() << "VSDK_getDigitalChannelSettings error" << result.code << result.subcode
                           << "connectionString " << connection;
        reportRow(controller, recorder, Status::WRITE_CONFIG_ERROR);
        return false;
    }
    // One slot per IP entry, all unassigned. The getter and setter take their bounds from this
    // size, so it must follow the settings read.
    cameraIndex = QVector<int>(int(config.channels.size()), -1);
    // The values in cameraIndex are positions in this list, not device rows. With rows A
    // (unchecked), the recorder, B and C, the list is B, C and index 1 means C.
    for (const SmartWizardDeviceModelItem &item : rows)
        if (item.checked && item.deviceType != kRecorderType)
            cameraList.append(item.ip);
    channelNames.clear();
    result = VSDK_Result{};
    const bool named = VSDK_getChannelsInfo(loginId, &channelNames, &result);
    // Logging out before the result is looked at closes the session on both paths.
    logout(loginId);
    if (!named) {
        qDebug().noquote() << "VSDK_getChannelsInfo error" << result.code << result.subcode
                           << "connectionString " << connection;
        reportRow(controller, recorder, Status::WRITE_CONFIG_ERROR);
        return false;
    }
    return true; // the recorder row keeps GET_DIGITAL_SETTINGS while the dialog is open
}

// --- write -------------------------------------------------------------------------------

SmartWizardDigitChannelModel::WriteInput SmartWizardDigitChannelModel::writeInput() const {
    // recorderRow was found in the rows given to the read but is used as an index into the rows
    // taken now, so the device list must keep its order between the read and this copy.
    WriteInput input;
    input.rows = deviceRows();
    input.recorderRow = recorderRow;
    input.analogChannels = config.channelOffset;
    input.ipChannels = int(config.channels.size());
    input.cameraIndex = cameraIndex;
    input.cameraList = cameraList;
    input.channelNames = channelNames;
    return input;
}

void SmartWizardDigitChannelModel::setDigitalChannelSettingsThread(SmartWizardRowReports *controller) {
    setDigitalChannelSettingsThread(controller, writeInput());
}

void SmartWizardDigitChannelModel::setDigitalChannelSettingsThread(SmartWizardRowReports *controller,
                                                                   WriteInput in) {
    // The list lives here and not in writeRecorder, so that the jobs already started are waited
    // for after an early return there as well.
    QList<QFuture<void>> naming;
    writeRecorder(controller, std::move(in), naming);
    for (QFuture<void> &job : naming)
        job.waitForFinished();
}

void SmartWizardDigitChannelModel::writeRecorder(SmartWizardRowReports *controller, WriteInput in,
                                                 QList<QFuture<void>> &naming) {
    if (in.recorderRow < 0 || in.recorderRow >= in.rows.size())
        return;
    // Goes from an IP entry to a position in the camera list and on to that camera's IP text. If
    // cameraIndex is {1, -1} and the list is B, C, entry 0 gives C and entry 1 gives a null
    // string.
    const auto cameraAt = [&](int k) -> QString {
        if (k < 0 || k >= in.cameraIndex.size())
            return QString();
        const int index = in.cameraIndex.at(k);
        if (index < 0 || index >= in.cameraList.size())
            return QString();
        return in.cameraList.at(index).toString();
    };
    // Each chosen camera takes the name of the first channel it is assigned to. The naming
    // jobs run beside the recorder's write; the write job waits for them at its end, so the
    // controller's own wait for its jobs covers them too.
    for (int r = 0; r < in.rows.size(); ++r) {
        const SmartWizardDeviceModelItem &row = in.rows.at(r);
        if (!row.checked || r == in.recorderRow)
            continue;
        bool used = false;
        QString name;
        for (int k = 0; k < in.ipChannels && !used; ++k) {
            if (cameraAt(k) != row.ip)
                continue;
            used = true;
            // The names include the analog channels: with 4 of them, IP entry 2 takes its name
            // from position 6.
            const size_t channel = size_t(in.analogChannels) + size_t(k);
            if (channel < in.channelNames.size())
                name = QString::fromStdString(in.channelNames[channel].name);
        }
        if (!used) {
            // Not on any channel: its own name stays as it is.
            reportRow(controller, row, Status::NO_ERRORS);
            continue;
        }
        // The lambda holds copies of the row and the name, because the job can outlast this
        // function and its input. The controller is held as a plain pointer and must outlive the
        // job.
        naming.append(QtConcurrent::run(QThreadPool::globalInstance(), [controller, row, name] {
            setCameraChannelNameThread(controller, row, name);
        }));
    }

    const SmartWizardDeviceModelItem &recorder = in.rows.at(in.recorderRow);
    report(controller, recorder);
    VSDK_LoginInfo info;
    if (!loginRow(controller, recorder, info, "VSDK_login error"))
        return;
    const VSDK_LoginId loginId = info.loginId;
    // The recorder's present settings are read again and edited in place, so fields not set below
    // go back as they came. The member config is left alone, since it belongs to the table.
    VSDK_DigitalChannelDecorderConfig fresh;
    VSDK_Result result{};
    if (!VSDK_getDigitalChannelSettings(loginId, &fresh, &result)) {
        logout(loginId);
        qDebug().noquote() << "VSDK_getDigitalChannelSettings error" << result.code << result.subcode;
        reportRow(controller, recorder, Status::WRITE_CONFIG_ERROR);
        return;
    }
    // Keyed by the same IP text that cameraAt returns. If two checked cameras share an address,
    // the later row replaces the earlier one.
    QMap<QString, SmartWizardDeviceModelItem> cameras;
    for (const SmartWizardDeviceModelItem &row : in.rows)
        if (row.checked && row.deviceType != kRecorderType)
            cameras.insert(row.ip, row);
    // Runs over the entries the recorder reports now, which may differ in number from those the
    // dialog showed; cameraAt gives a null string for an entry beyond the copied choices.
    for (size_t i = 0; i < fresh.channels.size(); ++i) {
        VSDK_DigitalChannelEntry &entry = fresh.channels[i];
        // Disabled first, so each continue below leaves the entry switched off. An entry without a
        // chosen camera is thereby turned off on the recorder.
        entry.enable = 0;
        const auto camera = cameras.constFind(cameraAt(int(i)));
        if (camera == cameras.constEnd())
            continue;
        uint8_t address[4];
        // An address that is not four numbers 0..255 leaves the entry disabled.
        if (!parseAddress(camera->ip, address))
            continue;
        entry.enable = 1;
        entry.configName.clear();
        entry.userName = camera->login.toStdString();
        entry.password = camera->password.toStdString();
        entry.streamType = 0;
        // A camera with the recorder's udid gets protocol 0 and the recorder's port. Otherwise it
        // gets protocol 1 and a port that depends on its own udid: with a recorder of udid 1, a
        // camera of udid 7 gets port 80 and one of udid 3 gets 0.
        if (camera->udid == recorder.udid) {
            entry.protocol = 0;
            entry.port = recorder.port;
        } else {
            entry.protocol = 1;
            entry.port = camera->udid == 1 ? 8899 : (camera->udid == 7 || camera->udid == 14) ? 80 : 0;
        }
        std::copy(address, address + 4, entry.ipAddress);
    }
    result = VSDK_Result{};
    // Names are sent only after the entries were accepted, and the recorder is reported as done
    // only if both calls succeed.
    if (VSDK_setDigitalChannelSettings(loginId, &fresh, &result)) {
        result = VSDK_Result{};
        const bool named = VSDK_setChannelsInfo(loginId, &in.channelNames, &result);
        logout(loginId);
        reportRow(controller, recorder, named ? Status::NO_ERRORS : Status::WRITE_CONFIG_ERROR);
        return;
    }
    qDebug().noquote() << "VSDK_setDigitalChannelSettings error" << result.code << result.subcode;
    // Refused entries mark all checked rows as failed, cameras included, whereas a failed name
    // write above marks only the recorder.
    for (const SmartWizardDeviceModelItem &row : in.rows)
        if (row.checked)
            reportRow(controller, row, Status::WRITE_CONFIG_ERROR);
    logout(loginId);
}

// Static, and given its row and name by value, so a pool thread running it never touches the
// table.
void SmartWizardDigitChannelModel::setCameraChannelNameThread(SmartWizardRowReports *controller,
                                                              SmartWizardDeviceModelItem row, QString name) {
    report(controller, row);
    VSDK_LoginInfo info;
    if (!loginRow(controller, row, info, "VSDK_login error"))
        return;
    const VSDK_LoginId loginId = info.loginId;
    // One element only: the camera is sent a single channel name, whatever number of recorder
    // channels it is assigned to.
    std::vector<VSDK_ChannelInfo> list{VSDK_ChannelInfo{name.toStdString()}};
    VSDK_Result result{};
    const bool ok = VSDK_setChannelsInfo(loginId, &list, &result);
    logout(loginId);
    reportRow(controller, row, ok ? Status::NO_ERRORS : Status::WRITE_CONFIG_ERROR);
}
