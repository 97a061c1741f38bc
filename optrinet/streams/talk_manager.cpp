/*
 * Runs two-way voice talks with devices. A start opens a talk channel for the audio, then asks the
 * device over a separate, short-lived control channel; the start and stop requests both wait on an
 * event that the reply callback signals. A talk's handle is the address of its list entry, so
 * later calls find the talk by comparing addresses under the manager's lock. Audio from the device
 * arrives in OnTalkData without that lock and goes straight to the caller's callback.
 */
#include "streams/talk_manager.h"

#include <chrono>
#include <new>
#include <thread>

#include "core/sdk/sdk_errors.h"
#include "core/sdk/sdk_services.h"
#include "core/session/channels.h"
#include "core/session/dvr_channel.h"
#include "core/session/dvr_device.h"
#include "core/util/settings.h"

namespace {

constexpr int32_t kRetOk = 100;
constexpr int32_t kActionStart = 0;
constexpr int32_t kActionStop = 1;
constexpr int32_t kNoTalk = -10007;

// The talk request on a control channel: false when none could be opened.
bool TalkExchange(CDvrDevice *device, int32_t channelNo, int32_t action, uint32_t waitMs, int32_t *ret,
                  bool *answered) {
    SyncReplyContext ctx;
    ctx.ret = -1;
    ControlOpenInfo info;
    info.callback = OnTalkReply;
    info.user = &ctx;
    info.channel = channelNo;
    info.kind = 4;
    info.value1 = action;
    CDvrChannel *control = device->OpenChannel(kChannelControl, &info, 16);
    if (!control)
        return false;
    *answered = ctx.replyEvent.wait(waitMs);
    ctx.replyEvent.reset();
    // OnTalkReply writes into ctx, which lives on this stack. The channel is therefore closed and
    // its last delivery waited for, up to 10000 sleeps of 1 ms, before the function returns.
    control->Close();
    // A reply still in delivery holds the dispatcher's reference on the channel.
    for (int i = 0; i < 10000 && control->RefCount() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    control->channel_DecRef();
    *ret = ctx.ret;
    return true;
}

} // namespace

int32_t OnTalkData(CDvrChannel *, char *data, int32_t length, void *, void *user) {
    auto *entry = static_cast<TalkEntry *>(user);
    if (!entry || length == 0)
        return -1;
    if (entry->callback)
        entry->callback(reinterpret_cast<int64_t>(entry), data, length, 1, entry->user);
    return 0;
}

int32_t OnTalkReply(CDvrChannel *, char *, int32_t, void *status, void *user) {
    auto *ctx = static_cast<SyncReplyContext *>(user);
    if (!ctx)
        return -1;
    // The value is stored before the event is set, because the waiter may go on at once. A reply
    // without a status counts as 0, which is not kRetOk.
    ctx->ret = status ? *static_cast<int32_t *>(status) : 0;
    ctx->replyEvent.set();
    return 1;
}

int32_t CTalkManager::SetError(int32_t code) {
    sdk_.SetLastError(code);
    return code;
}

int64_t CTalkManager::StartVoiceCom(CDvrDevice *device, void *callback, void *user) {
    std::lock_guard<std::mutex> l(lock_);
    // A logout past its drop would never stop it (the drop follows the mark).
    if (!device || device->Dropping())
        return OPTRINET_UNKNOWN_HANDLE;
    // A second start on the same device gets 0 and leaves the running talk with its first callback
    // and user value.
    for (auto &t : talks_)
        if (t->device == device)
            return 0;
    std::unique_ptr<TalkEntry> entry(new (std::nothrow) TalkEntry);
    if (!entry)
        return OPTRINET_NO_MEMORY;
    entry->device = device;
    entry->callback = reinterpret_cast<TalkDataCallback>(callback);
    entry->user = user;
    ShortOpenInfo form;
    form.callback = OnTalkData;
    // OnTalkData receives this raw pointer. Moving the unique_ptr into talks_ below does not move
    // the entry itself, so the pointer and the handle stay valid until the entry is erased.
    form.user = entry.get();
    form.channel = 0;
    CDvrChannel *channel = device->OpenChannel(kChannelTalk, &form, 16);
    if (!channel)
        return OPTRINET_OPEN_CHANNEL_ERROR;
    entry->channel = channel;
    const int64_t handle = reinterpret_cast<int64_t>(entry.get());
    talks_.push_back(std::move(entry));

    int32_t ret = -1;
    bool answered = false;
    int32_t code;
    // A start that could not be asked for is no talk: the device never opened one.
    if (!TalkExchange(device, 0, kActionStart, OptrinetSettings().talkStartWaitMs.load(), &ret, &answered))
        code = OPTRINET_OPEN_CHANNEL_ERROR;
    else if (!answered)
        code = OPTRINET_TIMEOUT;
    else if (ret == kRetOk)
        code = 0;
    else
        code = DevRetToSdkError(ret);
    if (code == 0)
        return handle;
    SetError(code);
    // lock_ is already held and a std::mutex cannot be locked twice by one thread, hence the
    // Locked form. It sends a stop request and closes the talk channel before the entry is freed.
    StopVoiceComLocked(handle);
    return code;
}

int32_t CTalkManager::SendData(int64_t talk, const void *data, int32_t length) {
    std::lock_guard<std::mutex> l(lock_);
    for (auto &t : talks_) {
        if (reinterpret_cast<int64_t>(t.get()) != talk)
            continue;
        if (!t->channel || !data || length <= 0)
            return SetError(OPTRINET_BAD_ARGUMENT), -1;
        TalkAudioBlock block{static_cast<char *>(const_cast<void *>(data)), length};
        return t->channel->Control(0, &block) == 1 ? length : 0;
    }
    return SetError(OPTRINET_UNKNOWN_HANDLE), -1;
}

int32_t CTalkManager::SendStop(TalkEntry *entry) {
    int32_t ret = -1;
    bool answered = false;
    // The device's answer is not looked at: the talk channel is closed either way. The wait can
    // take up to talkStopWaitMs with lock_ held.
    TalkExchange(entry->device, -1, kActionStop, OptrinetSettings().talkStopWaitMs.load(), &ret, &answered);
    CDvrChannel *channel = entry->channel;
    const bool closed = channel->Close();
    channel->channel_DecRef();
    entry->channel = nullptr;
    return closed ? 0 : OPTRINET_CLOSE_CHANNEL_ERROR;
}

int32_t CTalkManager::StopVoiceCom(int64_t talk) {
    std::lock_guard<std::mutex> l(lock_);
    return StopVoiceComLocked(talk);
}

int32_t CTalkManager::StopVoiceComLocked(int64_t talk) {
    for (auto it = talks_.begin(); it != talks_.end(); ++it) {
        if (reinterpret_cast<int64_t>(it->get()) != talk)
            continue;
        if ((*it)->channel)
            SendStop(it->get());
        talks_.erase(it);
        return 1;
    }
    SetError(kNoTalk);
    return 0;
}

bool CTalkManager::SetTalkMode(CDvrDevice *device, const void *format) {
    if (!device || !format)
        return false;
    return device->SetParam(CDvrDevice::kParamTalkFormat, format) >= 0;
}

int32_t CTalkManager::DropDevice(CDvrDevice *device) {
    std::lock_guard<std::mutex> l(lock_);
    for (auto &t : talks_)
        if (t->device == device) {
            // StopVoiceComLocked erases the element this loop stands on, so the loop must end
            // here. One stop is enough, as StartVoiceCom admits one talk per device.
            StopVoiceComLocked(reinterpret_cast<int64_t>(t.get()));
            break;
        }
    return 0;
}
