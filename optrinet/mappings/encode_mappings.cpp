/*
 * Moves video and audio encoding settings between JSON and the callers' records. MediaFormat is
 * the common unit: the full, simplified and combined encode records all reach it by passing a
 * child value and the address of one format. The per-channel collections build on those records,
 * and one of them keeps its channels in a vector that must be sized before elements are read into
 * it. SimpleMediaFormat repeats part of MediaFormat's keys for a smaller flat record.
 */
#include "mappings/encode_records.h"

template <> void TExchangeAL<MediaFormat>::exchange(Json::Value &v, MediaFormat *r, int direction) {
    const CJsonExchanger x(direction);
    // Held as a reference into the tree, so on a write the lines below fill the "Video" child of v
    // itself rather than a copy.
    Json::Value &video = x.at(v, "Video");
    SDK_VIDEO_FORMAT &f = r->vfFormat;
    x.exchangeEnum(video, "Compression", &f.iCompression, CompressionNames);
    x.exchangeEnum(video, "Resolution", &f.iResolution, ResolutionNames);
    x.exchangeEnum(video, "BitRateControl", &f.iBitRateControl, BitRateControlNames);
    x.exchangeInt(video, "Quality", &f.iQuality);
    x.exchangeInt(video, "FPS", &f.nFPS);
    x.exchangeInt(video, "GOP", &f.iGOP);
    x.exchangeInt(video, "BitRate", &f.nBitRate);
    x.exchangeInt(video, "PicLevel", &f.iPicLevel);
    x.exchangeInt(video, "Profile", &f.iProfile);
    x.exchangeInt(video, "CaptureVencType", &f.iCaptureVencType);
    x.exchangeInt(video, "PicWidth", &f.iPicWidth);
    x.exchangeInt(video, "PicHeight", &f.iPicHeight);
    Json::Value &audio = x.at(v, "Audio");
    SDK_AUDIO_FORMAT &a = r->afFormat;
    x.exchangeInt(audio, "BitRate", &a.nBitRate);
    // Key and field differ in name: "SampleRate" is stored in nFrequency.
    x.exchangeInt(audio, "SampleRate", &a.nFrequency);
    x.exchangeInt(audio, "MaxVolume", &a.nMaxVolume);
    x.exchangeInt(audio, "MicLine", &a.nMicLine);
    x.exchangeInt(audio, "AencType", &a.nAencType);
    x.exchangeInt(audio, "VolumeIn", &a.nVolumeIn);
    x.exchangeInt(audio, "VolumeOut", &a.nVolumeOut);
    // Both switches belong to the outer object, beside "Video" and "Audio" rather than inside
    // them.
    x.exchangeBool(v, "VideoEnable", &r->bVideoEnable);
    x.exchangeBool(v, "AudioEnable", &r->bAudioEnable);
}

template <> void TExchangeAL<CONFIG_ENCODE>::exchange(Json::Value &v, CONFIG_ENCODE *r, int direction) {
    const CJsonExchanger x(direction);
    Json::Value &main = x.at(v, "MainFormat");
    // Both references stay in use together; Json::Value keeps object members in a std::map, so
    // adding one member does not move another.
    Json::Value &snap = x.at(v, "SnapFormat");
    // i indexes the JSON array and the record array alike, so position decides which format is
    // which. The non-const operator[] grows a short JSON array with null elements, so a read of a
    // single entry still runs the exchange for the other two.
    for (int i = 0; i < 3; ++i) {
        TExchangeAL<MediaFormat>::exchange(main[i], &r->dstMainFmt[i], direction);
        TExchangeAL<MediaFormat>::exchange(snap[i], &r->dstSnapFmt[i], direction);
    }
    Json::Value &extra = x.at(v, "ExtraFormat");
    for (int i = 0; i < 3; ++i)
        TExchangeAL<MediaFormat>::exchange(extra[i], &r->dstExtraFmt[i], direction);
}

template <>
void TExchangeAL<CombEncodeConfigAll>::exchange(Json::Value &v, CombEncodeConfigAll *r, int direction) {
    mapping::exchangeEach(v, r->combinations, direction);
}

