// Bodies a device pushes or answers with: the alarm, the three state messages, the
// NAT status, the upgrade information and the file, log and music lists.
#include "exchange/message_records.h"

#include <cstring>
#include <iterator>

namespace {

constexpr int kFromJson = 1;

// The count of a list read from its array, clipped to what the record holds: a
// device that sends more entries than the record has room for loses the surplus
// rather than overwriting what lies behind the record.
int32_t clippedCount(const Json::Value &array, int capacity) {
    const unsigned size = array.size();
    // The comparison is made in unsigned, so a huge size cannot turn negative and slip under the
    // limit. With a capacity of 64, 70 elements give 64 and 10 give 10. A null value has size 0,
    // which leaves the list empty.
    return size > unsigned(capacity) ? capacity : int32_t(size);
}

// Num comes from whoever filled the record, so it is bounded before it drives a loop over the
// fixed array: with a capacity of 64, -3 gives 0 and 70 gives 64.
int32_t entriesToWrite(int32_t count, int capacity) {
    return count < 0 ? 0 : count > capacity ? capacity : count;
}

} // namespace

template <> void TExchangeAL<SDK_ALARM_INFO>::exchange(Json::Value &v, SDK_ALARM_INFO *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Channel", &r->Channel);
    x.exchangeEnum(v, "Event", &r->Event, AlarmEventNames);
    x.exchangeEnum(v, "Status", &r->Status, AlarmStatusNames);
    x.exchangeInt(v, "in", &r->in);
    x.exchangeInt(v, "out", &r->out);
    x.exchangeInt(v, "change", &r->change);
    x.exchangeTime(x.at(v, "StartTime"), &r->StartTime);
    // Reading always visits the member; writing leaves it out when the text is empty. A record to
    // be written therefore needs ExtInfo terminated at its first byte if there is nothing to send.
    if (direction == kFromJson || r->ExtInfo[0] != 0)
        x.exchangeCString(v, "ExtInfo", r->ExtInfo);
}

template <> void TExchangeAL<RecordStateInfo>::exchange(Json::Value &v, RecordStateInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Channel", &r->Channel);
    // The state is a plain integer here, whereas DigitState below goes through a table of names.
    x.exchangeInt(v, "RecordState", &r->RecordState);
}

template <> void TExchangeAL<DigitStateInfo>::exchange(Json::Value &v, DigitStateInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Channel", &r->Channel);
    x.exchangeEnum(v, "DigitState", &r->DigitState, DigitStateNames);
}

template <> void TExchangeAL<TitleNameInfo>::exchange(Json::Value &v, TitleNameInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Channel", &r->Channel);
    x.exchangeString(v, "TitleName", &r->TitleName);
}

template <> void TExchangeAL<NatStatusInfo>::exchange(Json::Value &v, NatStatusInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeEnum(v, "NatStatus", &r->NatStatus, NatStatusNames);
    // "NaInfoCode" is the name looked up in the message itself, so respelling the string changes
    // the format and not just the code.
    x.exchangeString(v, "NaInfoCode", &r->NaInfoCode);
}

// "LogoArea" is read only when both of its members are texts; otherwise both are 0.
template <> void TExchangeAL<UpgradeInfo>::exchange(Json::Value &v, UpgradeInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeString(v, "Serial", &r->Serial);
    x.exchangeString(v, "Hardware", &r->Hardware);
    x.exchangeString(v, "Vendor", &r->Vendor);
    Json::Value &area = x.at(v, "LogoArea");
    if (direction == kFromJson) {
        // The const reference selects JsonCpp's const operator[], which returns a null value for
        // an absent member. The non-const one would insert the member into the tree merely by
        // testing it.
        const Json::Value &reading = area;
        if (reading["Begin"].type() == Json::stringValue && reading["End"].type() == Json::stringValue) {
            x.exchangeHex(area, "Begin", &r->Begin);
            x.exchangeHex(area, "End", &r->End);
        } else {
            // Set explicitly because the record may still hold values from earlier use. A text
            // Begin beside a numeric End also ends up here, so half an area is never kept.
            r->Begin = 0;
            r->End = 0;
        }
        return;
    }
    // Writing has no such condition: both members go out even when they are 0.
    x.exchangeHex(area, "Begin", &r->Begin);
    x.exchangeHex(area, "End", &r->End);
}

template <> void TExchangeAL<FileList>::exchange(Json::Value &v, FileList *r, int direction) {
    const CJsonExchanger x(direction);
    int32_t count = entriesToWrite(r->Num, FileList::kCapacity);
    if (direction == kFromJson) {
        // Clears the whole record, so entries past the count read as zeros and empty texts. This
        // is valid only while FileList stays a plain struct; a std::string or a virtual method in
        // it would be destroyed by the memset.
        std::memset(r, 0, sizeof *r);
        // Num and the loop bound are set together, so the record never claims more entries than
        // were read.
        r->Num = count = clippedCount(v, FileList::kCapacity);
    }
    for (int32_t i = 0; i < count; ++i) {
        Json::Value &element = x.at(v, i);
        FileListEntry &entry = r->Files[i];
        x.exchangeInt(element, "DiskNo", &entry.DiskNo);
        x.exchangeInt(element, "SerialNo", &entry.SerialNo);
        // The length goes through exchangeHex, unlike the two numbers above it.
        x.exchangeHex(element, "FileLength", &entry.FileLength);
        x.exchangeCString(element, "FileName", entry.FileName);
        x.exchangeTime(x.at(element, "BeginTime"), &entry.BeginTime);
        x.exchangeTime(x.at(element, "EndTime"), &entry.EndTime);
    }
}

template <> void TExchangeAL<LogList>::exchange(Json::Value &v, LogList *r, int direction) {
    const CJsonExchanger x(direction);
    int32_t count = entriesToWrite(r->Num, LogList::kCapacity);
    if (direction == kFromJson) {
        // Same pattern as FileList, with the same condition: LogList and its entries must stay
        // plain data.
        std::memset(r, 0, sizeof *r);
        r->Num = count = clippedCount(v, LogList::kCapacity);
    }
    for (int32_t i = 0; i < count; ++i) {
        Json::Value &element = x.at(v, i);
        LogListEntry &entry = r->Logs[i];
        x.exchangeCString(element, "Type", entry.Type);
        x.exchangeCString(element, "User", entry.User);
        x.exchangeCString(element, "Data", entry.Data);
        x.exchangeInt(element, "Position", &entry.Position);
        x.exchangeTime(x.at(element, "Time"), &entry.Time);
    }
}

template <> void TExchangeAL<MusicFileList>::exchange(Json::Value &v, MusicFileList *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Action", &r->Action);
    Json::Value &names = x.at(v, "FileName");
    // There is no count in this record: every slot is visited in both directions, so a name keeps
    // its position and empty slots are visited too. Elements beyond the last slot are ignored when
    // reading.
    for (int i = 0; i < int(std::size(r->FileName)); ++i)
        x.exchangeCString(names, i, r->FileName[i]);
}
