// Parameter-page access shared by the configuration slots, and the slots of the
// network, channel-name, IP-channel and time pages.
#include "vsdk/zvsdk/zvsdk_params.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "vsdk/api/result_guard.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"

namespace vsdk {
namespace zv {

// Only the disk, base network and Wi-Fi pages wait as long as the caller's setting; other pages
// send 0. A setting of 0 or less also gives 0, since casting -1 to unsigned would ask for
// 4294967295 ms.
uint32_t pageTimeoutMs(uint32_t page, int configReplyMs) {
    if (page != kPageDisks && page != kPageNetworkBase && page != kPageWifi)
        return 0;
    return configReplyMs > 0 ? static_cast<uint32_t>(configReplyMs) : 0;
}

// Runs one query whose results arrive through the callbacks of the collection, which must
// therefore outlive the call. Nothing here empties it, so each query needs a new one. True means a
// non-zero answer; the elements still have to be counted, as setChannelsInfo does.
bool queryList(ZVNetConnection *handle, uint32_t page, ZvPageCollection &collection, bool channelSelection,
               int configReplyMs) {
    const auto request = allChannelsRequest();
    ZvParamBlock block;
    block.type = page;
    block.request = channelSelection ? request.data() : nullptr;
    // A page without a head, such as the channel names with head size 0, leaves the head size and
    // callback as the block sets them up.
    if (collection.headSize) {
        block.headSize = static_cast<uint32_t>(collection.headSize);
        block.headCallback = &ZvPageCollection::headCallback;
    }
    block.elementSize = static_cast<uint32_t>(collection.elementSize);
    block.elementCallback = &ZvPageCollection::elementCallback;
    block.user = &collection;
    block.timeoutMs = pageTimeoutMs(page, configReplyMs);
    return zvnetExports().queryParam(handle, &block) != 0;
}

// Reads a page that is one fixed-size record. ZVNet's answer is returned untouched because the
// callers judge it differently: readTimePage accepts 1 alone, readNetworkPage anything but 0.
int queryRecord(ZVNetConnection *handle, uint32_t page, std::vector<uint8_t> &record, size_t size,
                int configReplyMs) {
    record.assign(size, 0);
    // The record starts with its own size as a 32-bit number, so size must be at least 4. It has
    // to be in place before the query is sent.
    writeU32(record.data(), static_cast<uint32_t>(size));
    ZvParamExBlock block;
    block.type = page;
    block.record = record.data();
    block.recordSize = static_cast<uint32_t>(size);
    block.timeoutMs = pageTimeoutMs(page, configReplyMs);
    return zvnetExports().queryParamEx(handle, &block);
}

// Writes a page from a head, a list of elements, or both. Head-only pages such as 511 and 524 pass
// an empty list, which becomes a null pointer and a count of 0. ZVNet's answer is returned for the
// caller to judge.
int writePage(ZVNetConnection *handle, uint32_t page, const uint8_t *head,
              const std::vector<std::vector<uint8_t>> &elements, int configReplyMs) {
    // ZVNet takes the elements as one array of equal-sized records.
    std::vector<uint8_t> packed;
    if (!elements.empty()) {
        const size_t size = elements.front().size();
        packed.reserve(size * elements.size());
        for (const auto &e : elements) {
            // An element of another size would shift all that follow it in the packed array, so
            // nothing is sent and 0 comes back.
            if (e.size() != size)
                return 0;
            packed.insert(packed.end(), e.begin(), e.end());
        }
    }
    ZvSetParamBlock block;
    block.type = page;
    block.head = head;
    block.elements = packed.empty() ? nullptr : packed.data();
    block.count = static_cast<uint32_t>(elements.size());
    block.timeoutMs = pageTimeoutMs(page, configReplyMs);
    return zvnetExports().setParam(handle, &block);
}

// Text may fill its field without a zero byte, so the search stops at width: a 40-byte channel
// name comes back whole, a shorter one ends at its first zero.
std::string fieldText(const uint8_t *field, size_t width) {
    const void *end = std::memchr(field, 0, width);
    return std::string(reinterpret_cast<const char *>(field),
                       end ? static_cast<const uint8_t *>(end) - field : width);
}

// Longer text is cut at width and then has no zero byte; a caller that needs one passes a smaller
// width. The tail is cleared so that nothing of an older name remains: "Gate" in 40 bytes is
// followed by 36 zeros.
void putFieldText(uint8_t *field, size_t width, const std::string &text) {
    const size_t n = std::min(width, text.size());
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, width - n);
}

} // namespace zv
} // namespace vsdk

