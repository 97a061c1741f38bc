#pragma once
// The device's face recognition channel: the AI report session (face and object snapshot
// reports, decoded here from the media port or passed on as the HTTP API sends them) and
// the face parameter session (JSON texts both ways, unchanged).
#include "ZVNet.h"
#include "ZVSDKWrapper.h"
#include "sessions/base_instance.h"

#include <atomic>

namespace zvwrapper {

class device_connection;

class human_face_alarm_report : public base_instance {
public:
    human_face_alarm_report(wrapper_device *device, device_connection &connection);
    ~human_face_alarm_report() override;

    int start(const zv_human_face_start_param &param);
    int stop() override;

    static void on_data(const void *payload, unsigned size, const void *head, void *session);
    static void on_status(int code, void *session);

private:
    void report(const void *payload, unsigned size, const uint8_t *head);

    ZVNetConnection *net_;
    ZVNetAlarmRequestTask *task_ = nullptr;
    // Read by ZVNet's worker without a lock; cleared only after the task has stopped.
    std::atomic<zv_face_report_callback> callback_{nullptr};
    std::atomic<zv_status_callback> status_cb_{nullptr};
    void *user_ = nullptr;
};

class human_face_remote_param : public base_instance {
public:
    human_face_remote_param(wrapper_device *device, device_connection &connection);
    ~human_face_remote_param() override;

    int start(const zv_human_face_start_param &param);
    int stop() override;
    int send_human_face_param(const char *json, int length) override;

    static void on_data(const void *data, unsigned size, void *session);
    static void on_status(int code, void *session);

private:
    ZVNetConnection *net_;
    ZVNetAlarmParamTask *task_ = nullptr;
    std::atomic<zv_face_data_callback> callback_{nullptr};
    std::atomic<zv_status_callback> status_cb_{nullptr};
    void *user_ = nullptr;
};

} // namespace zvwrapper
