/*
 * Runs two lasting ZVNet tasks, one for snapshot reports and one for face parameters. Both
 * sessions follow the same course: start ends an earlier task, stores the caller's callbacks and
 * starts a new task with the session as user data; the static callbacks find the session again and
 * pass on what arrives while it is running. The report session decodes type 0 into JSON first,
 * while the parameter session passes its bytes through. A session holds one task at a time, and
 * stop releases it.
 */
#include "sessions/human_face.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "device/device_connection.h"
#include "sessions/face_report.h"

#include <json/json.h>

#include <string>

namespace zvwrapper {

namespace {

// ZVNet's task codes as the caller's status: 1 link up, 2 link ended.
void pass_status(int code, bool running, zv_status_callback callback, void *user) {
    if (!running || !callback || (code != 1 && code != 2))
        return;
    Json::Value v;
    v["status"] = code == 1 ? "success" : "fail";
    // The text lives until the callback returns; a caller that needs it longer must copy it.
    const std::string text = write_json(v);
    callback(text.c_str(), user);
}

std::string head_json(int type, int version) {
    Json::Value v;
    v["report type"] = type;
    v["version"] = version;
    return write_json(v);
}

} // namespace

// ---- face and object snapshot reports ----

human_face_alarm_report::human_face_alarm_report(wrapper_device *device, device_connection &connection)
    : base_instance(device, kind_human_face_alarm_report, "human_face_alarm_report",
                    connection.name().c_str()),
      net_(connection.net_handle()) {}

human_face_alarm_report::~human_face_alarm_report() {
    stop();
}

int human_face_alarm_report::start(const zv_human_face_start_param &param) {
    // The old task must be gone before callback_ and user_ change, or its last reports would reach
    // the new caller.
    stop();
    // Both sessions take the same parameter struct, so the cast gives data_cb this session's
    // signature; the caller must have supplied a function of that type.
    callback_ = reinterpret_cast<zv_face_report_callback>(param.data_cb);
    status_cb_ = param.status_cb;
    user_ = param.user;
    ZVNetAlarmRequestParam p{};
    p.data_cb = reinterpret_cast<void *>(&human_face_alarm_report::on_data);
    p.status_cb = reinterpret_cast<void *>(&human_face_alarm_report::on_status);
    p.user_data = this;
    // Running before the task starts: its first link and report may come at once.
    running_ = true;
    task_ = calls().ZVNetStartAlarmRequestInfo(net_, &p);
    // A refused start takes the flag back, so nothing is delivered for it.
    running_ = task_ != nullptr;
    wrapper_log("[%s] call <human_face_alarm_report start> result:%s\n", device_name().c_str(),
                task_ ? "success" : "fail");
    return task_ ? 0 : -1;
}

int human_face_alarm_report::stop() {
    if (!running_ && !task_)
        return 0;
    // The flag goes first, so reports still arriving are dropped by report(). user_ is a plain
    // pointer and may be cleared only once the task has stopped.
    running_ = false;
    if (task_)
        calls().ZVNetStopAlarmRequestInfo(&task_);
    task_ = nullptr;
    callback_ = nullptr;
    status_cb_ = nullptr;
    user_ = nullptr;
    wrapper_log("[%s] call <human_face_alarm_report stop> result:success\n", device_name().c_str());
    return 0;
}

void human_face_alarm_report::on_data(const void *payload, unsigned size, const void *head, void *session) {
    const session_callback_scope in(session);
    auto *self = in.as<human_face_alarm_report>();
    // head is required because its first byte selects the type.
    if (self && head)
        self->report(payload, size, static_cast<const uint8_t *>(head));
}

void human_face_alarm_report::report(const void *payload, unsigned size, const uint8_t *head) {
    // Loaded once, so the pointer tested is the pointer called.
    const zv_face_report_callback callback = callback_;
    if (!running() || !callback || !payload || size == 0)
        return;
    const int type = head[0];
    // Type 0 can lead to two calls, faces as type 1 and then objects as type 2, with the version
    // found in the payload. Types 1, 2 and 6 go through unchanged with the version from head[1];
    // other types are dropped.
    if (type == 0) {
        face_report_texts texts;
        if (!decode_face_report(static_cast<const uint8_t *>(payload), size, texts))
            return; // a cut report is dropped whole
        // The size leaves out the terminating zero. The head text is a temporary that lives until
        // the callback returns.
        if (!texts.faces.empty())
            callback(texts.faces.data(), unsigned(texts.faces.size()), head_json(1, texts.version).c_str(),
                     user_);
        if (!texts.objects.empty())
            callback(texts.objects.data(), unsigned(texts.objects.size()),
                     head_json(2, texts.version).c_str(), user_);
    } else if (type == 1 || type == 2 || type == 6) {
        callback(payload, size, head_json(type, head[1]).c_str(), user_);
    }
}

void human_face_alarm_report::on_status(int code, void *session) {
    const session_callback_scope in(session);
    auto *self = in.as<human_face_alarm_report>();
    if (self)
        pass_status(code, self->running(), self->status_cb_, self->user_);
}

// ---- face parameters ----

human_face_remote_param::human_face_remote_param(wrapper_device *device, device_connection &connection)
    : base_instance(device, kind_human_face_remote_param, "human_face_remote_param",
                    connection.name().c_str()),
      net_(connection.net_handle()) {}

human_face_remote_param::~human_face_remote_param() {
    stop();
}

int human_face_remote_param::start(const zv_human_face_start_param &param) {
    stop();
    callback_ = reinterpret_cast<zv_face_data_callback>(param.data_cb);
    status_cb_ = param.status_cb;
    user_ = param.user;
    ZVNetAlarmParamInfoParam p{};
    p.data_cb = &human_face_remote_param::on_data;
    p.status_cb = &human_face_remote_param::on_status;
    p.user_data = this;
    // Set early, as in the report session: the first status may come before the start call
    // returns.
    running_ = true;
    task_ = calls().ZVNetStartAlarmParamInfo(net_, &p);
    running_ = task_ != nullptr;
    wrapper_log("[%s] call <human_face_remote_param start> result:%s\n", device_name().c_str(),
                task_ ? "success" : "fail");
    return task_ ? 0 : -1;
}

int human_face_remote_param::stop() {
    if (!running_ && !task_)
        return 0;
    running_ = false;
    if (task_)
        calls().ZVNetStopAlarmParamInfo(&task_);
    task_ = nullptr;
    callback_ = nullptr;
    status_cb_ = nullptr;
    user_ = nullptr;
    wrapper_log("[%s] call <human_face_remote_param stop> result:success\n", device_name().c_str());
    return 0;
}

int human_face_remote_param::send_human_face_param(const char *json, int length) {
    // ZVNet copies as many bytes as the length says: never more than the caller gave.
    if (!text_length_fits(json, length)) {
        wrapper_log("[%s] call <human_face_remote_param send> error:bad length %d\n", device_name().c_str(),
                    length);
        return ZV_BAD_ARGUMENT;
    }
    // A result of 0 means the length was accepted, not that the text was sent: without a running
    // task, or with an empty text, nothing goes out.
    if (running() && task_ && json && length > 0) {
        ZVNetAlarmParamJson message{};
        message.json = json;
        message.length = length;
        calls().ZVNetSendAlarmParamJson(task_, &message);
    }
    return 0;
}

void human_face_remote_param::on_data(const void *data, unsigned size, void *session) {
    const session_callback_scope in(session);
    auto *self = in.as<human_face_remote_param>();
    // Unlike report(), an empty or null block is passed on as it came.
    if (!self || !self->running())
        return;
    const zv_face_data_callback callback = self->callback_;
    if (callback)
        callback(data, size, self->user_);
}

void human_face_remote_param::on_status(int code, void *session) {
    const session_callback_scope in(session);
    auto *self = in.as<human_face_remote_param>();
    if (self)
        pass_status(code, self->running(), self->status_cb_, self->user_);
}

} // namespace zvwrapper
