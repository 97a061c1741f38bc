#include "Settings/OperatingModeSettingsManager.h"

#include "Utils/Dialog.h"
#include "vsdk/api/VSDK.h"

#include <QDebug>
#include <QQmlContext>
#include <QtQml>

namespace {

constexpr int kRebootRequired = 55;

} // namespace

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

int HVRModeModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() || rowCount() == 0 ? 0 : m_formatColumnCount + 1;
}

bool HVRModeModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!OperatingModeModel::setData(index, value, role))
        return false;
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
    auto settings = std::make_unique<VSDK_OperatingModeSettings>();
    VSDK_Result result;
    if (!VSDK_getOperatingModeSettings(loginId, settings.get(), &result)) {
        qDebug() << "VSDK_getOperatingModeSettings() error:" << result.code << result.subcode;
        ui.showMessageId("devices.settings.config.read_config_error");
        return false;
    }
    m_loginId = loginId;
    m_settings = std::move(settings);
    m_table = buildOperatingModeTable(*m_settings);
    m_model.setModes(m_table.rows, m_table.ipFormats, m_table.analogFormats);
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
    if (checked < 0 || checked == m_settings->currentMode)
        return true;
    const int32_t previous = m_settings->currentMode;
    m_settings->currentMode = checked;
    VSDK_Result result;
    if (!VSDK_setOperatingModeSettings(m_loginId, m_settings.get(), &result)) {
        qDebug() << "VSDK_setOperatingModeSettings() error:" << result.code << result.subcode;
        // The device still runs the old mode: a second save of this choice writes again.
        m_settings->currentMode = previous;
        ui.showMessageId("devices.settings.config.write_config_error");
        return false;
    }
    if (result.code == kRebootRequired) {
        ui.showMessageId("devices.settings.config.reboot_required");
        VSDK_Result reboot;
        if (!VSDK_rebootDevice(m_loginId, &reboot))
            qDebug() << "VSDK_rebootDevice() error:" << reboot.code << reboot.subcode;
        ui.logoutDevice();
    }
    return true;
}