// The value is an array of two objects, each with its mode one level down: element 0's
// "EncodeParm" object holds "TransMode" for TransMode[0].
template <>
void TExchangeAL<CombEncodeModeAll>::exchange(Json::Value &v, CombEncodeModeAll *r, int direction) {
    const CJsonExchanger x(direction);
    for (int i = 0; i < 2; ++i)
        x.exchangeEnum(x.at(v[i], "EncodeParm"), "TransMode", &r->TransMode[i], CombineTransModeNames);
}

// Uses the same keys as CONFIG_ENCODE, but here each names a single format object instead of an
// array of three.
template <>
void TExchangeAL<SimplifyEncodeConfig>::exchange(Json::Value &v, SimplifyEncodeConfig *r, int direction) {
    const CJsonExchanger x(direction);
    TExchangeAL<MediaFormat>::exchange(x.at(v, "MainFormat"), &r->dstMainFmt, direction);
    TExchangeAL<MediaFormat>::exchange(x.at(v, "ExtraFormat"), &r->dstExtraFmt, direction);
}

// The device lists every format, so a missing one reads as all defaults.
template <>
void TExchangeAL<AudioInFormatConfigAll>::exchange(Json::Value &v, AudioInFormatConfigAll *r, int direction) {
    mapping::exchangeEach(v, r->formats, direction);
}

OPTRINET_MAPPING_ALL(EncodeConfigAll, channels, true)
OPTRINET_MAPPING_ALL(EncodeConfigAll_SIMPLIIFY_Expand, channels, true)

// Only through its count form: a read first sizes the list to the count.
template <>
void TExchangeAL<EncodeConfigAll_SIMPLIIFY>::exchangeCount(Json::Value &v, EncodeConfigAll_SIMPLIIFY *r,
                                                           int direction, int count) {
    // Bounds the requested count by the channel limit before it is used as a vector size.
    const int n = mapping::boundedCount(count, mapping::kChannels);
    // Only a read resizes: channels beyond n are dropped and new ones are value-initialised. A
    // write must leave the caller's list as it is.
    if (direction == mapping::kFromJson)
        r->channels.resize(size_t(n));
    // Never more than the vector holds, so data() is not overrun. A write of 2 channels with a
    // count of 4 carries 2; a read with a count of 4 has just resized the list and carries 4.
    const int carried = mapping::boundedCount(int64_t(r->channels.size()), n);
    mapping::exchangeElements(v, r->channels.data(), direction, carried, carried, true);
}
// Takes the list's present size as the count, so reading into an empty list carries no channels.
// Size the list first or call the count form.
template <>
void TExchangeAL<EncodeConfigAll_SIMPLIIFY>::exchange(Json::Value &v, EncodeConfigAll_SIMPLIIFY *r,
                                                      int direction) {
    exchangeCount(v, r, direction, int(r->channels.size()));
}

// Carries seven of the twelve video keys that MediaFormat maps, into fields held directly in the
// record. Of the audio side only "AudioEnable" is kept; an "Audio" object is neither read nor
// written.
template <>
void TExchangeAL<SimpleMediaFormat>::exchange(Json::Value &v, SimpleMediaFormat *r, int direction) {
    const CJsonExchanger x(direction);
    Json::Value &video = x.at(v, "Video");
    x.exchangeEnum(video, "Compression", &r->iCompression, CompressionNames);
    x.exchangeEnum(video, "Resolution", &r->iResolution, ResolutionNames);
    x.exchangeEnum(video, "BitRateControl", &r->iBitRateControl, BitRateControlNames);
    x.exchangeInt(video, "Quality", &r->iQuality);
    x.exchangeInt(video, "FPS", &r->nFPS);
    x.exchangeInt(video, "GOP", &r->iGOP);
    x.exchangeInt(video, "BitRate", &r->nBitRate);
    x.exchangeBool(v, "VideoEnable", &r->bVideoEnable);
    x.exchangeBool(v, "AudioEnable", &r->bAudioEnable);
}
