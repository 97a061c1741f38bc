#pragma once
// The backend of Optrinet-family devices (SDK type 4) over OptrinetAPI's exports.
//
// Threads: slots run on the VSDK call's thread under the integrator's lock. The
// library calls the static callbacks on its event and deal threads.
#include <atomic>
#include <cstdint>
#include <memory>

#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/backend/backend_services.h"
#include "vsdk/persondb/PersonDbClient.h"

class QnsdkInterface : public BaseSdkInterface {
public:
    explicit QnsdkInterface(vsdk::BackendServices &services);
    ~QnsdkInterface() override;

    // Registers the backend for SDK type 4 and the family's library hooks; its backends
    // and callbacks use the services. Repeatable.
    static void install(vsdk::BackendServices &services);
    // Library-wide set-up and release of OptrinetAPI.
    static bool initSdk(VSDK_Result *result);
    static bool releaseSdk(VSDK_Result *result);

    bool login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) override;
    bool logout(VSDK_Result *result) override;
    bool getSupported(int capability, VSDK_Result *result) override;
    bool checkUserAccess(int right, VSDK_Result *result) override;
    bool hasSdkLoginId(uint64_t nativeLoginHandle) override;

    // --- live video (qnsdk_live.cpp)
    bool doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) override;
    bool doArchiveVideoStopExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) override;

    int64_t loginHandleForTest() const { return loginHandle; }
    int64_t faceMonitorForTest() const { return faceMonitor; }

    // --- events (qnsdk_events.cpp)
    static int32_t alarmsCallback(int64_t device, char *record, int32_t length, void *user);
    static void disconnectCallback(int64_t device, char *address, int32_t port, void *user);

private:
    // The services install() was given, for the event callbacks, which name only a device.
    static vsdk::ServicesSlot eventServices;
    static int32_t faceMonitorCallback(int64_t subscription, char *data, int32_t length, void *user);
    static int32_t liveVideoCallback(int64_t play, const void *frame, void *user);
    bool endLogin(VSDK_Result &local);

    vsdk::BackendServices &services_;
    // Written under the integrator's lock, read also on the library's threads.
    std::atomic<int64_t> loginHandle{0};
    int64_t faceMonitor = 0;

    // --- network, password, control and the person database (qnsdk_config.cpp)
public:
    // Waits of those calls and the reset's pause, in ms, and the person service's port
    // (0: the client's own): deployment settings that tests shorten or point at a fake.
    struct Settings {
        std::atomic<int> configMs{10000};
        std::atomic<int> networkMs{20000};
        std::atomic<int> passwordMs{1000};
        std::atomic<int> rebootMs{2000};
        std::atomic<int> resetPauseMs{5000};
        std::atomic<int> personDbPort{0};
    };
    static Settings &settings();

    bool getDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) override;
    bool setDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *result) override;
    bool getDhcpState(bool *enabled, VSDK_Result *result) override;
    bool setDhcpState(bool enabled, VSDK_Result *result) override;
    bool getMacAddress(std::string *mac, VSDK_Result *result) override;
    bool changePassword(VSDK_LoginInfoInternalPtr info, std::string newPassword,
                        VSDK_Result *result) override;
    bool rebootDevice(VSDK_Result *result) override;
    bool resetDevice(VSDK_Result *result) override;
    std::string getVideoOptions(int channel, std::string text) override;

    VSDK_STD_PersonList STD_getPersons(VSDK_Result *result, VSDK_STD_PersonType type, int32_t page,
                                       int32_t pageSize, int getPhoto) override;
    VSDK_STD_Status STD_addPerson(VSDK_Result *result, VSDK_STD_Person person, std::string photo) override;
    VSDK_STD_Status STD_editPerson(VSDK_Result *result, VSDK_STD_Person person, std::string photo) override;
    VSDK_STD_Status STD_deletePerson(VSDK_Result *result, VSDK_STD_Person person) override;
    VSDK_STD_Status STD_deletePersons(VSDK_Result *result, VSDK_STD_PersonType type,
                                      const VSDK_STD_Person *persons, uint64_t count) override;
    VSDK_STD_PersonCount STD_getPersonsCount(VSDK_Result *result, VSDK_STD_PersonType type) override;
    VSDK_STD_AttendanceList STD_requestAttendance(VSDK_Result *result, VSDK_STD_PersonType type, int32_t page,
                                                  int32_t pageSize, const VSDK_DateTime *begin,
                                                  const VSDK_DateTime *end) override;
    VSDK_STD_PersonDetails STD_getPersonDetails(VSDK_Result *result, int type, std::string personId) override;

private:
    // A new person-database client for a login attempt, replacing the last one.
    void makePersonDb(VSDK_LoginInfoInternalPtr info);
    // Reboots after a write the device takes only with one; success with the flag set.
    bool rebootToApply(VSDK_Result &local, int waitMs);

    std::unique_ptr<PersonDbClient> personDb;
};