using vsdk::zv::fieldText;
using vsdk::zv::putFieldText;
using vsdk::zv::readU32;
using vsdk::zv::writeApplied;
using vsdk::zv::writeU32;
using vsdk::zv::zvnetExports;

namespace {

// Page 511.
constexpr size_t kNetAddressAt = 4, kNetMaskAt = 8, kNetGatewayAt = 12, kNetModeAt = 24, kNetDns1At = 28,
                 kNetDns2At = 32, kNetDhcpAt = 268;
// Page 502 and the device information.
constexpr size_t kSystemMacAt = 81, kSystemMacWidth = 36;
constexpr size_t kDevUserKeyAt = 160;
// Page 532.
constexpr size_t kWifiTextAt = 40;
// Page 573.
constexpr size_t kChannelNameAt = 16, kChannelNameWidth = 40;
// Page 530; text widths end at the next field (sIPAddr at the element's end).
constexpr size_t kIpcSelectorAt = 4, kIpcPortAt = 12, kIpcUserAt = 16, kIpcPasswordAt = 52,
                 kIpcCredWidth = 36, kIpcProtocolAt = 89, kIpcEnableAt = 90, kIpcStatusAt = 92,
                 kIpcMacAt = 104, kIpcMacWidth = 72, kIpcTypeAt = 176, kIpcTypeWidth = 36,
                 kIpcAddressAt = 328, kIpcAddressWritten = 64;
constexpr size_t kIpcCredLimit = 35; // a zero byte ends the text inside its field
// Page 310.
constexpr size_t kFoundAddressAt = 4, kFoundMaskAt = 8, kFoundGatewayAt = 12, kFoundPortAt = 24,
                 kFoundTypeAt = 32, kFoundTypeWidth = 8, kFoundProtocolAt = 148, kFoundMacAt = 152;
// Page 524.
constexpr size_t kTimeDstSectionAt = 4, kTimeYearAt = 8, kTimeMonthAt = 10, kTimeDayAt = 11, kTimeHourAt = 12,
                 kTimeMinuteAt = 13, kTimeSecondAt = 14, kTimeDateModeAt = 17, kTimeDstAt = 18,
                 kTimeRulesAt = 32, kTimeNtpSectionAt = 48, kTimeNtpAddrAt = 52, kTimeUseNtpAt = 56,
                 kTimeZoneAt = 57, kTimeSyncPeriodAt = 64;
// Copied over bytes 32 to 47 of the time page at each time write; its 16 bytes end exactly where
// the NTP section begins at 48.
constexpr uint8_t kTimeRules[16] = {3, 4, 1, 0, 1, 0, 0, 0, 10, 4, 1, 0, 1, 0, 0, 0};
constexpr int kUtcZone = 14;

// One wait for the whole process, not one per backend; atomic because it may be set while another
// thread is about to sleep.
std::atomic<int> digitalChannelWaitMs{2000};

// To be called straight after the failing call, before another ZVNet call can replace the error.
int32_t lastZvError() {
    return static_cast<int32_t>(zvnetExports().getLastError());
}

// A standard-output line of the configuration slots.
void stdoutLine(const std::string &text) {
    vsdk::vsdkTrace("\n" + text + "\n");
}

void digitalChannelWait() {
    // Loaded once, so the value tested is the value slept; 0 or less means no wait.
    const int ms = digitalChannelWaitMs.load();
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string dashesToColons(std::string text) {
    std::replace(text.begin(), text.end(), '-', ':');
    return text;
}

std::string dottedDecimal(const uint8_t address[4]) {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) +
           "." + std::to_string(address[3]);
}

// Codes 0 to 33 pass unchanged; 34 and up read as UTC, 14.
int zoneFromDevice(uint8_t zone) {
    return zone <= 33 ? zone : kUtcZone;
}

// 23 (UTC+5:45) has no device code of its own.
uint8_t zoneToDevice(int32_t zone) {
    // -1, 34 and 23 all become 14, while 33 stays 33. The sign has to be tested before the cast,
    // which would turn -1 into 255.
    if (zone < 0 || zone > 33 || zone == 23)
        return kUtcZone;
    return static_cast<uint8_t>(zone);
}

// The network page (511): false, with the slot's code and ZVNet's error, when the
// device refuses it.
bool readNetworkPage(ZVNetConnection *handle, std::vector<uint8_t> &net, int32_t code, VSDK_Result *result,
                     int configReplyMs) {
    if (vsdk::zv::queryRecord(handle, vsdk::zv::kPageNetworkBase, net, vsdk::zv::kNetworkBaseSize,
                              configReplyMs) != 0)
        return true;
    BaseSdkInterface::setResult(result, code, lastZvError());
    return false;
}

// The time page (524): only answer 1 counts.
bool readTimePage(ZVNetConnection *handle, std::vector<uint8_t> &t, VSDK_Result *result, int configReplyMs) {
    if (vsdk::zv::queryRecord(handle, vsdk::zv::kPageTime, t, vsdk::zv::kTimeRecordSize, configReplyMs) == 1)
        return true;
    // Fetched before the log line, so that both the log and the result carry the error of this
    // read.
    const unsigned error = zvnetExports().getLastError();
    vsdk::vsdkLog("get sdkSysTime failed with code " + std::to_string(error));
    BaseSdkInterface::setResult(result, VSDK_ERR_TIME_SETTINGS, static_cast<int32_t>(error));
    return false;
}

} // namespace

