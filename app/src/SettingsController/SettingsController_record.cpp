// The settings controller's calls of the recording, motion, camera-names and
// operating-mode pages: each hands the open device's login to the page's manager.
#include "SettingsController/SettingsController.h"

// The names the pages bind to are chosen inside the managers, which all receive the same context,
// so none of them shows up here.
void SettingsController::registerRecordPages(QQmlContext *context) {
    m_videoSettings.registerContextProperties(context);
    m_recordSettings.registerContext(context);
    m_operatingMode.registerTypes(context);
    m_alarmSettings.registerQmlNames(context);
    m_logs.registerContext(context);
}

bool SettingsController::getRecordSettings() {
    return m_recordSettings.getRecordSettings(m_loginId);
}

// Takes no login id, unlike the load above: the manager has to know its device already, so a load
// comes first.
bool SettingsController::setRecordSettings() {
    return m_recordSettings.setRecordSettings();
}

bool SettingsController::getOperatingModeSettings() {
    return m_operatingMode.getOperatingModeSettings(m_loginId);
}

// Follows the same pairing as the record page: only the load is given m_loginId.
bool SettingsController::setOperatingModeSettings() {
    return m_operatingMode.setOperatingModeSettings();
}

bool SettingsController::getAlarmMotionSettings() {
    return m_alarmSettings.loadMotionSettings(m_loginId);
}

bool SettingsController::setAlarmMotionSettings() {
    return m_alarmSettings.saveMotionSettings();
}

// Returns nothing, so the caller can't tell from this call whether the names were read.
void SettingsController::getChannelsNameInfo() {
    m_videoSettings.loadChannelNames(m_loginId);
}

void SettingsController::setChannelsNameInfo() {
    m_videoSettings.saveChannelNames();
}
