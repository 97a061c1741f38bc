/*
 * Maps face compare results, list settings and picture import answers between JSON and
 * fixed-layout records. The session layer gets its two parsers from InstallFaceRecordParsers; each
 * bounds the message text and hands it to the TExchangeAL of its record type, whose exchange is
 * specialised here. Reading a compare result takes extra steps: names are converted to the local
 * character set, the feature text is split into floats and two Base64 pictures are decoded. That
 * decoding runs in four buffers obtained through the record's PicBufferSource, and the finished
 * record points into them instead of owning its pictures.
 */
#include "mappings/face_records.h"

#include <cstdlib>
#include <cstring>

#include "core/conn/socket_interface.h"
#include "core/session/channels.h"
#include "core/session/device_dispatch.h"
#include "core/util/text_convert.h"
#include "mappings/mapping_conventions.h"

namespace {

constexpr int kFromJson = 1;
// Must be at least as large as the widest field given to ToLocal, so that the copy still ends in a
// zero; the two names take 64 and 68 bytes.
constexpr size_t kNameWork = 128;
constexpr size_t kRealWork = 24;
// Ample for a full feature: 512 values of at most 31 characters with their commas need 16383.
constexpr size_t kFeatureWork = 66048;
constexpr size_t kFeaturePieceMax = 32;
constexpr int kFeatureCount = 512;

// The member's text cut to a zeroed work buffer of size bytes.
std::string WorkText(const CJsonExchanger &x, Json::Value &v, const char *key, size_t size) {
    const char *text = x.getString(v, key);
    // Stops one short of size, so a copy into a zeroed buffer of that size keeps its final zero;
    // 24 gives at most 23 characters.
    return std::string(text, strnlen(text, size - 1));
}

// Converts a UTF-8 name to the local character set in place. The text goes through two separate
// buffers because input and output may differ in length, and the field is cleared before the copy
// so that no tail of a longer UTF-8 text remains. The result is cut to N - 1 bytes.
template <size_t N> void ToLocal(char (&field)[N]) {
    char in[kNameWork] = {};
    std::memcpy(in, field, strnlen(field, N - 1));
    char out[kNameWork] = {};
    Utf8ToLocal(in, out, sizeof out);
    const size_t n = strnlen(out, N - 1);
    std::memset(field, 0, N);
    std::memcpy(field, out, n);
}

// Splits comma-separated numbers into at most 512 floats. Empty pieces take no slot: "0.5,,0.25"
// fills feature[0] and feature[1]. A piece of 32 characters or more ends the reading; values
// stored before it stay, and slots not reached keep what they held.
void ReadFeature(const std::string &text, float *feature) {
    int stored = 0;
    size_t at = 0;
    while (stored < kFeatureCount && at < text.size()) {
        const size_t comma = text.find(',', at);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        const size_t n = end - at;
        if (n >= kFeaturePieceMax)
            return;
        if (n > 0)
            feature[stored++] = mapping::readRealText(text.substr(at, n).c_str());
        // After the last piece this is one past the text's size, which ends the loop.
        at = end + 1;
    }
}

int8_t Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return int8_t(c - 'A');
    if (c >= 'a' && c <= 'z')
        return int8_t(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return int8_t(c - '0' + 52);
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    // A value outside the 0 to 63 range of real digits, so the decoder can tell padding from a
    // digit and from a skipped character.
    if (c == '=')
        return 64;
    return -1;
}

} // namespace