// Applies to the backends of the whole process from their next wait on; a sleep already begun
// keeps its length.
void ZvsdkInterface::setDigitalChannelWaitMs(int ms) {
    digitalChannelWaitMs.store(ms);
}

// --- network (511, 502, 532)

bool ZvsdkInterface::getDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> net;
    if (!readNetworkPage(connection(), net, VSDK_ERR_NETWORK_SETTINGS_1, result, configWaitMs()))
        return false;
    // The page holds each address as four bytes in the order of the VSDK arrays, so they are
    // copied without conversion. After a failed read info is left as it was.
    std::memcpy(info->address, net.data() + kNetAddressAt, 4);
    std::memcpy(info->mask, net.data() + kNetMaskAt, 4);
    std::memcpy(info->gateway, net.data() + kNetGatewayAt, 4);
    std::memcpy(info->dns1, net.data() + kNetDns1At, 4);
    std::memcpy(info->dns2, net.data() + kNetDns2At, 4);
    return true;
}

bool ZvsdkInterface::setDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> net;
    // The page is written back whole, so it has to be read first: bytes not set below keep the
    // device's values, and a failed read ends the call before any write.
    if (!readNetworkPage(connection(), net, VSDK_ERR_NETWORK_SETTINGS_1, result, configWaitMs()))
        return false;
    // The mode and the DHCP switch stay as read.
    std::memcpy(net.data() + kNetAddressAt, info->address, 4);
    std::memcpy(net.data() + kNetMaskAt, info->mask, 4);
    std::memcpy(net.data() + kNetGatewayAt, info->gateway, 4);
    std::memcpy(net.data() + kNetDns1At, info->dns1, 4);
    std::memcpy(net.data() + kNetDns2At, info->dns2, 4);
    if (!writeApplied(
            vsdk::zv::writePage(connection(), vsdk::zv::kPageNetworkBase, net.data(), {}, configWaitMs()))) {
        setResult(result, VSDK_ERR_NETWORK_SETTINGS_1, lastZvError());
        return false;
    }
    return true;
}

