#pragma once
// The live, remote playback and talk stream clients: each adds its request type and
// body to the protocol, and reads its start document into its owner.
#include "stream/client_wrapper.h"

namespace zv {

class live_client : public stream_client {
public:
    live_client(boost::asio::io_context &io, base_client_wrapper *owner)
        : stream_client(io, owner, kind_live) {}
    // Reads the start document into the owner and starts; 0, -1 or -3.
    int start_outside(const stream_start_info &info);
    void msg_type(Json::Value &head) override;
    void packer_json_body(Json::Value &body) override;
};

class remote_playback_client : public stream_client {
public:
    remote_playback_client(boost::asio::io_context &io, base_client_wrapper *owner)
        : stream_client(io, owner, kind_playback) {}
    // 0, -1, -3 or -14 (a time value that cannot be read; nothing is started).
    int start_outside(const stream_start_info &info);
    void msg_type(Json::Value &head) override;
    void packer_json_body(Json::Value &body) override;
};

class talk_client : public stream_client {
public:
    talk_client(boost::asio::io_context &io, base_client_wrapper *owner)
        : stream_client(io, owner, kind_talk) {}
    // One channel ("channel" of the document).
    int start_outside(const stream_start_info &info);
    // The whole device: the channel stays -1 and the request names none.
    int start_outside_whole_device(const stream_start_info &info);
    void msg_type(Json::Value &head) override;
    void packer_json_body(Json::Value &body) override;

private:
    int start_talk(const stream_start_info &info, bool whole_device);
};

// "YYYY-MM-DD hh:mm:ss" -> "MM/DD/YYYY" and "hh:mm:ss"; both empty when all six parts
// are 0 and zero_is_empty. False when the text cannot be split or a part does not fit.
bool split_request_time(const std::string &text, bool zero_is_empty, std::string &date, std::string &time);

} // namespace zv
