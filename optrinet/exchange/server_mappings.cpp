// The records of the listening servers.
#include "exchange/server_records.h"

#include "exchange/name_tables.h"

// Event, SerialID and Descrip are std::string members, so this record has to be constructed; it
// cannot be zeroed as bytes like the plain network records.
template <> void TExchangeAL<AlarmCenterMsg>::exchange(Json::Value &v, AlarmCenterMsg *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeHex(v, "Address", &r->Address);
    x.exchangeInt(v, "Channel", &r->Channel);
    x.exchangeEnum(v, "Type", &r->Type, AlarmCenterTypeNames);
    x.exchangeEnum(v, "Status", &r->Status, AlarmCenterStatusNames);
    x.exchangeTime(x.at(v, "StartTime"), &r->StartTime);
    x.exchangeString(v, "Event", &r->Event);
    x.exchangeString(v, "SerialID", &r->SerialID);
    x.exchangeString(v, "Descrip", &r->Descrip);
}

template <>
void TExchangeAL<SDK_CONFIG_NET_COMMON_V2>::exchange(Json::Value &v, SDK_CONFIG_NET_COMMON_V2 *r,
                                                     int direction) {
    const CJsonExchanger x(direction);
    const bool reading = direction == 1;
    // Through the const reference, operator[] gives a null value for a missing key; on v itself it
    // would insert the key as a null member.
    const Json::Value &read = v; // looks without adding members
    x.exchangeCString(v, "HostName", r->HostName);
    x.exchangeHex(v, "HostIP", &r->HostIP);
    x.exchangeHex(v, "Submask", &r->Submask);
    x.exchangeHex(v, "GateWay", &r->GateWay);
    x.exchangeInt(v, "HttpPort", &r->HttpPort);
    x.exchangeInt(v, "TCPPort", &r->TCPPort);
    x.exchangeInt(v, "TCPMaxConn", &r->TCPMaxConn);
    x.exchangeInt(v, "SSLPort", &r->SSLPort);
    x.exchangeInt(v, "UDPPort", &r->UDPPort);
    x.exchangeEnum(v, "MonMode", &r->MonMode, MonModeNames);
    x.exchangeInt(v, "MaxBps", &r->MaxBps);
    x.exchangeEnum(v, "TransferPlan", &r->TransferPlan, TransferPlanNames);
    x.exchangeBool(v, "UseHSDownLoad", &r->UseHSDownLoad);
    x.exchangeCString(v, "MAC", r->MAC);
    // An absent serial number leaves the field; an absent channel count is 1.
    if (!reading || !read["SN"].isNull())
        x.exchangeCString(v, "SN", r->SN);
    // Asked before the member is exchanged, so that the answer describes the document as it
    // arrived. An explicit null counts as absent too. On writing this is false, and ChannelNum
    // goes out as the record has it.
    const bool noChannels = reading && read["ChannelNum"].isNull();
    x.exchangeInt(v, "ChannelNum", &r->ChannelNum);
    if (noChannels)
        r->ChannelNum = 1;
    x.exchangeInt(v, "DeviceType", &r->DeviceType);
    x.exchangeCString(v, "UserName", r->UserName);
    x.exchangeCString(v, "PassWd", r->PassWd);
    x.exchangeCString(v, "KernelVer", r->KernelVer);
    x.exchangeCString(v, "WebVer", r->WebVer);
    x.exchangeCString(v, "AlgorithmVer", r->AlgorithmVer);
    x.exchangeCString(v, "ModelVer", r->ModelVer);
    // SubIP lies last in the record, at offset 824, though it is exchanged between other keys
    // here. The order of these calls is free; the layout is held by the static_assert.
    x.exchangeHex(v, "SubIP", &r->SubIP);
    x.exchangeCString(v, "IPV6Addr", r->IPV6Addr);
    x.exchangeCString(v, "Customer", r->Customer);
    x.exchangeCString(v, "PlatformVersion", r->PlatformVersion);
    x.exchangeCString(v, "Param2", r->Param2);
}

// Mostly the same keys as the search record, but another layout: there SN follows MAC at offset
// 141, here UserName does. The two structs cannot be cast into each other, so a key common to both
// has to be changed in both mappings.
template <> void TExchangeAL<NetCommonConfig>::exchange(Json::Value &v, NetCommonConfig *r, int direction) {
    const CJsonExchanger x(direction);
    x.exchangeCString(v, "HostName", r->HostName);
    x.exchangeHex(v, "HostIP", &r->HostIP);
    x.exchangeHex(v, "Submask", &r->Submask);
    x.exchangeHex(v, "GateWay", &r->GateWay);
    x.exchangeInt(v, "HttpPort", &r->HttpPort);
    x.exchangeInt(v, "TCPPort", &r->TCPPort);
    x.exchangeInt(v, "SSLPort", &r->SSLPort);
    x.exchangeInt(v, "UDPPort", &r->UDPPort);
    x.exchangeInt(v, "TCPMaxConn", &r->TCPMaxConn);
    x.exchangeEnum(v, "MonMode", &r->MonMode, MonModeNames);
    x.exchangeInt(v, "MaxBps", &r->MaxBps);
    x.exchangeEnum(v, "TransferPlan", &r->TransferPlan, TransferPlanNames);
    x.exchangeBool(v, "UseHSDownLoad", &r->UseHSDownLoad);
    x.exchangeCString(v, "MAC", r->MAC);
    x.exchangeCString(v, "UserName", r->UserName);
    x.exchangeCString(v, "PassWd", r->PassWd);
    x.exchangeInt(v, "SubIpEnable", &r->SubIpEnable);
    // A key without a field: always written as 0, never read.
    if (direction == 0) {
        // exchangeInt takes an address even for writing, so a local zero supplies it. That keeps
        // the key in the body without adding a field to the 276-byte record.
        int32_t none = 0;
        x.exchangeInt(v, "EncryptType", &none);
    }
}