bool ZvsdkInterface::getDhcpState(bool *enabled, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!enabled) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // The mode byte alone decides: 0 is on and any other value is off, whatever the separate
    // switch byte says.
    std::vector<uint8_t> net;
    if (!readNetworkPage(connection(), net, VSDK_ERR_NETCFG_READ, result, configWaitMs()))
        return false;
    *enabled = net[kNetModeAt] == 0;
    return true;
}

bool ZvsdkInterface::setDhcpState(bool enabled, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    std::vector<uint8_t> net;
    if (!readNetworkPage(connection(), net, VSDK_ERR_NETCFG_READ, result, configWaitMs()))
        return false;
    // Two bytes are kept in step: on is mode 0 with switch 1, off is mode 2 with switch 0.
    // getDhcpState looks at the mode only, so without this line it would go on reporting the old
    // state.
    net[kNetModeAt] = enabled ? 0 : 2;
    net[kNetDhcpAt] = enabled ? 1 : 0;
    // Written twice in a row; only the second answer counts.
    vsdk::zv::writePage(connection(), vsdk::zv::kPageNetworkBase, net.data(), {}, configWaitMs());
    if (!writeApplied(
            vsdk::zv::writePage(connection(), vsdk::zv::kPageNetworkBase, net.data(), {}, configWaitMs()))) {
        setResult(result, VSDK_ERR_DHCP_WRITE, lastZvError());
        return false;
    }
    return true;
}

bool ZvsdkInterface::getMacAddress(std::string *mac, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!mac) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> system;
    // The address text comes from the system page, but the call also needs the device information.
    // If the second query fails, the call fails and mac stays unwritten.
    if (vsdk::zv::queryRecord(connection(), vsdk::zv::kPageSystemInfo, system, vsdk::zv::kSystemInfoSize,
                              configWaitMs()) == 0) {
        setResult(result, VSDK_ERR_DEVICE_INFO_QUERY, lastZvError());
        return false;
    }
    std::vector<uint8_t> dev(vsdk::zv::kDevInfoSize, 0);
    if (zvnetExports().getDevInfo(connection(), dev.data(), static_cast<int>(dev.size())) == 0) {
        setResult(result, VSDK_ERR_DEVICE_INFO_READ, lastZvError());
        return false;
    }
    // Kept for digitChannelConfig_SearchDevice, which sends it as its request. Until this method
    // has succeeded, the search sends whatever value the backend already holds.
    digitalSearchUserKey = readU32(dev.data() + kDevUserKeyAt);
    *mac = fieldText(system.data() + kSystemMacAt, kSystemMacWidth);
    return true;
}

bool ZvsdkInterface::getWIFIsettings(VSDK_WifiSettings *, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!wifiSupported)
        return true;
    std::vector<uint8_t> wifi;
    if (vsdk::zv::queryRecord(connection(), vsdk::zv::kPageWifi, wifi, vsdk::zv::kWifiRecordSize,
                              configWaitMs()) == 0) {
        setResult(result, VSDK_ERR_WIFI_SETTINGS, lastZvError());
        return false;
    }
    // The text may run to the end of the record, so the width is what remains after byte 40.
    stdoutLine(fieldText(wifi.data() + kWifiTextAt, vsdk::zv::kWifiRecordSize - kWifiTextAt));
    return true;
}

bool ZvsdkInterface::setWIFIsettings(VSDK_WifiSettings *, VSDK_Result *result) {
    // Not offered by this backend; the result stays at code 0.
    vsdk::ResultGuard guard(result);
    return false;
}