// Collects four valid characters at a time, writes three bytes for each group and takes the
// padding off at the end. "TWE=" gives 19, 22, 4 and one pad: three bytes are written, the length
// drops to 2 and the closing zero lands on the third byte. That is why out needs room for the full
// three bytes of a padded group.
void Base64Decode(const char *text, int length, char *out, int *decodedLength) {
    int written = 0;
    int padding = 0;
    if (text && out && length > 0) {
        unsigned char group[4];
        int filled = 0;
        for (int i = 0; i < length; ++i) {
            const int8_t v = Base64Value(static_cast<unsigned char>(text[i]));
            if (v < 0)
                continue;
            group[filled++] = static_cast<unsigned char>(v);
            if (filled < 4)
                continue;
            filled = 0;
            int pad = 0;
            for (unsigned char &g : group)
                if (g == 64) {
                    // Left at 64, the pad would set a bit belonging to the digit before it.
                    g = 0;
                    ++pad;
                } else {
                    pad = 0; // only the '=' at the end of a group count as padding
                }
            const uint32_t bits = uint32_t(group[0]) << 18 | uint32_t(group[1]) << 12 |
                                  uint32_t(group[2]) << 6 | uint32_t(group[3]);
            out[written++] = char(bits >> 16);
            out[written++] = char(bits >> 8);
            out[written++] = char(bits);
            // Overwritten by each full group, so just the last one shortens the result. The cap at
            // 2 keeps at least one byte of that group.
            padding = pad > 2 ? 2 : pad;
        }
        written -= padding;
    }
    // Runs for null text or a length of zero or less too, so the caller then gets a
    // zero-terminated empty result and length 0.
    if (out)
        out[written < 0 ? 0 : written] = '\0';
    if (decodedLength)
        *decodedLength = written < 0 ? 0 : written;
}

// Plain members go both ways; the texts for scores, feature and pictures are interpreted just when
// reading. PicBufferSource is not part of the JSON: whoever supplies the record must set it
// beforehand to receive pictures.
template <>
void TExchangeAL<FA_FACECOMPARE_RESULT_ALARM_S>::exchange(Json::Value &v, FA_FACECOMPARE_RESULT_ALARM_S *r,
                                                          int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "DeviceId", &r->DeviceId);
    x.exchangeInt(v, "ChannelId", &r->ChannelId);
    x.exchangeInt(v, "Streamid", &r->Streamid);
    x.exchangeInt(v, "WBMode", &r->WBMode);
    x.exchangeInt(v, "LibIndex", &r->LibIndex);
    x.exchangeInt(v, "LibNumber", &r->LibNumber);
    x.exchangeCString(v, "PicName", r->PicName);
    x.exchangeCString(v, "CurPicName", r->CurPicName);
    x.exchangeCString(v, "SnapTime", r->SnapTime);
    if (direction == kFromJson) {
        ToLocal(r->CurPicName);
        ToLocal(r->PicName);
    }
    x.exchangeInt(v, "Guest", &r->Guest);
    x.exchangeInt(v, "Age", &r->Age);
    x.exchangeInt(v, "Gender", &r->Gender);
    x.exchangeInt(v, "Glasses", &r->Glasses);
    x.exchangeInt(v, "Mask", &r->Mask);
    x.exchangeInt(v, "Race", &r->Race);
    x.exchangeInt(v, "Eye", &r->Eye);
    x.exchangeInt(v, "Attractive", &r->Attractive);
    x.exchangeInt(v, "Beard", &r->Beard);
    x.exchangeInt(v, "Emotion", &r->Emotion);
    x.exchangeInt(v, "FaceAlarm", &r->FaceAlarm);
    static const char *const kTexts[] = {"CompareResult", "Threshold", "FaceFeature", "CaptureImg",
                                         "LibPicImg"};
    // The record's scores, feature and pictures are not written out. Direction 0 puts one fixed
    // text under each of the five keys, and other writing directions leave those keys alone.
    if (direction != kFromJson) {
        if (direction == 0)
            for (const char *key : kTexts)
                x.at(v, key) = Json::Value("");
        return;
    }
    r->CompareResult = mapping::readRealText(WorkText(x, v, "CompareResult", kRealWork).c_str());
    r->Threshold = mapping::readRealText(WorkText(x, v, "Threshold", kRealWork).c_str());
    ReadFeature(WorkText(x, v, "FaceFeature", kFeatureWork), r->FaceFeature);

    ISocketInterface *source = r->PicBufferSource;
    char *work[4] = {};
    // All four buffers are obtained before one is touched. If the source or a buffer is null, the
    // numbers, names and feature already read stand, and the picture pointers and lengths are left
    // as they came.
    for (int i = 0; i < 4; ++i)
        if (!source || !(work[i] = source->GetBuffer(i)))
            return; // delivered without pictures
    // Clears what an earlier result left behind. Pictures of a record that still points into these
    // buffers are lost here, so they must be used or copied before the next result is read into
    // the same ones.
    for (char *w : work)
        std::memset(w, 0, kFacePictureWorkBuffer);
    const std::string capture = WorkText(x, v, "CaptureImg", kFacePictureWorkBuffer);
    const std::string library = WorkText(x, v, "LibPicImg", kFacePictureWorkBuffer);
    // Buffers 0 and 1 take the Base64 texts, 2 and 3 the decoded capture and library pictures.
    std::memcpy(work[0], capture.data(), capture.size());
    std::memcpy(work[1], library.data(), library.size());
    // 2097151 characters decode to at most 1572861 bytes and a zero: they fit.
    int capturedLength = 0, libraryLength = 0;
    Base64Decode(work[0], int(capture.size()), work[2], &capturedLength);
    Base64Decode(work[1], int(library.size()), work[3], &libraryLength);
    // The library picture is handed over just when the result names one; the capture is handed
    // over in either case, so CurPicData may be set while CurPicLen is 0.
    if (r->PicName[0] != '\0') {
        r->LibPicData = work[3];
        r->LibPicLen = libraryLength;
    }
    r->CurPicData = work[2];
    r->CurPicLen = capturedLength;
}

