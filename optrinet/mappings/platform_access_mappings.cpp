/*
 * Moves each platform record to and from its JSON object, field by field under fixed key names.
 * One function per record serves both directions: the exchanger is built with the direction, and
 * the same list of calls then fills the record or writes the JSON. Fields are found by key, so the
 * order of the calls need not follow the layout of the record. The keys are what the other side
 * looks up, so their spelling stays as it is, however odd. Reserved bytes are not exchanged.
 */
#include "mappings/platform_access_records.h"

template <>
void TExchangeAL<NetC7PlatformConfig>::exchange(Json::Value &v, NetC7PlatformConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeCString(v, "ServerAddr", r->ServerAddr);
    x.exchangeInt(v, "ServerPort", &r->ServerPort);
    x.exchangeCString(v, "PUID", r->PUID);
    x.exchangeCString(v, "Password", r->Password);
    x.exchangeCString(v, "Status", r->Status);
}

template <>
void TExchangeAL<NetKeyboardConfig>::exchange(Json::Value &v, NetKeyboardConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeCString(v, "TransProtocol", r->TransProtocol);
    x.exchangeInt(v, "ListenPort", &r->ListenPort);
    x.exchangeCString(v, "ParserProtocol", r->ParserProtocol);
    // This key starts in lower case, unlike the four above; JSON member names are compared
    // exactly.
    x.exchangeInt(v, "deviceAddr", &r->deviceAddr);
}

template <> void TExchangeAL<NetSPVMNConfig>::exchange(Json::Value &v, NetSPVMNConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "bCsEnable", &r->bCsEnable);
    x.exchangeCString(v, "szCsIP", r->szCsIP);
    // The two ports are 16-bit neighbours at offsets 66 and 68, hence exchangeShort: a four-byte
    // write at sCsPort would spill into sUdpPort.
    x.exchangeShort(v, "sCsPort", &r->sCsPort);
    x.exchangeShort(v, "sUdpPort", &r->sUdpPort);
    x.exchangeCString(v, "szServerNo", r->szServerNo);
    x.exchangeCString(v, "szServerDn", r->szServerDn);
    x.exchangeCString(v, "szDeviceNO", r->szDeviceNO);
    x.exchangeCString(v, "szConnPass", r->szConnPass);
    x.exchangeInt(v, "iHsIntervalTime", &r->iHsIntervalTime);
    x.exchangeInt(v, "iRsAgedTime", &r->iRsAgedTime);
    // The four arrays are looked up once, ahead of the loop, and then share its index.
    Json::Value &cameras = x.at(v, "Camreaid");
    Json::Value &alarms = x.at(v, "Alarmid");
    Json::Value &alarmLevels = x.at(v, "AlarmLevel");
    Json::Value &cameraLevels = x.at(v, "CamreaLevel");
    // 32 is the length of Camreaid, Alarmid, AlarmLevel and CamreaLevel in the record; a change
    // there has to be made here too.
    for (int i = 0; i < 32; ++i) {
        x.exchangeCString(cameras, i, r->Camreaid[i]);
        x.exchangeCString(alarms, i, r->Alarmid[i]);
        x.exchangeInt(alarmLevels, i, &r->AlarmLevel[i]);
        x.exchangeInt(cameraLevels, i, &r->CamreaLevel[i]);
    }
    // The six alarm masks are unsigned 32-bit fields and go through exchangeHex, not exchangeInt
    // like the levels above.
    x.exchangeHex(v, "uiAlarmStateGpinEnable", &r->uiAlarmStateGpinEnable);
    x.exchangeHex(v, "uiAlarmStateLoseEnable", &r->uiAlarmStateLoseEnable);
    x.exchangeHex(v, "uiAlarmStateMotionEnable", &r->uiAlarmStateMotionEnable);
    x.exchangeHex(v, "uiAlarmStateBlindEnable", &r->uiAlarmStateBlindEnable);
    x.exchangeHex(v, "uiAlarmStatePerformanceEnable", &r->uiAlarmStatePerformanceEnable);
    x.exchangeHex(v, "uiAlarmStateConnectEnable", &r->uiAlarmStateConnectEnable);
}

template <> void TExchangeAL<NetPMSConfig>::exchange(Json::Value &v, NetPMSConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeCString(v, "ServName", r->ServName);
    x.exchangeInt(v, "Port", &r->Port);
    x.exchangeCString(v, "BoxID", r->BoxID);
}

