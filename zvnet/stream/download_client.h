#pragma once
// The record download of HTTP-API devices: the download client asks the device for a
// time range or one recorded file of a channel (stream kind 5), and its wrapper writes
// every frame it hands out into a record file whose kind follows the file name's
// extension, telling the download task about write failures and progress as JSON
// texts. The writer stays open across session updates, so a resumed download goes on
// in the same file.
#include "stream/client_wrapper.h"

#include "base_record_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zv {

class zv_download_client_wrapper;

class download_client : public stream_client {
public:
    download_client(boost::asio::io_context &io, zv_download_client_wrapper *owner);
    ~download_client() override;

    // Reads the start document into the wrapper and starts: 0, -1 (no document or
    // owner), -3 (not JSON) or -14 (a time that cannot be read, or a download of a
    // recorded file whose size is 0; nothing is started then).
    int start_outside(const char *document, bool by_record);
    void msg_type(Json::Value &head) override;
    void packer_json_body(Json::Value &body) override;

    // Of the written files; wiped when the client goes.
    std::string password;

private:
    zv_download_client_wrapper *download_owner() const;
};

// The task's status callback (JSON text, task value) and frame filter (frame, length,
// task value; non-zero lets the frame be written).
using download_status_callback = void (*)(const char *json, void *task);
using download_data_callback = int (*)(const uint8_t *frame, int length, void *task);
// Told once when the record file fails (no file to write, a failed write, or a file
// that could not be finished), before that status text; the download cannot succeed.
using download_failure_callback = void (*)(void *task);

class zv_download_client_wrapper : public base_client_wrapper {
public:
    zv_download_client_wrapper();
    ~zv_download_client_wrapper() override;

    // New session data: the client is replaced, the file goes on.
    int start_reset(const char *document) override;
    // Closes the writer: 0, or -1 when the file could not be finished (it is removed).
    int close_record_file() override;
    void set_password(const char *text) override;
    // Stops the client, then closes the file: 0 when a client was held, else -1.
    int stop(const char *message);

    // The wrapper's own callbacks on its client (I/O thread). The end of the stream
    // finishes the file before the task hears of it.
    static void forward_status(const char *json, void *wrapper);
    static bool forward_frame(const uint8_t *frame, int length, void *wrapper);
    void write_frame(const uint8_t *frame, int length);

    bool by_record = false;
    std::string file_name;
    uint32_t disk_event_id = 0;
    uint32_t record_id = 0;
    uint64_t file_size = 0;
    uint64_t written = 0;

    download_status_callback task_status_cb = nullptr;
    download_data_callback task_data_cb = nullptr;
    download_failure_callback task_failure_cb = nullptr;
    void *task_value = nullptr;
    std::unique_ptr<CBaseRecordFile> writer;
    int last_percent = 0;

    // The record file failed: nothing more is written and no percent reported.
    bool storage_failed() const { return failed_; }
    // A record file was opened (made or emptied) by this download.
    bool file_made() const { return made_; }
    // Before a new download: a writer left from an earlier one is closed, the failure
    // and end marks go.
    void begin_download();

private:
    void report(const char *json);
    void fail_storage();
    // Closes the file at the end of the stream; a file that cannot be finished goes.
    void finish_file();
    // Writers change the frame they are given (encryption): they get this copy.
    std::vector<uint8_t> scratch_;
    // I/O thread (and the task's thread once the client has stopped).
    bool failed_ = false;   // a write or the finish failed, the file removed
    bool finished_ = false; // the stream ended and its file is closed
    bool told_ = false;     // task_failure_cb was called
    bool made_ = false;     // a writer was opened
};

} // namespace zv
