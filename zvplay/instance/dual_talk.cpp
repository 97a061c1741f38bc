// CDualTalk: microphone or supplied PCM encoded into voice frames for the talk callback,
// and the device's audio frames played in full duplex.
#include "instance/group_talk.h"

#include "frame_head.h"

CDualTalk::~CDualTalk() {
    audio_.Release();
}

int CDualTalk::InputNetFrame(const uint8_t *frame, int size) {
    // Only what was given is read: the header before its kind, then the payload it announces.
    if (!frame || size < 40 || frame[4] != 'A' ||
        uint64_t(recordfile::rd32(frame + 12)) + 40 > uint64_t(size))
        return -1;
    if (audio_.duplexKind() == 1)
        audio_.PlayFrame(frame, size_t(size));
    return 0;
}

int CDualTalk::SetPlayVolume(int volume) {
    return audio_.SetVolume(volume);
}

int CDualTalk::GetPlayVolume() {
    return audio_.GetVolume();
}

int CDualTalk::SetMute(bool mute) {
    return audio_.SetMute(mute);
}

int CDualTalk::GetMute() {
    return audio_.GetMute();
}

int CDualTalk::StartDualTalk(const ZVPlayDualTalkParam *param) {
    if (!param)
        return -1;
    int32_t format = param->format;
    if (format != 10 && (format < 36 || format > 39))
        format = 1;
    audio_.setTalkFormat(format);
    audio_.setExternalCapture(param->externalCapture != 0);
    audio_.setDuplex(param->duplex, param->echoCancel);
    if (BaseAudio *recorder = audio_.recorder()) {
        BaseAudio::DeviceLock device(recorder);
        // Format 10 encodes nothing (chunk size 0); 36..39 packed G.726; else G.711 A-law.
        recorder->setCaptureFormat(1, param->bitsPerSample, param->sampleRate, format);
        recorder->setExternalCapture(param->externalCapture != 0);
    }
    return audio_.Start();
}

int CDualTalk::StopDualTalk() {
    audio_.Stop();
    audio_.resetStored();
    audio_.setDuplex(0, 0);
    return 0;
}

int CDualTalk::RegisterSetDualCallback(ZVPlayTalkCallback callback, void *user) {
    BaseAudio *recorder = audio_.recorder();
    if (!recorder)
        return 0;
    BaseAudio::DeviceLock device(recorder);
    const BaseAudio::Format f = recorder->captureFormat();
    if (f.channels == 0 && f.bits == 0 && f.sampleRate == 0)
        recorder->setCaptureFormat(1, 16, 8000, 1);
    recorder->setTalkCallback(callback, user);
    return 0;
}

int CDualTalk::SendDualTalkData(const void *data, int length) {
    if (!data || length <= 0)
        return -1;
    BaseAudio *recorder = audio_.existingRecorder();
    if (!recorder || !recorder->externalCapture())
        return -1;
    // Dropped unless talk runs: nothing queues without a worker to take it.
    recorder->SupplyPcm(static_cast<const uint8_t *>(data), uint32_t(length));
    return 0;
}

int CDualTalk::RegisterSetAudioDbCallback(ZVPlayAudioDbCallback callback, void *user) {
    if (BaseAudio *recorder = audio_.existingRecorder()) {
        BaseAudio::DeviceLock device(recorder);
        recorder->setLevelCallback(callback, user);
    }
    if (BaseAudio *player = audio_.player()) {
        BaseAudio::DeviceLock device(player);
        player->setLevelCallback(callback, user);
    }
    return 0;
}