bool ZvsdkInterface::wifiScan(VSDK_WifiSettings *, VSDK_Result *result) {
    // Not offered by this backend; the result stays at code 0.
    vsdk::ResultGuard guard(result);
    return false;
}

// --- channel names (573)

void ZvsdkInterface::collectChannelEntry(const void *element, void *collection) {
    vsdk::zv::ZvPageCollection::elementCallback(element, collection);
}

bool ZvsdkInterface::getChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!channels) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    channels->clear();
    vsdk::zv::ZvPageCollection names(0, vsdk::zv::kChannelNameRecordSize);
    if (!vsdk::zv::queryList(connection(), vsdk::zv::kPageChannelNames, names, true, configWaitMs())) {
        stdoutLine("ZVNetQueryParam MsgParamModifyLiving error:" +
                   std::to_string(zvnetExports().getLastError()));
        return false;
    }
    // Element i is channel i, so the order of the answer is the channel numbering the caller sees.
    for (const auto &e : names.elements)
        channels->push_back(VSDK_ChannelInfo{fieldText(e.data() + kChannelNameAt, kChannelNameWidth)});
    return true;
}

bool ZvsdkInterface::setChannelsInfo(std::vector<VSDK_ChannelInfo> *channels, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!channels) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // The current records are the base of the write: only the name field of each is replaced, and
    // the other bytes return to the device as read.
    vsdk::zv::ZvPageCollection names(0, vsdk::zv::kChannelNameRecordSize);
    if (!vsdk::zv::queryList(connection(), vsdk::zv::kPageChannelNames, names, true, configWaitMs())) {
        stdoutLine("ZVNetQueryParam MsgParamModifyLiving error:" +
                   std::to_string(zvnetExports().getLastError()));
        return false;
    }
    // A negative channel count is treated as 0 rather than becoming a huge unsigned number.
    const size_t count = static_cast<size_t>(std::max(0, cachedDeviceInfo().channelCount));
    // Too few names are refused, extra ones ignored: with 8 channels, 10 names use the first 8.
    if (channels->size() < count) {
        vsdk::vsdkLog("ZvsdkInterface::setChannelsInfo() fewer names than channels");
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    if (names.elements.size() < count) {
        vsdk::vsdkLog("ZvsdkInterface::setChannelsInfo() the device answered fewer channels than it has");
        return false;
    }
    // Both lists were checked to hold at least count entries, so the indexing stays in range.
    // Elements past count are written back as read.
    for (size_t i = 0; i < count; ++i)
        putFieldText(names.elements[i].data() + kChannelNameAt, kChannelNameWidth, (*channels)[i].name);
    const int answer = vsdk::zv::writePage(connection(), vsdk::zv::kPageChannelNames, nullptr, names.elements,
                                           configWaitMs());
    // Read before the answer is judged, because both output lines below print it.
    const unsigned error = zvnetExports().getLastError();
    if (!writeApplied(answer)) {
        stdoutLine("ZVNetSetParam error:" + std::to_string(error));
        setResult(result, VSDK_ERR_CHANNELS_INFO, static_cast<int32_t>(error));
        return false;
    }
    stdoutLine("ZVNetSetParam MsgParamModifyLiving success :" + std::to_string(error));
    return true;
}

// --- IP channels (530) and the IP-camera search (310)

