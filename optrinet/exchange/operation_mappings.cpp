// Operation bodies: most are {"Action": name, "Parameter": {...}}; the lookup of
// "Parameter" (and of "AUX" and "POINT" inside it) inserts it, so a written body
// always has it once a field lies there.
#include "exchange/message_records.h"

#include <iterator>

namespace {

// Hands back a reference into v, so a field exchanged on it lands in the body itself. Json::Value
// holds object members in a std::map, so the reference stays good while further members are added
// to v.
Json::Value &parameter(const CJsonExchanger &x, Json::Value &v) {
    return x.at(v, "Parameter");
}

// The subscription bodies: "Action", then their integers under "Parameter".
struct IntField {
    const char *key;
    // Address of a member of the caller's record: the source when a body is written, the target
    // when one is read. Rows therefore belong to one record and are built anew in each call.
    int32_t *field;
};
// Serves both directions with one table of n rows. The three rows of FaceMonitorRequest, for a
// record holding 0, 1 and 0, give "Parameter": {"DeviceId": 0, "ChannelId": 1, "StreamId": 0}
// beside "Action".
void exchangeActionAndParameters(Json::Value &v, int32_t *action, const IntField *fields, size_t n,
                                 int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "Action", action, MediaActionNames);
    if (n == 0)
        return; // "Parameter" only once a field lies there
    // Looked up only after the test for n, because the lookup itself would leave an empty
    // "Parameter" in an action-only body.
    Json::Value &p = parameter(x, v);
    for (size_t i = 0; i < n; ++i)
        x.exchangeInt(p, fields[i].key, fields[i].field);
}

} // namespace

// Action goes through the same name table as playback and the subscription bodies, so a change to
// MediaActionNames changes all of them.
template <> void TExchangeAL<MonitorControl>::exchange(Json::Value &v, MonitorControl *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "Action", &r->Action, MediaActionNames);
    Json::Value &p = parameter(x, v);
    x.exchangeInt(p, "Channel", &r->Channel);
    x.exchangeEnum(p, "StreamType", &r->StreamType, MonitorStreamTypeNames);
    x.exchangeEnum(p, "TransMode", &r->TransMode, TransModeNames);
    x.exchangeEnum(p, "CombinMode", &r->CombinMode, CombinModeNames);
}

// The body has two levels that the flat record does not show: Action, StartTime and EndTime lie at
// the top, the other five fields under "Parameter".
template <> void TExchangeAL<PlayBackControl>::exchange(Json::Value &v, PlayBackControl *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "Action", &r->Action, MediaActionNames);
    Json::Value &p = parameter(x, v);
    x.exchangeEnum(p, "TransMode", &r->TransMode, TransModeNames);
    x.exchangeEnum(p, "PlayMode", &r->PlayMode, PlayModeNames);
    x.exchangeInt(p, "Value", &r->Value);
    x.exchangeString(p, "FileName", &r->FileName);
    // The times lie in the body itself.
    x.exchangeTime(x.at(v, "StartTime"), &r->StartTime);
    x.exchangeTime(x.at(v, "EndTime"), &r->EndTime);
    // p still refers to "Parameter" after the two times were added to v. The key has an underscore
    // here, unlike "StreamType" in the monitor body, and holds a number where that one holds a
    // name.
    x.exchangeInt(p, "Stream_Type", &r->Stream_Type);
}

template <> void TExchangeAL<SearchCondition>::exchange(Json::Value &v, SearchCondition *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Channel", &r->Channel);
    x.exchangeCString(v, "Type", r->Type);
    x.exchangeCString(v, "Event", r->Event);
    x.exchangeHex(v, "DriverTypeMask", &r->DriverTypeMask);
    x.exchangeTime(x.at(v, "BeginTime"), &r->BeginTime);
    x.exchangeTime(x.at(v, "EndTime"), &r->EndTime);
    // The monitor body has a name under this same key; here it is a hex value, so the two mappings
    // cannot share one call.
    x.exchangeHex(v, "StreamType", &r->StreamType);
    x.exchangeCString(v, "License", r->License);
}