template <> void TExchangeAL<NetKaCongConfig>::exchange(Json::Value &v, NetKaCongConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeCString(v, "ServerName", r->ServerName);
    x.exchangeInt(v, "Port", &r->Port);
    x.exchangeCString(v, "Username", r->Username);
    x.exchangeCString(v, "Password", r->Password);
}

template <>
void TExchangeAL<NetQDHeartBeatConfig>::exchange(Json::Value &v, NetQDHeartBeatConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeInt(v, "Interval", &r->Interval);
    x.exchangeCString(v, "ServerName", r->ServerName);
    x.exchangeInt(v, "Port", &r->Port);
    x.exchangeCString(v, "Username", r->Username);
    x.exchangeCString(v, "Password", r->Password);
}

template <>
void TExchangeAL<NetMonitorPlatformConfig>::exchange(Json::Value &v, NetMonitorPlatformConfig *r,
                                                     int direction) {
    const CJsonExchanger x(direction);
    // Enable is an int32_t in this record and in NetP2PServerConfig, so it goes through
    // exchangeInt; the other Enable fields here are bool.
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeCString(v, "ServerName", r->ServerName);
    x.exchangeInt(v, "Port", &r->Port);
    x.exchangeCString(v, "AgentId", r->AgentId);
    x.exchangeCString(v, "Type", r->Type);
}

template <>
void TExchangeAL<NetP2PServerConfig>::exchange(Json::Value &v, NetP2PServerConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Enable", &r->Enable);
    x.exchangeCString(v, "ServerName", r->ServerName);
    x.exchangeInt(v, "Port", &r->Port);
    x.exchangeCString(v, "Username", r->Username);
    x.exchangeCString(v, "Password", r->Password);
    x.exchangeCString(v, "ID", r->ID);
}

namespace {
// Read: every element of the member's array; written: one element an entry, no member
// for an empty list.
void exchangeNumbers(const CJsonExchanger &x, Json::Value &v, const char *key, std::vector<int32_t> *list) {
    if (x.direction() == mapping::kToJson) {
        // Tested before x.at is called, so an empty list leaves v untouched.
        if (list->empty())
            return;
        Json::Value &array = x.at(v, key);
        for (size_t i = 0; i < list->size(); ++i)
            x.exchangeInt(array, int(i), &(*list)[i]);
    } else if (x.direction() == mapping::kFromJson) {
        // A read replaces the list: without the clear, reading twice into one record would append
        // the second array to the first.
        list->clear();
        Json::Value &array = x.at(v, key);
        // An object also reports a size, its member count, so the type is tested first. With
        // anything but an array n is 0 and the list stays empty.
        const unsigned n = array.type() == Json::arrayValue ? array.size() : 0;
        for (unsigned i = 0; i < n; ++i) {
            // Declared inside the loop, so each element starts from zero and cannot take over the
            // number of the one before.
            int32_t number = 0;
            x.exchangeInt(array, int(i), &number);
            list->push_back(number);
        }
    }
}
} // namespace

template <> void TExchangeAL<BaiduCloudCfg>::exchange(Json::Value &v, BaiduCloudCfg *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeBool(v, "Enable", &r->Enable);
    x.exchangeCString(v, "APIKey", r->APIKey);
    x.exchangeCString(v, "SecretKey", r->SecretKey);
    x.exchangeCString(v, "AuthorizationCode", r->AuthorizationCode);
    x.exchangeCString(v, "accessToken", r->accessToken);
    x.exchangeCString(v, "refreshToken", r->refreshToken);
    x.exchangeCString(v, "deviceID", r->deviceID);
    x.exchangeCString(v, "userCode", r->userCode);
    x.exchangeCString(v, "qrcodeUrl", r->qrcodeUrl);
    x.exchangeCString(v, "streamID", r->streamID);
    x.exchangeCString(v, "describe", r->describe);
    x.exchangeInt(v, "state", &r->state);
    // The time is handed its own JSON value, looked up here, where the other fields hand over v
    // and a key.
    x.exchangeTime(x.at(v, "refreshTime"), &r->refreshTime);
    // The lists have no fixed length here; the limit of 32 channels is applied where the caller's
    // bytes are built.
    exchangeNumbers(x, v, "channelMain", &r->channelMain);
    exchangeNumbers(x, v, "channelExtra", &r->channelExtra);
    x.exchangeInt(v, "recordFileMode", &r->recordFileMode);
    x.exchangeInt(v, "recordFileSize", &r->recordFileSize);
    x.exchangeInt(v, "recordFileTime", &r->recordFileTime);
}
