// Login and account bodies. Lines follow each record's visit order: reads insert
// absent members in that order, which the device never sees but the tree does.
#include "exchange/message_records.h"

namespace {

// The direction values handed to every exchange and to CJsonExchanger; the list code below does
// nothing for any other value.
constexpr int kToJson = 0;
constexpr int kFromJson = 1;

// Both list mappings: one entry per array element, appended when read.
template <typename Entry> void exchangeEntries(Json::Value &value, std::vector<Entry> *list, int direction) {
    // Reading appends and does not clear the list, so a list that already holds 2 entries and
    // reads 3 ends with 5. Pass an empty one for a fresh result.
    if (direction == kFromJson) {
        const unsigned n = value.size();
        for (unsigned i = 0; i < n; ++i) {
            // A new value-initialised entry for each element, so nothing carries over from the
            // element before.
            Entry entry{};
            TExchangeAL<Entry>::exchange(value[i], &entry, kFromJson);
            list->push_back(std::move(entry));
        }
    } else if (direction == kToJson) {
        // Writing an empty list does not touch the value: a null one stays null and does not
        // become an empty array. The index is cast to unsigned because a size_t would be ambiguous
        // between JsonCpp's int and unsigned overloads.
        for (size_t i = 0; i < list->size(); ++i)
            TExchangeAL<Entry>::exchange(value[unsigned(i)], &(*list)[i], kToJson);
    }
}

} // namespace

template <> void TExchangeAL<LoginRequest>::exchange(Json::Value &v, LoginRequest *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeString(v, "UserName", &r->UserName);
    x.exchangeString(v, "PassWord", &r->PassWord);
    x.exchangeEnum(v, "LoginType", &r->LoginType, LoginTypeNames);
    // EncryptTypeNames also serves the password change and DASLoginInfo, so a change to the table
    // reaches all three bodies.
    x.exchangeEnum(v, "EncryptType", &r->EncryptType, EncryptTypeNames);
}

template <> void TExchangeAL<LoginResponse>::exchange(Json::Value &v, LoginResponse *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "Ret", &r->Ret);
    x.exchangeHex(v, "SessionID", &r->SessionID);
    x.exchangeEnum(v, "DeviceType", &r->DeviceType, DeviceTypeNames);
    // A plain integer here, while DASLoginInfo passes its member of the same name through
    // exchangeHex.
    x.exchangeInt(v, "ChannelNum", &r->ChannelNum);
    x.exchangeInt(v, "AliveInterval", &r->AliveInterval);
    x.exchangeInt(v, "ExtraChannel", &r->ExtraChannel);
    x.exchangeInt(v, "SmartDevType", &r->SmartDevType);
}

// Carries the old and the new password under one EncryptType, so both have to be in the same form.
template <>
void TExchangeAL<ModifyPasswordRequest>::exchange(Json::Value &v, ModifyPasswordRequest *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeHex(v, "SessionID", &r->SessionID);
    x.exchangeString(v, "UserName", &r->UserName);
    x.exchangeString(v, "PassWord", &r->PassWord);
    x.exchangeString(v, "NewPassWord", &r->NewPassWord);
    x.exchangeEnum(v, "EncryptType", &r->EncryptType, EncryptTypeNames);
}

template <> void TExchangeAL<AuthorityList>::exchange(Json::Value &v, AuthorityList *r, int direction) {
    if (direction == kFromJson) {
        const unsigned n = v.size();
        // Reading appends here too. asString also turns numbers and booleans into text, but
        // JsonCpp throws for an element that is itself an array or object.
        for (unsigned i = 0; i < n; ++i)
            r->push_back(v[i].asString());
    } else if (direction == kToJson) {
        for (size_t i = 0; i < r->size(); ++i)
            v[unsigned(i)] = Json::Value((*r)[i]);
    }
}

