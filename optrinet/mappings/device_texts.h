/*
 * Selects, by overload on the record type, which char arrays a conversion callback rewrites in
 * place, so generic code can call convertTexts(f, record) without knowing the fields. convertText
 * supplies each array's width, and convertServer covers the RemoteServer block that several
 * records share. A field not named in its record's overload keeps its bytes, so a new text field
 * has to be added here to be converted.
 */
#pragma once
// The texts of the network and platform records that are UTF-8 on the wire and in
// the local code page in the callers' records. One visit a record hands each such
// field (its array and width) to the conversion: the reply rows convert to the
// local code page, the sets to UTF-8, over the same fields.
#include "mappings/human_wifi_records.h"
#include "mappings/mobile_access_records.h"
#include "mappings/network_service_records.h"
#include "mappings/platform_access_records.h"

#include <cstddef>

namespace mapping {

using TextConversion = void (*)(char *field, size_t width);

// N is deduced from the array and counts the terminator's byte, so the callback gets the full
// capacity, not the text length. A char pointer does not match the parameter, which stops a lost
// width at compile time.
template <size_t N> void convertText(TextConversion f, char (&field)[N]) {
    f(field, N);
}
// The flags exist because records differ in which server texts they convert: NTP passes only the
// name and PPPoE only the user.
inline void convertServer(TextConversion f, RemoteServer &s, bool name, bool user) {
    if (name)
        convertText(f, s.Name);
    if (user)
        convertText(f, s.UserName);
}

inline void convertTexts(TextConversion f, SDK_NetEmailConfig &r) {
    convertText(f, r.Title);
    convertServer(f, r.MailServer, true, true);
    convertText(f, r.SendAddr);
    // The reference matters: a plain auto would decay each element to a pointer, which convertText
    // does not accept.
    for (auto &to : r.Recievers)
        convertText(f, to);
}
inline void convertTexts(TextConversion f, SDK_NetNTPConfig &r) {
    convertServer(f, r.Server, true, false);
}
inline void convertTexts(TextConversion f, SDK_NetPPPoEConfig &r) {
    convertServer(f, r.Server, false, true);
}
inline void convertTexts(TextConversion f, SDK_FtpServerConfig &r) {
    convertText(f, r.Directory);
    convertServer(f, r.Server, true, true);
}
inline void convertTexts(TextConversion f, SDK_NetDDNSConfigALL &r) {
    // Visits every entry of the array, in use or not, by reference so that the change lands in the
    // record.
    for (SDK_NetDDNSConfig &e : r.entries) {
        convertText(f, e.HostName);
        convertServer(f, e.Server, true, true);
    }
}
inline void convertTexts(TextConversion f, NetARSPConfigAll &r) {
    for (NetARSPConfig &e : r.entries)
        convertServer(f, e.Server, true, true);
}
inline void convertTexts(TextConversion f, NetAlarmServerConfigAll &r) {
    for (NetAlarmServerConfig &e : r.entries)
        convertServer(f, e.Server, true, false);
}
inline void convertTexts(TextConversion f, NetWIFIConnectConfig &r) {
    convertText(f, r.SSIDName);
    // The count is a field of the record, so it is bounded by the array's capacity before it
    // drives the loop; entries beyond it stay unconverted.
    const int n = boundedCount(r.ScanListNum, kWifiScanEntries);
    for (int i = 0; i < n; ++i)
        convertText(f, r.ScanList[i].Ssid);
}
inline void convertTexts(TextConversion f, NetDASConfig &r) {
    convertText(f, r.DeviceID);
    convertText(f, r.ServerAddr);
    convertText(f, r.UserName);
}
// Converts the password along with the other texts, as the VPN overload does, while the
// NetDASConfig overload above does not.
inline void convertTexts(TextConversion f, NetLocalSdkPlatformConfig &r) {
    convertText(f, r.ServerName);
    convertText(f, r.ID);
    convertText(f, r.UserName);
    convertText(f, r.Password);
}
inline void convertTexts(TextConversion f, NetGodEyeConfig &r) {
    convertText(f, r.MainServerName);
    convertText(f, r.ExServerName);
}
inline void convertTexts(TextConversion f, NetNatConfig &r) {
    convertText(f, r.Addr);
}
inline void convertTexts(TextConversion f, NetVPNConfig &r) {
    convertText(f, r.UserName);
    convertText(f, r.Password);
}
inline void convertTexts(TextConversion f, NetC7PlatformConfig &r) {
    convertText(f, r.ServerAddr);
    convertText(f, r.PUID);
}
inline void convertTexts(TextConversion f, NetQDHeartBeatConfig &r) {
    convertText(f, r.ServerName);
    convertText(f, r.Username);
}
inline void convertTexts(TextConversion f, NetMonitorPlatformConfig &r) {
    convertText(f, r.ServerName);
}
inline void convertTexts(TextConversion f, NetP2PServerConfig &r) {
    convertText(f, r.ServerName);
}

} // namespace mapping