void ZvsdkInterface::collectDigitalChannel(const void *element, void *config) {
    if (!element || !config)
        return;
    const auto *p = static_cast<const uint8_t *>(element);
    auto *out = static_cast<VSDK_DigitalChannelDecorderConfig *>(config);
    VSDK_DigitalChannelEntry entry;
    // A channel that is off still adds a default entry. Skipping it would move the later ones up
    // and break the numbering by list size used below.
    if (p[kIpcEnableAt] == 0) {
        out->channels.push_back(entry);
        return;
    }
    entry.enable = p[kIpcEnableAt];
    entry.userName = fieldText(p + kIpcUserAt, kIpcCredWidth);
    entry.password = fieldText(p + kIpcPasswordAt, kIpcCredWidth);
    vsdk::parseIpv4Bytes(entry.ipAddress,
                         fieldText(p + kIpcAddressAt, vsdk::zv::kIpChannelSize - kIpcAddressAt).c_str());
    entry.port = static_cast<int32_t>(readU32(p + kIpcPortAt));
    entry.configName = fieldText(p + kIpcTypeAt, kIpcTypeWidth);
    entry.streamType = 0;
    // Device status 0 becomes 2, 2 and 3 become 0, and everything else, 1 included, becomes 1.
    const uint8_t status = p[kIpcStatusAt];
    entry.status = status == 0 ? 2 : (status == 2 || status == 3 ? 0 : 1);
    // Device code 4 is protocol 1, and setDigitalChannelSettings maps it back. Any other code
    // reads as 0.
    entry.protocol = p[kIpcProtocolAt] == 4 ? 1 : 0;
    entry.macAddress = dashesToColons(fieldText(p + kIpcMacAt, kIpcMacWidth));
    // The selector has two forms. With 0xFFFF in the upper half, the lower half is the number:
    // 0xFFFF0028 is channel 40. Otherwise it is a bit mask whose highest set bit counts: 0x20 is
    // channel 5. The bit search ends because the mask is not 0.
    const uint32_t selector = readU32(p + kIpcSelectorAt);
    if ((selector >> 16) == 0xFFFF) {
        entry.channel = static_cast<int32_t>(selector & 0xFFFF);
    } else if (selector != 0) {
        int bit = 31;
        while (!(selector & (1u << bit)))
            --bit;
        entry.channel = bit;
    } else {
        // No bit names the channel: the elements come in channel order.
        entry.channel = static_cast<int32_t>(out->channels.size());
    }
    out->channels.push_back(entry);
}

void ZvsdkInterface::collectFoundDevice(const void *element, void *search) {
    if (!element || !search)
        return;
    const auto *p = static_cast<const uint8_t *>(element);
    // Protocol byte 0 gives 0 and 4 gives 1; a device with another code is dropped here, before
    // anything reaches the list.
    VSDK_DigitalChannelSearchDevice device;
    if (p[kFoundProtocolAt] == 0)
        device.protocol = 0;
    else if (p[kFoundProtocolAt] == 4)
        device.protocol = 1;
    else
        return;
    device.name.assign(reinterpret_cast<const char *>(p + kFoundTypeAt), kFoundTypeWidth);
    std::memcpy(device.ipAddress, p + kFoundAddressAt, 4);
    std::memcpy(device.subnetMask, p + kFoundMaskAt, 4);
    std::memcpy(device.gateway, p + kFoundGatewayAt, 4);
    device.port = static_cast<int32_t>(readU32(p + kFoundPortAt));
    device.macAddress = dashesToColons(fieldText(p + kFoundMacAt, vsdk::zv::kFoundDeviceSize - kFoundMacAt));
    device.deviceType = 2;
    device.reserved = 0;
    static_cast<VSDK_DigitalChannelSearch *>(search)->devices.push_back(device);
}

bool ZvsdkInterface::getDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config,
                                               VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!config) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // The callback decodes each element straight into config, so no raw collection is kept.
    const auto request = vsdk::zv::allChannelsRequest();
    vsdk::zv::ZvParamBlock block;
    block.type = vsdk::zv::kPageIpChannels;
    block.request = request.data();
    block.elementSize = vsdk::zv::kIpChannelSize;
    block.elementCallback = &ZvsdkInterface::collectDigitalChannel;
    block.user = config;
    if (zvnetExports().queryParam(connection(), &block) == 0) {
        // Saved before the log call, so the reported code is the one this query left.
        const int32_t error = lastZvError();
        vsdk::vsdkLog("get digital channels failed ");
        setResult(result, VSDK_ERR_DIGITAL_CHANNELS, error);
        return false;
    }
    config->channelOffset = static_cast<uint8_t>(cachedDeviceInfo().ipChannelCount);
    digitalChannelWait();
    return true;
}