template <> void TExchangeAL<UserConfig>::exchange(Json::Value &v, UserConfig *r, int direction) {
    const CJsonExchanger x(direction);
    // AuthorityList is both the type that selects the mapping and the name of the member passed to
    // it. x.at yields the nested value, so the list mapping sees only the array and not the whole
    // user.
    TExchangeAL<AuthorityList>::exchange(x.at(v, "AuthorityList"), &r->AuthorityList, direction);
    x.exchangeString(v, "Name", &r->Name);
    // Spelled "Password" here but "PassWord" in the login bodies. JSON names are case-sensitive,
    // so the two cannot be unified without changing the messages.
    x.exchangeString(v, "Password", &r->Password);
    x.exchangeString(v, "Memo", &r->Memo);
    x.exchangeString(v, "Group", &r->Group);
    x.exchangeBool(v, "Reserved", &r->Reserved);
    x.exchangeBool(v, "Sharable", &r->Sharable);
}

template <> void TExchangeAL<UserConfigList>::exchange(Json::Value &v, UserConfigList *r, int direction) {
    // Entry is deduced from the list's vector type, which leads to the UserConfig mapping for each
    // element. That specialisation has to be declared before this use, so keep it above.
    exchangeEntries(v, r, direction);
}

// A group shares the user's rights list, name and memo, but has no password, group or flags.
template <> void TExchangeAL<GroupConfig>::exchange(Json::Value &v, GroupConfig *r, int direction) {
    const CJsonExchanger x(direction);
    TExchangeAL<AuthorityList>::exchange(x.at(v, "AuthorityList"), &r->AuthorityList, direction);
    x.exchangeString(v, "Name", &r->Name);
    x.exchangeString(v, "Memo", &r->Memo);
}

template <> void TExchangeAL<GroupConfigList>::exchange(Json::Value &v, GroupConfigList *r, int direction) {
    exchangeEntries(v, r, direction);
}

template <> void TExchangeAL<ModifyUserConfig>::exchange(Json::Value &v, ModifyUserConfig *r, int direction) {
    const CJsonExchanger x(direction);
    // Two separate names travel in this body: this outer one and the Name inside "User", which the
    // nested UserConfig mapping handles. Nothing here makes them agree.
    x.exchangeString(v, "Name", &r->Name);
    TExchangeAL<UserConfig>::exchange(x.at(v, "User"), &r->User, direction);
}

template <>
void TExchangeAL<ModifyGroupConfig>::exchange(Json::Value &v, ModifyGroupConfig *r, int direction) {
    const CJsonExchanger x(direction);
    // The outer name is "GroupName", not "Name" as in the user version; the group's own Name sits
    // inside "Group".
    x.exchangeString(v, "GroupName", &r->GroupName);
    TExchangeAL<GroupConfig>::exchange(x.at(v, "Group"), &r->Group, direction);
}

template <>
void TExchangeAL<DeleteAccountRequest>::exchange(Json::Value &v, DeleteAccountRequest *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeHex(v, "SessionID", &r->SessionID);
    x.exchangeString(v, "Name", &r->Name);
}

template <> void TExchangeAL<DASLoginInfo>::exchange(Json::Value &v, DASLoginInfo *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeString(v, "UserName", &r->UserName);
    x.exchangeString(v, "PassWord", &r->PassWord);
    x.exchangeEnum(v, "EncryptType", &r->EncryptType, EncryptTypeNames);
    x.exchangeEnum(v, "DeviceType", &r->DeviceType, DeviceTypeNames);
    x.exchangeString(v, "DeviceID", &r->DeviceID);
    // Goes through exchangeHex, unlike the channel count of LoginResponse, so the two lines are
    // not interchangeable.
    x.exchangeHex(v, "ChannelNum", &r->ChannelNum);
}

template <> void TExchangeAL<CarPlateConfig>::exchange(Json::Value &v, CarPlateConfig *r, int direction) {
    CJsonExchanger(direction).exchangeString(v, "PlateName", &r->PlateName);
}

template <> void TExchangeAL<SerialNoAbility>::exchange(Json::Value &v, SerialNoAbility *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeString(v, "SerialNo", &r->SerialNo);
    x.exchangeString(v, "ProductType", &r->ProductType);
}

template <> void TExchangeAL<NVR_OPERATION_UI>::exchange(Json::Value &v, NVR_OPERATION_UI *r, int direction) {
    const CJsonExchanger x(direction);
    // The type and both coordinates pass as plain integers, with no scaling or range check at this
    // point.
    x.exchangeInt(v, "MouseType", &r->MouseType);
    x.exchangeInt(v, "XPoint", &r->XPoint);
    x.exchangeInt(v, "YPoint", &r->YPoint);
}