// Unlike in SearchCondition, channel and stream type are each spread over a High and a Low member.
// The channel pair travels as plain integers, the stream-type pair in hex.
template <> void TExchangeAL<SearchByTime>::exchange(Json::Value &v, SearchByTime *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "HighChannel", &r->HighChannel);
    x.exchangeInt(v, "LowChannel", &r->LowChannel);
    x.exchangeCString(v, "Type", r->Type);
    x.exchangeCString(v, "Event", r->Event);
    x.exchangeInt(v, "Sync", &r->Sync);
    x.exchangeTime(x.at(v, "BeginTime"), &r->BeginTime);
    x.exchangeTime(x.at(v, "EndTime"), &r->EndTime);
    x.exchangeHex(v, "HighStreamType", &r->HighStreamType);
    x.exchangeHex(v, "LowStreamType", &r->LowStreamType);
}

// Type is a number turned into a name through LogQueryTypeNames, whereas the same key in the two
// record searches carries text from a character array.
template <>
void TExchangeAL<LogSearchCondition>::exchange(Json::Value &v, LogSearchCondition *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "Type", &r->Type, LogQueryTypeNames);
    x.exchangeInt(v, "LogPosition", &r->LogPosition);
    x.exchangeTime(x.at(v, "BeginTime"), &r->BeginTime);
    x.exchangeTime(x.at(v, "EndTime"), &r->EndTime);
}

template <>
void TExchangeAL<FacePictureControl>::exchange(Json::Value &v, FacePictureControl *r, int direction) {
    const IntField fields[] = {{"DeviceId", &r->DeviceId},
                               {"ChannelId", &r->ChannelId},
                               {"StreamId", &r->StreamId},
                               {"FeatureEn", &r->FeatureEn}};
    // std::size counts the rows, so a further integer needs a new row above and no change here.
    exchangeActionAndParameters(v, &r->Action, fields, std::size(fields), direction);
}

template <>
void TExchangeAL<FaceCompareResultControl>::exchange(Json::Value &v, FaceCompareResultControl *r,
                                                     int direction) {
    const IntField fields[] = {{"CaptureEn", &r->CaptureEn},
                               {"LibPicEn", &r->LibPicEn},
                               {"AlarmEn", &r->AlarmEn},
                               {"FeatureEn", &r->FeatureEn},
                               {"ChannelId", &r->ChannelId}};
    exchangeActionAndParameters(v, &r->Action, fields, std::size(fields), direction);
}

template <>
void TExchangeAL<FaceBlackAndWhitelListControl>::exchange(Json::Value &v, FaceBlackAndWhitelListControl *r,
                                                          int direction) {
    const IntField fields[] = {{"ChannelId", &r->ChannelId}};
    exchangeActionAndParameters(v, &r->Action, fields, std::size(fields), direction);
}

// Only the action travels.
template <>
void TExchangeAL<CarLicensePalateControl>::exchange(Json::Value &v, CarLicensePalateControl *r,
                                                    int direction) {
    // The null table is allowed because a count of 0 returns before the rows are used, and the
    // body stays at {"Action": name}.
    exchangeActionAndParameters(v, &r->Action, nullptr, 0, direction);
}

template <>
void TExchangeAL<FaceMonitorControl>::exchange(Json::Value &v, FaceMonitorControl *r, int direction) {
    const IntField fields[] = {{"DeviceId", &r->DeviceId},           {"ChannelId", &r->ChannelId},
                               {"StreamId", &r->StreamId},           {"FaceAttrEn", &r->FaceAttrEn},
                               {"FaceCmpInfoEn", &r->FaceCmpInfoEn}, {"UserExDataEn1", &r->UserExDataEn1},
                               {"CaptureEn", &r->CaptureEn},         {"FramePicEn", &r->FramePicEn},
                               {"LibPicEn", &r->LibPicEn},           {"BodyPicEn", &r->BodyPicEn}};
    exchangeActionAndParameters(v, &r->Action, fields, std::size(fields), direction);
}

template <>
void TExchangeAL<FaceMonitorRequest>::exchange(Json::Value &v, FaceMonitorRequest *r, int direction) {
    const IntField fields[] = {
        {"DeviceId", &r->DeviceId}, {"ChannelId", &r->ChannelId}, {"StreamId", &r->StreamId}};
    exchangeActionAndParameters(v, &r->Action, fields, std::size(fields), direction);
}