template <>
void TExchangeAL<FA_BLACKANDWHITELIST_CONFIG_S>::exchange(Json::Value &v, FA_BLACKANDWHITELIST_CONFIG_S *r,
                                                          int direction) {
    const CJsonExchanger x(direction);
    x.exchangeInt(v, "WbOutMode", &r->WbOutMode);
    x.exchangeInt(v, "WbListMode", &r->WbListMode);
    x.exchangeInt(v, "WbAllNums", &r->WbAllNums);
    x.exchangeInt(v, "WbLibIndex", &r->WbLibIndex);
    x.exchangeInt(v, "WbFileIndex", &r->WbFileIndex);
    x.exchangeCString(v, "WbFileName", r->WbFileName);
}

// SessionID travels as hexadecimal text. Unlike the compare result, the names get no ToLocal
// conversion here.
template <>
void TExchangeAL<FA_ImprotFaceImageInfoCallback_s>::exchange(Json::Value &v,
                                                             FA_ImprotFaceImageInfoCallback_s *r,
                                                             int direction) {
    const CJsonExchanger x(direction);
    x.exchangeHex(v, "SessionID", &r->SessionID);
    x.exchangeCString(v, "Name", r->Name);
    x.exchangeInt(v, "Ret", &r->Ret);
    x.exchangeCString(v, "FileName", r->FileName);
}

// Fills the caller's memory in place, so record must be aligned for and as large as the 2456-byte
// struct. The text ends at its first zero or at length, whichever comes first. The session number
// is read and dropped.
void ParseFaceCompareRecord(const char *text, size_t length, char *record) {
    if (!text || !record)
        return;
    auto *r = reinterpret_cast<FA_FACECOMPARE_RESULT_ALARM_S *>(record);
    uint32_t sessionId = 0;
    TExchangeAL<FA_FACECOMPARE_RESULT_ALARM_S>::parseMessage(std::string(text, strnlen(text, length)),
                                                             "PictureCompareData", &sessionId, r);
}

void ParseImportAnswerRecord(const char *text, size_t length, std::vector<char> *record) {
    if (!text || !record)
        return;
    // Starts zeroed, so bytes the mapping does not fill are zero when the struct is copied out
    // raw.
    FA_ImprotFaceImageInfoCallback_s answer{};
    TExchangeAL<FA_ImprotFaceImageInfoCallback_s>::fromJson(std::string(text, strnlen(text, length)),
                                                            &answer);
    // Replaces the vector's content with exactly 136 bytes; with a null text the early return
    // leaves the old content.
    record->assign(reinterpret_cast<const char *>(&answer),
                   reinterpret_cast<const char *>(&answer) + sizeof answer);
}

void InstallFaceRecordParsers() {
    SetFaceCompareRecordParser(ParseFaceCompareRecord);
    CdvrFaceBlackAndWhiteListChannel::SetImportRecordParser(ParseImportAnswerRecord);
}
