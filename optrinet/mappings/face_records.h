#pragma once
// The face records of the compare results and the black and white lists: the
// 2456-byte compare result the device pushes (message 2128), the list configuration
// request (2124) and the answer to a picture import (2123), with their mappings and
// the Base64 decoder of the result's pictures.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/exchange_al.h"

class ISocketInterface;

struct FA_FACECOMPARE_RESULT_ALARM_S {
    int32_t DeviceId;
    int32_t ChannelId;
    int32_t Streamid;
    int32_t WBMode;
    int32_t LibIndex;
    int32_t LibNumber;
    char PicName[64];
    char *LibPicData;
    int32_t LibPicLen;
    char CurPicName[68];
    char *CurPicData;
    int32_t CurPicLen;
    float CompareResult;
    float Threshold;
    char SnapTime[48];
    int32_t Guest;
    int32_t Age;
    int32_t Gender;
    int32_t Glasses;
    int32_t Mask;
    int32_t Race;
    int32_t Eye;
    int32_t Attractive;
    int32_t Beard;
    int32_t Emotion;
    char reserved[120];
    int32_t FaceAlarm;
    float FaceFeature[512];
    ISocketInterface *PicBufferSource;
};
static_assert(sizeof(FA_FACECOMPARE_RESULT_ALARM_S) == 2456, "2456-byte compare result");
static_assert(offsetof(FA_FACECOMPARE_RESULT_ALARM_S, LibPicData) == 88 &&
                  offsetof(FA_FACECOMPARE_RESULT_ALARM_S, CurPicName) == 100 &&
                  offsetof(FA_FACECOMPARE_RESULT_ALARM_S, CurPicData) == 168 &&
                  offsetof(FA_FACECOMPARE_RESULT_ALARM_S, CompareResult) == 180 &&
                  offsetof(FA_FACECOMPARE_RESULT_ALARM_S, SnapTime) == 188 &&
                  offsetof(FA_FACECOMPARE_RESULT_ALARM_S, FaceAlarm) == 396 &&
                  offsetof(FA_FACECOMPARE_RESULT_ALARM_S, FaceFeature) == 400 &&
                  offsetof(FA_FACECOMPARE_RESULT_ALARM_S, PicBufferSource) == 2448,
              "compare result layout");

struct FA_BLACKANDWHITELIST_CONFIG_S {
    int32_t WbOutMode;
    int32_t WbListMode;
    int32_t WbAllNums;
    int32_t WbLibIndex;
    int32_t WbFileIndex;
    int32_t reserved; // the picture length in list data packets
    char WbFileName[104];
};
static_assert(sizeof(FA_BLACKANDWHITELIST_CONFIG_S) == 128, "128-byte list record");

struct FA_ImprotFaceImageInfoCallback_s {
    uint32_t SessionID;
    int32_t Ret;
    char Name[64];
    char FileName[64];
};
static_assert(sizeof(FA_ImprotFaceImageInfoCallback_s) == 136, "136-byte import answer");

template <>
void TExchangeAL<FA_FACECOMPARE_RESULT_ALARM_S>::exchange(Json::Value &value,
                                                          FA_FACECOMPARE_RESULT_ALARM_S *record,
                                                          int direction);
template <>
void TExchangeAL<FA_BLACKANDWHITELIST_CONFIG_S>::exchange(Json::Value &value,
                                                          FA_BLACKANDWHITELIST_CONFIG_S *record,
                                                          int direction);
template <>
void TExchangeAL<FA_ImprotFaceImageInfoCallback_s>::exchange(Json::Value &value,
                                                             FA_ImprotFaceImageInfoCallback_s *record,
                                                             int direction);

// Decodes the groups of four among the first length characters (characters outside
// the alphabet are skipped, a trailing partial group is ignored) into out, which
// must hold three bytes a group and a zero byte.
void Base64Decode(const char *text, int length, char *out, int *decodedLength = nullptr);

// The size of each of the socket's four picture work buffers.
constexpr size_t kFacePictureWorkBuffer = 2097152;

// The readers the session's dispatcher and list channel call: the compare result
// from its message text (member "PictureCompareData"), the import answer from the
// whole 2123 body.
void ParseFaceCompareRecord(const char *text, size_t length, char *record);
void ParseImportAnswerRecord(const char *text, size_t length, std::vector<char> *record);
// Installs both in the session layer (once is enough; repeating is harmless).
void InstallFaceRecordParsers();
