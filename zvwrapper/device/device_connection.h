#pragma once
// The wrapper's side of one ZVNet connection: the login, ZVNet's status and message
// entries, and everything kept about the logged-in device (device information, channel
// status records, the alarm status table). The entries run on ZVNet's threads and the
// exports on the caller's: every table sits behind one lock of the connection, which is
// never held while a caller's callback or ZVNet runs.
#include "ZVNet.h"
#include "ZVSDKWrapper.h"
#include "api/callback_scope.h"

#include <json/json.h>

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zvwrapper {

constexpr size_t kDevInfoSize = 1232;
constexpr size_t kHttpDevInfoSize = 1512;
constexpr size_t kChannelSlotSize = 312;
constexpr size_t kAllStatusSize = 2220;
constexpr size_t kCustomReportSize = 768;
constexpr int kMaxChannels = 256;
constexpr int kAlarmRowSize = 87;

using channel_slot = std::array<uint8_t, kChannelSlotSize>;

class device_connection {
public:
    device_connection();
    ~device_connection();
    device_connection(const device_connection &) = delete;
    device_connection &operator=(const device_connection &) = delete;

    // ---- caller side ----
    int login(const zv_login_param &block);
    // Clears the connected flag first, so entries arriving meanwhile do nothing.
    int logout();
    void reset();
    // ZVNet's request id, 0 when nothing was sent; -14 for a length that is negative or
    // runs past the text and its terminator.
    int start_async_json(const zv_async_json_param *param, bool set);
    int stop_async_json(int request_id);

    ZVNetConnection *net_handle() const;
    // The address text of the login: the [%s] of the device's log lines.
    const std::string &name() const { return name_; }
    const std::string &login_address() const { return address_; }
    int login_port() const { return port_; }

    // The record itself (the parameter pages read it); its contents change at each login.
    const uint8_t *device_info() const { return dev_info_.data(); }
    std::array<uint8_t, kDevInfoSize> device_info_copy() const;
    uint32_t device_type() const;
    int channel_count() const;
    int analogue_channel_count() const;
    uint32_t login_mode() const;
    bool is_media_login() const;
    // Zeroes out, then copies the channel's status record when there is one.
    void channel_status(int channel, uint8_t out[kChannelSlotSize]) const;
    std::string login_response_json() const;
    // Remote playback's device abilities: the fast-playback kind (0 none, 1 key frames for
    // the fast modes, 2 graded key frames and reverse key frames) and reverse support.
    uint8_t fast_playback_kind() const;
    bool supports_reverse_playback() const;
    bool supports_new_record_detail() const;
    // A uint32 of the last device all-status record (0 past its end).
    uint32_t all_status_word(size_t at) const;

    // ---- ZVNet's entries (user value: the connection) ----
    static void message_entry(unsigned short type, const char *data, int size, void *user);
    static void status_entry(int code, const void *info, void *user);
    static void http_login_entry(int code, const char *device_json, const char *channel_json, void *user);
    // True on a thread inside one of this connection's entries while it calls the caller back.
    bool inside_own_callback() const;

    void on_message(unsigned short type, const char *data, int size);
    void on_status(int code, const void *info, const char *device_json, const char *channel_json);

    // ---- the tables, for the tests ----
    uint8_t alarm_slot(int channel, int slot) const;
    int channel_online(int channel) const;
    int channel_online_ex(int channel) const;
    int http_online_code(int channel) const;
    std::array<uint8_t, 8> channel_http_abilities(int channel) const;
    std::array<uint8_t, 6> device_http_abilities() const;
    size_t pending_statuses() const;

    // Slot keys of the alarm status table, from slot 5 on.
    static const char *slot_key(int slot);

private:
    // What an entry hands to the caller once the lock is released, in order.
    struct outgoing {
        enum kind { status, alarm, command } what;
        std::string name;
        std::string text;
        int sub = 0;
    };
    using outbox = std::vector<outgoing>;

    // Hands the entry's reports to the callbacks of the login they were made for: once a
    // callback has logged out (or in again), the rest of them goes nowhere.
    void deliver(const outbox &out, uint64_t login, zv_status_callback status_cb, zv_alarm_callback alarm_cb,
                 void *user);
    bool login_is(uint64_t login) const;

    // Under the lock.
    // info: the device information ZVNet gave, or null when it gave none.
    bool fetch_login_data(bool requests_allowed, const uint8_t *info, const ZVNetHttpDevInfo &http,
                          outbox &out);
    void on_http_message(unsigned short type, const char *data, int size, outbox &out);
    void decode_report(unsigned short type, const char *data, int size, outbox &out);
    void report_channel_online(unsigned short type, const char *data, int size, outbox &out);
    void track_alarm_status(unsigned short type, const Json::Value &report, outbox &out);
    void update_channel_online_ex(unsigned short type, const Json::Value &report, outbox &out);
    int channel_value(int channel, int state) const;
    Json::Value channel_status_json(const channel_slot &slot) const;
    void set_alarm_slot(int channel, int type, bool on, bool second);
    void set_slot_index(int channel, int slot, uint8_t value);
    void copy_smart_slots(int channel, uint32_t alarm_type);
    Json::Value alarm_change_array();
    void report_http_channels(outbox &out);
    void alarm(outbox &out, const char *name, const Json::Value &value);
    uint32_t dev_u32(size_t at) const;
    uint8_t dev_u8(size_t at) const { return dev_info_[at]; }
    uint32_t device_type_locked() const;
    int channel_count_locked() const { return dev_info_[166]; }
    void clear_login_tables();

    mutable std::mutex lock_;
    ZVNetConnection *net_ = nullptr;
    std::optional<library_user> in_use_; // while net_ is a live connection
    std::string name_;
    std::string address_;
    std::string password_;
    int port_ = 0;
    bool auto_send_disabled_ = false;
    std::array<uint8_t, kDevInfoSize> dev_info_{};
    std::array<uint8_t, kHttpDevInfoSize> http_info_{};
    bool has_slots_ = false;
    std::vector<channel_slot> slots_;
    std::array<uint8_t, kAllStatusSize> all_status_{};
    std::array<int32_t, kMaxChannels> online_{};
    std::array<int32_t, kMaxChannels> online_ex_{};
    struct http_channel {
        char name[16];
        int32_t online;
    };
    std::array<http_channel, kMaxChannels> http_channels_{};
    std::array<uint32_t, kMaxChannels> video_loss_{};
    bool connected_ = false;
    uint64_t login_ = 0; // counts the logouts: the login an entry's reports belong to
    zv_status_callback status_cb_ = nullptr;
    zv_alarm_callback alarm_cb_ = nullptr;
    zv_message_callback message_cb_ = nullptr;
    void *user_ = nullptr;
    std::array<uint8_t, kCustomReportSize> custom_report_{};
    uint32_t device_type_copy_ = 0;
    bool alarm_changed_ = false;
    uint8_t alarm_[kMaxChannels][kAlarmRowSize] = {};
    uint8_t alarm_prev_[kMaxChannels][kAlarmRowSize] = {};
    std::array<uint8_t, 67> alarm_extra_{};
    uint32_t login_mode_ = 0;
    std::array<uint8_t, 6> device_http_abilities_{};
    uint8_t channel_http_abilities_[kMaxChannels][8] = {};
    std::deque<std::string> pending_;
    // Set by a fetch that asked for the channel status; the reply's decoding clears it.
    bool channel_request_pending_ = false;
};

} // namespace zvwrapper