bool ZvsdkInterface::setDigitalChannelSettings(VSDK_DigitalChannelDecorderConfig *config,
                                               VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!config) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<std::vector<uint8_t>> elements;
    elements.reserve(config->channels.size());
    // The position j in the list selects the channel, and the entry's own channel number is not
    // consulted. All records are built before the write, so a refused password means that none is
    // sent.
    for (size_t j = 0; j < config->channels.size(); ++j) {
        const VSDK_DigitalChannelEntry &c = config->channels[j];
        // A password the field cannot hold would reach the camera as another one.
        if (c.password.size() > kIpcCredLimit) {
            vsdk::vsdkLog("set digital channels failed: password longer than its field");
            setResult(result, VSDK_ERR_BAD_ARGUMENT);
            return false;
        }
        std::vector<uint8_t> e(vsdk::zv::kIpChannelSize, 0);
        writeU32(e.data(), static_cast<uint32_t>(e.size()));
        // The counterpart of the selector decoding in collectDigitalChannel: j = 5 gives 0x20, j =
        // 31 gives 0x80000000, and from 32 on, where no bit is left, j = 40 gives 0xFFFF0028.
        writeU32(e.data() + kIpcSelectorAt, j < 32 ? 1u << j : 0xFFFF0000u + static_cast<uint32_t>(j));
        writeU32(e.data() + kIpcPortAt, static_cast<uint32_t>(c.port));
        // One byte less than the 36-byte field, so a zero always ends the text; a longer user name
        // is cut to 35 bytes.
        putFieldText(e.data() + kIpcUserAt, kIpcCredLimit, c.userName);
        putFieldText(e.data() + kIpcPasswordAt, kIpcCredLimit, c.password);
        e[kIpcProtocolAt] = c.protocol == 1 ? 4 : 0;
        e[kIpcEnableAt] = c.enable;
        // A first byte of 0 is taken as no address, and the field stays zero.
        if (c.ipAddress[0] != 0)
            putFieldText(e.data() + kIpcAddressAt, kIpcAddressWritten, dottedDecimal(c.ipAddress));
        elements.push_back(std::move(e));
    }
    if (!writeApplied(vsdk::zv::writePage(connection(), vsdk::zv::kPageIpChannels, nullptr, elements,
                                          configWaitMs()))) {
        const int32_t error = lastZvError();
        vsdk::vsdkLog("set digital channels failed ");
        setResult(result, VSDK_ERR_DIGITAL_CHANNELS, error);
        return false;
    }
    return true;
}

bool ZvsdkInterface::digitChannelConfig_SearchDevice(VSDK_DigitalChannelSearch *search, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!search) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    uint8_t key[4];
    // Sends the number that getMacAddress stored, as four little-endian bytes; key is a local and
    // must last until queryTemporaryParam returns.
    writeU32(key, digitalSearchUserKey);
    vsdk::zv::ZvTemporaryParamBlock block;
    block.mainType = vsdk::zv::kTempIpcSearch;
    block.subType = 0;
    block.request = key;
    block.requestSize = sizeof key;
    block.itemSize = vsdk::zv::kFoundDeviceSize;
    block.itemCallback = &ZvsdkInterface::collectFoundDevice;
    block.user = search;
    if (zvnetExports().queryTemporaryParam(connection(), &block) == 0) {
        const int32_t error = lastZvError();
        vsdk::vsdkLog("search digital channels failed ");
        setResult(result, VSDK_ERR_DIGITAL_CHANNELS, error);
        return false;
    }
    digitalChannelWait();
    return true;
}