// Both reset fields lie beside "Action", not under "Parameter", so the helper of the subscription
// bodies does not fit here. The action has a name table of its own.
template <>
void TExchangeAL<_SDK_MachineControl_S>::exchange(Json::Value &v, _SDK_MachineControl_S *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "Action", &r->Action, MachineActionNames);
    x.exchangeInt(v, "ResetNet", &r->ResetNet);
    x.exchangeInt(v, "ResetUser", &r->ResetUser);
}

// The keys come from a table: the index into Restore is the value looked up in
// DefaultConfigPartNames, and that row's name is the key. If value 2 had the name "X", Restore[2]
// would travel under "X".
template <>
void TExchangeAL<DefaultConfigControl>::exchange(Json::Value &v, DefaultConfigControl *r, int direction) {
    const CJsonExchanger x(direction);
    // An index without a row in the table is passed over in both directions: it is not written,
    // and on reading its flag keeps what the caller put there.
    for (int i = 0; i < int(std::size(r->Restore)); ++i)
        if (const NameValueEntry *row = findValueEntry(DefaultConfigPartNames, i))
            x.exchangeBool(v, row->name, &r->Restore[i]);
}

template <> void TExchangeAL<LogControl>::exchange(Json::Value &v, LogControl *r, int direction) {
    CJsonExchanger(direction).exchangeEnum(v, "Action", &r->Action, LogActionNames);
}

// Which field follows the numbers depends on the action (on reading, the one just read).
template <>
void TExchangeAL<StorageDeviceControl>::exchange(Json::Value &v, StorageDeviceControl *r, int direction) {
    const CJsonExchanger x(direction);
    // Has to come before the switch: on reading, r->Action gets its value here, and a later call
    // would let the switch choose by whatever the record held before.
    x.exchangeEnum(v, "Action", &r->Action, StorageActionNames);
    x.exchangeInt(v, "SerialNo", &r->SerialNo);
    x.exchangeInt(v, "PartNo", &r->PartNo);
    switch (r->Action) {
    case 0: // SetType
        // Cases 0 and 3 share the field and the key but use different name tables, so the same
        // number can stand for different names.
        x.exchangeEnum(v, "Type", &r->Type, StoragePartitionTypeNames);
        break;
    case 2: { // Partition
        // An array of two objects with one key each: sizes 700 and 300 give [{"Record": 700},
        // {"SnapShot": 300}]. The position counts, so "SnapShot" is looked for only in the second
        // object.
        Json::Value &sizes = x.at(v, "PartitionSize");
        x.exchangeInt(x.at(sizes, 0), "Record", &r->PartitionSize[0]);
        x.exchangeInt(x.at(sizes, 1), "SnapShot", &r->PartitionSize[1]);
        break;
    }
    case 3: // Clear
        x.exchangeEnum(v, "Type", &r->Type, StorageClearTypeNames);
        break;
    // Other actions, 1 among them, carry only the action and the two numbers; Type and
    // PartitionSize are left untouched.
    default:
        break;
    }
}

// The selector is "Command", not "Action". The flat record is spread over "Parameter" and the
// "AUX" and "POINT" objects inside it, and all fields are exchanged whatever the command is.
template <> void TExchangeAL<PTZControl>::exchange(Json::Value &v, PTZControl *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "Command", &r->Command, PTZCommandNames);
    Json::Value &p = parameter(x, v);
    x.exchangeInt(p, "Step", &r->Step);
    x.exchangeInt(p, "Channel", &r->Channel);
    x.exchangeInt(p, "Preset", &r->Preset);
    x.exchangeInt(p, "Tour", &r->Tour);
    x.exchangeEnum(p, "Pattern", &r->Pattern, PTZPatternNames);
    x.exchangeEnum(p, "MenuOpts", &r->MenuOpts, PTZMenuOptNames);
    Json::Value &aux = x.at(p, "AUX");
    x.exchangeInt(aux, "Number", &r->Number);
    x.exchangeEnum(aux, "Status", &r->Status, PTZAuxStatusNames);
    // Adding "POINT" leaves p and aux valid. These four keys are in lower case, unlike the others
    // of this body: left 10 gives "left": 10.
    Json::Value &point = x.at(p, "POINT");
    x.exchangeInt(point, "left", &r->left);
    x.exchangeInt(point, "top", &r->top);
    x.exchangeInt(point, "right", &r->right);
    x.exchangeInt(point, "bottom", &r->bottom);
}

