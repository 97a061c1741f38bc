/*
 * Forwards the exported calls to the scan engine with its default settings and turns an exception
 * into a plain failure value. Scans and lookups share scan_request and differ in the kind and the
 * first-answer flag; commands have an engine function each. An empty string or -1 can therefore
 * mean an exception as well as a failure the engine reported.
 */
#include "VSDKSearch.h"

#include "engine/scan_engine.h"

// Nothing may escape these functions: the callers are other modules that expect
// plain results.

using namespace vsdksearch;

void start_scan(int timeoutMs, void *user, VSDKSearchCallback callback) {
    if (!callback)
        return;
    try {
        // An exception thrown by callback also ends up in the catch below, which ends the scan
        // early.
        scan_request(default_settings(), timeoutMs, user, callback, ScanKind::Scan, false, std::string());
    } catch (...) {
    }
}

std::string start_scan_by_mac(int timeoutMs, std::string mac) {
    try {
        return scan_request(default_settings(), timeoutMs, nullptr, nullptr, ScanKind::ScanByMac, true, mac);
    } catch (...) {
        return std::string();
    }
}

std::string get_firmware(int timeoutMs, std::string mac) {
    try {
        return scan_request(default_settings(), timeoutMs, nullptr, nullptr, ScanKind::GetFirmware, true,
                            mac);
    } catch (...) {
        return std::string();
    }
}

int reboot(std::string mac, std::string login, std::string password) {
    try {
        return reboot_device(default_settings(), mac, login, password);
    } catch (...) {
        return -1;
    }
}

int enable_dhcp(std::string mac, std::string login, std::string password) {
    try {
        return enable_device_dhcp(default_settings(), mac, login, password);
    } catch (...) {
        return -1;
    }
}

int change_config(std::string mac, std::string login, std::string password, std::string ip, std::string mask,
                  std::string gateway, std::string dns1, std::string dns2) {
    try {
        return change_device_config(default_settings(), mac, login, password, ip, mask, gateway, dns1, dns2);
    } catch (...) {
        return -1;
    }
}

// Lookups by MAC and firmware queries end too, as they run in scan_request; a command waiting for
// its answer does not watch the stop counter.
void stop_scan() {
    stop_scan_all();
}