// --- time (524)

bool ZvsdkInterface::GetTimeAndTimeSettings(VSDK_TimeSettings *settings, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> t;
    if (!readTimePage(connection(), t, result, configWaitMs()))
        return false;
    settings->timeZone = zoneFromDevice(t[kTimeZoneAt]);
    settings->deviceTime = VSDK_DateTime{};
    // The device counts years from 2000 in 16 bits, low byte first: 24, 0 is 2024.
    settings->deviceTime.year = static_cast<uint16_t>((t[kTimeYearAt] | t[kTimeYearAt + 1] << 8) + 2000);
    settings->deviceTime.month = t[kTimeMonthAt];
    settings->deviceTime.day = t[kTimeDayAt];
    settings->deviceTime.hour = t[kTimeHourAt];
    settings->deviceTime.minute = t[kTimeMinuteAt];
    settings->deviceTime.second = t[kTimeSecondAt];
    settings->ntpEnabled = t[kTimeUseNtpAt];
    // The numbering runs the other way: device 0 is choice 2, 1 is 1, and anything else is 0.
    // SetTimeAndTimeSettings inverts it with 2 - choice.
    const uint8_t server = t[kTimeNtpAddrAt];
    settings->ntpServer = server == 0 ? 2 : (server == 1 ? 1 : 0);
    settings->daylightSaving = t[kTimeDstAt];
    return true;
}

bool ZvsdkInterface::SetTimeAndTimeSettings(VSDK_TimeSettings *settings, VSDK_Result *result) {
    vsdk::ResultGuard guard(result);
    result = guard.ptr();
    if (!settings) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> t;
    // The device's page is the base of the write, so bytes that are not set below go back
    // unchanged.
    if (!readTimePage(connection(), t, result, configWaitMs()))
        return false;
    const VSDK_DateTime &d = settings->deviceTime;
    t[kTimeZoneAt] = zoneToDevice(settings->timeZone);
    // Offset from 2000 again: 2024 is stored as 24, 0.
    const uint16_t year = static_cast<uint16_t>(d.year - 2000);
    t[kTimeYearAt] = static_cast<uint8_t>(year);
    t[kTimeYearAt + 1] = static_cast<uint8_t>(year >> 8);
    t[kTimeMonthAt] = d.month;
    t[kTimeDayAt] = d.day;
    t[kTimeHourAt] = d.hour;
    t[kTimeMinuteAt] = d.minute;
    // Seconds are not passed on: 12:30:45 is written as 12:30:00.
    t[kTimeSecondAt] = 0;
    t[kTimeDstAt] = settings->daylightSaving;
    t[kTimeDateModeAt] = 2;
    std::memcpy(t.data() + kTimeRulesAt, kTimeRules, sizeof kTimeRules);
    t[kTimeUseNtpAt] = settings->ntpEnabled;
    // A choice outside 0-2 has no device value: the device's own stays.
    if (settings->ntpServer >= 0 && settings->ntpServer <= 2)
        t[kTimeNtpAddrAt] = static_cast<uint8_t>(2 - settings->ntpServer);
    writeU32(t.data() + kTimeSyncPeriodAt, 60);
    // Written whatever the read returned. The first section opens at byte 4, and 4 + 44 = 48 is
    // where the second opens.
    writeU32(t.data() + kTimeDstSectionAt, 44);
    writeU32(t.data() + kTimeNtpSectionAt, 20);
    // Only answer 1 counts as written, the same rule as in readTimePage.
    if (vsdk::zv::writePage(connection(), vsdk::zv::kPageTime, t.data(), {}, configWaitMs()) != 1) {
        const unsigned error = zvnetExports().getLastError();
        vsdk::vsdkLog("set sdkSysTime failed with code " + std::to_string(error));
        setResult(result, VSDK_ERR_TIME_SETTINGS, static_cast<int32_t>(error));
        return false;
    }
    return true;
}