template <> void TExchangeAL<NetKeyBoardData>::exchange(Json::Value &v, NetKeyBoardData *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "Value", &r->Value, NetKeyValueNames);
    x.exchangeEnum(v, "Status", &r->Status, NetKeyStatusNames);
}

// Event is a number here, though the search bodies use the same key for text.
template <> void TExchangeAL<NetAlarmInfo>::exchange(Json::Value &v, NetAlarmInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Event", &r->Event);
    x.exchangeInt(v, "State", &r->State);
}

template <> void TExchangeAL<NetSnap>::exchange(Json::Value &v, NetSnap *r, int direction) {
    CJsonExchanger(direction).exchangeInt(v, "Channel", &r->Channel);
}

template <> void TExchangeAL<TransparentComm>::exchange(Json::Value &v, TransparentComm *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "CommName", &r->CommName, CommNameNames);
    x.exchangeEnum(v, "Action", &r->Action, TransparentActionNames);
}

template <> void TExchangeAL<UpLoadData>::exchange(Json::Value &v, UpLoadData *r, int direction) {
    CJsonExchanger(direction).exchangeInt(v, "UpLoadDataType", &r->UpLoadDataType);
}

template <> void TExchangeAL<NetFileControl>::exchange(Json::Value &v, NetFileControl *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "iAction", &r->iAction, NetFileActionNames);
    x.exchangeString(v, "Path", &r->Path);
}

template <>
void TExchangeAL<GPIO_CONTROL_INFO_S>::exchange(Json::Value &v, GPIO_CONTROL_INFO_S *r, int direction) {
    CJsonExchanger(direction).exchangeInt(v, "GPIOSec", &r->GPIOSec);
}

template <> void TExchangeAL<MusicPlayControl>::exchange(Json::Value &v, MusicPlayControl *r, int direction) {
    const CJsonExchanger x(direction);
    // The one action in these bodies that travels as its bare number, with no name table behind
    // it.
    x.exchangeInt(v, "Action", &r->Action);
    x.exchangeCString(v, "FileName", r->FileName);
}

// Also runs as part of the TalkControl body, so a change here alters that body too.
template <> void TExchangeAL<AudioInFormat>::exchange(Json::Value &v, AudioInFormat *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "BitRate", &r->BitRate);
    x.exchangeInt(v, "SampleRate", &r->SampleRate);
    x.exchangeInt(v, "SampleBit", &r->SampleBit);
    x.exchangeEnum(v, "EncodeType", &r->EncodeType, AudioEncodeTypeNames);
}

template <> void TExchangeAL<TalkControl>::exchange(Json::Value &v, TalkControl *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "Action", &r->Action, TalkActionNames);
    // The nested mapping builds its own exchanger, so it is given the raw direction and the
    // "AudioFormat" node; its four members then lie one level below "Action".
    TExchangeAL<AudioInFormat>::exchange(x.at(v, "AudioFormat"), &r->AudioFormat, direction);
}

template <>
void TExchangeAL<TalkChannelControl>::exchange(Json::Value &v, TalkChannelControl *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "Action", &r->Action, TalkActionNames);
    x.exchangeInt(v, "Channel", &r->Channel);
}

template <> void TExchangeAL<UpgradeControl>::exchange(Json::Value &v, UpgradeControl *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "Action", &r->Action, UpgradeActionNames);
    x.exchangeEnum(v, "Type", &r->Type, UpgradeTypeNames);
    x.exchangeString(v, "FileName", &r->FileName);
    x.exchangeInt(v, "FileLength", &r->FileLength);
    // In hex, unlike FileLength just above, which is a plain number.
    x.exchangeHex(v, "CRC", &r->CRC);
    x.exchangeString(v, "Md5", &r->Md5);
}
