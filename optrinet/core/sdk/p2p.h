#pragma once
// P2P port mapping: the outside port-mapping library (libP2PPortMap.so beside the
// program, loaded when Optrinet_Init asks for P2P) maps a device identifier to a
// local TCP port that leads to the device. Logins run the normal login against the
// mapped port; one HTTP request and its response travel over a mapping of their own,
// given back after it has been idle for the setting's time.
//
// Threads: the service thread (until the service reports connected) and the HTTP
// port clean-up thread run beside the host's threads; the HTTP port table has its
// own lock; the library's functions are called without any lock of ours held.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "OptrinetAPI.h"

class CDvrDevice;
class ISessionHost;

class P2PService {
public:
    static P2PService &Instance();

    // The service's endpoints and account; none is built in: until they are set
    // no service is created.
    void SetServiceSettings(const std::string &bestServerHost, const std::string &fallbackHost,
                            const std::string &account, const std::string &password);

    // 0 when the library and its seven functions were found and the service thread
    // started; -1 otherwise (P2P stays unavailable). The host's sessions give their
    // mapped ports back when the service goes; it outlives the service thread.
    int32_t LoadP2PLibrary(ISessionHost &host);
    bool Available() const { return available_.load(); }
    // Gives back every mapped port, destroys the service, unloads the library.
    void StopP2PService();
    // 1 when a service exists, -1 otherwise.
    int32_t StartP2PService();
    // The service's state (2 connected), -1 without a service.
    int32_t State();
    // 0 and the mapped port, or the library's error code (its log to the debugger).
    int32_t AddPort(const char *identifier, int32_t channel, uint16_t *port);
    void DelPort(uint16_t port);

    // HTTP over a mapping: bytes sent, or -1.
    int32_t SendForHttp(const char *identifier, const char *request, uint32_t length);
    // The body length, or -1 to -4 (as RecvHttpResponse).
    int32_t RecvForHttp(const char *identifier, char **buffer, int32_t *size, int32_t timeoutSeconds);
    size_t HttpPortCount();

private:
    struct HttpPortEntry {
        int socket = -1;
        int32_t port = 0;
        uint32_t lastUse = 0;
    };
    using GetBestSrvFn = int (*)(const char *, uint16_t, char *, int *);
    using CreateFn = void *(*)(const char *, uint16_t, const char *, const char *, int);
    using DestroyFn = void (*)(void *);
    using CheckStateFn = int (*)(void *);
    using AddPortFn = int (*)(void *, const char *, int, uint16_t *, int);
    using DelPortFn = void (*)(void *, uint16_t);
    using GetLogFn = int (*)(int, int *, char *, int);

    void ServiceThread();
    void CleanupThread();
    void ReleaseAllP2PPorts();
    void DumpLog();
    // Sleeps up to ms; true when the stop came.
    bool Sleep(uint32_t ms);

    std::atomic<bool> available_{false};
    std::atomic<ISessionHost *> host_{nullptr};
    void *library_ = nullptr;
    GetBestSrvFn getBestSrv_ = nullptr;
    CreateFn create_ = nullptr;
    DestroyFn destroy_ = nullptr;
    CheckStateFn checkState_ = nullptr;
    AddPortFn addPort_ = nullptr;
    DelPortFn delPort_ = nullptr;
    GetLogFn getLog_ = nullptr;

    std::mutex serviceLock_; // guards service_ and the settings
    void *service_ = nullptr;
    std::string bestHost_, fallbackHost_, account_, password_;

    std::mutex stopLock_;
    std::condition_variable stopWake_;
    bool stop_ = false; // guarded by stopLock_
    std::thread serviceThread_;
    std::mutex cleanupLock_;
    std::thread cleanupThread_; // guarded by cleanupLock_

    std::mutex tableLock_; // guards the table and the pass stamp
    std::map<std::string, HttpPortEntry> httpPorts_;
    uint32_t previousPass_ = 0;
    bool firstPass_ = true;
};

// A closing session gives back its mapped login port.
void ReleaseP2PPort(int32_t port);

// The socket helpers of HTTP over P2P.
int ConnectLocalPort(const char *address, int port);
int TcpSendAll(int socket, const char *data, int length);
int TcpRecvOnce(int socket, char *buffer, int size, int waitSeconds);
int RecvHttpResponse(int socket, char **buffer, int32_t *size, int timeoutSeconds);
void CloseTcpSocket(int socket);
