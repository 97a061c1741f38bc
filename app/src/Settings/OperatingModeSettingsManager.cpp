/*
 * Reads a recorder's operating modes, shows them as a table with one checked row, and writes the
 * choice back. A read fills m_settings, from which the table and the model are built; a save
 * compares the model's checked row with m_settings and sends a copy of the settings. The device
 * calls run as jobs on the shared lane, while their answers touch the members later through
 * PageJobs. A save therefore needs an earlier successful read.
 */
#include "Settings/OperatingModeSettingsManager.h"

#include "Utils/Dialog.h"
#include "vsdk/api/VSDK.h"

#include <QDebug>
#include <QQmlContext>
#include <QtQml>

namespace {

// The result code of a write that succeeded but takes effect only after a restart of the device.
constexpr int kRebootRequired = 55;

} // namespace

// The rows are kept here as well as in the base class, because modeRows() hands them to the
// manager. The counts must be taken before the vectors are moved into the base, all inside one
// reset so views never see half of the change.
void HVRModeModel::setModes(QVector<OperatingModeRow> rows, QVector<int32_t> ipFormats,
                            QVector<int32_t> analogFormats) {
    beginResetModel();
    m_rows = rows;
    m_ipFormatCount = uint(ipFormats.size());
    m_analogFormatCount = uint(analogFormats.size());
    m_formatColumnCount = ipFormats.size() + analogFormats.size();
    OperatingModeModel::setModes(std::move(rows), std::move(ipFormats), std::move(analogFormats));
    endResetModel();
}

int HVRModeModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : OperatingModeModel::rowCount(parent);
}

// One column more than there are formats: 2 IP and 3 analog formats give 6. Without rows there are
// no columns either.
int HVRModeModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() || rowCount() == 0 ? 0 : m_formatColumnCount + 1;
}

bool HVRModeModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!OperatingModeModel::setData(index, value, role))
        return false;
    // Keeps the own copy in step with the base and exclusive: checking row 2 of 4 clears 0, 1 and
    // 3.
    if (role == CheckedRole)
        for (int i = 0; i < m_rows.size(); ++i)
            m_rows[i].checked = i == index.row();
    return true;
}

void OperatingModeSettingsManager::registerTypes(QQmlContext *context) {
    qmlRegisterUncreatableType<HVRModeModel>(
        "HVRModeModel", 1, 0, "HVRModeRoles",
        QStringLiteral("Cannot create an instance of HVRModeModel.HVRModeRoles"));
    qRegisterMetaType<HVRModeModel::HVRModeRoles>("HVRModeModel::HVRModeRoles");
    if (context)
        context->setContextProperty(QStringLiteral("hvrModel"), &m_model);
}

bool OperatingModeSettingsManager::getOperatingModeSettings(VSDK_LoginId loginId) {
    jobs.read(
        [loginId] {
            return PageJobs::fetch<VSDK_OperatingModeSettings>(
                "VSDK_getOperatingModeSettings()",
                [loginId](auto *s, auto *r) { return VSDK_getOperatingModeSettings(loginId, s, r); });
        },
        [this, loginId](const std::shared_ptr<VSDK_OperatingModeSettings> &settings) {
            if (!settings) {
                ui.showMessageId("devices.settings.config.read_config_error");
                return false;
            }
            m_loginId = loginId;
            // Lets the answer of a write still under way notice that m_settings was replaced after
            // it was sent.
            ++m_reads;
            m_settings = std::make_unique<VSDK_OperatingModeSettings>(*settings);
            m_table = buildOperatingModeTable(*m_settings);
            m_model.setModes(m_table.rows, m_table.ipFormats, m_table.analogFormats);
            return true;
        });
    return true;
}

bool OperatingModeSettingsManager::setOperatingModeSettings() {
    if (!m_settings)
        return false;
    m_table.rows = m_model.modeRows();
    int checked = -1;
    for (int i = 0; i < m_table.rows.size(); ++i)
        if (m_table.rows.at(i).checked) {
            checked = i;
            break;
        }
    // A row's position is its mode number, so it compares directly with currentMode; an unchanged
    // choice causes no device call.
    if (checked < 0 || checked == m_settings->currentMode)
        return true;
    const int32_t previous = m_settings->currentMode;
    // Set before the answer is known, so saving the same choice again meanwhile sends nothing.
    // Going from mode 0 to 2, a failed write puts 0 back and the next save sends 2 again.
    m_settings->currentMode = checked;
    struct Answer {
        bool ok = false;
        bool rebooted = false;
    };
    jobs.write(
        [&ui = ui, loginId = m_loginId, sent = *m_settings]() mutable {
            Answer answer;
            VSDK_Result result;
            answer.ok = VSDK_setOperatingModeSettings(loginId, &sent, &result);
            if (!answer.ok) {
                qDebug() << "VSDK_setOperatingModeSettings() error:" << result.code << result.subcode;
            } else if (result.code == kRebootRequired) {
                // Told before the restart, which the device may take long to come back from.
                ui.showMessageId("devices.settings.config.reboot_required");
                VSDK_Result reboot;
                if (!VSDK_rebootDevice(loginId, &reboot))
                    qDebug() << "VSDK_rebootDevice() error:" << reboot.code << reboot.subcode;
                answer.rebooted = true;
            }
            return answer;
        },
        [this, previous, read = m_reads](const Answer &answer) {
            if (!answer.ok) {
                // The device still runs the old mode: a second save of this choice writes
                // again (unless a read since has brought the device's own record).
                if (m_reads == read)
                    m_settings->currentMode = previous;
                ui.showMessageId("devices.settings.config.write_config_error");
                return false;
            }
            if (answer.rebooted)
                ui.logoutDevice();
            return true;
        });
    return true;
}
