/*
 * Declares the interface through which the exports and the sync group reach an instance of any
 * kind. MakePlayInstance builds the concrete class and returns it as a pointer to this base; a
 * call then goes to the class's override, or to the base's default when it has none. The only
 * state held here is the type, which code such as AddSyncPlayInstance reads before it casts an
 * instance down to its real class. Locking and the order of calls are left to the derived classes.
 */
#pragma once
// The play instance behind every handle: 86 virtual slots, each with a fixed default
// answer, so a class overrides only what it offers. Every per-instance export calls one
// slot. The order of the slots is fixed; slots 19, 43, 45 and 46 are reached by no export
// and keep their place.
#include "ZVPlay.h"

#include "platform/display_monitors.h"

#include <cstdint>
#include <vector>

namespace zvplay {
using MonitorList = std::vector<platform::MonitorDevice>;
} // namespace zvplay

// A new slot belongs after the last one: put in before slot 20, it would move OpenSound to 21 and
// shift all that follow. A signature changed here has to change in the overriding classes too;
// where they say override, the compiler catches a mismatch.
class CPlayInstance {
public:
    explicit CPlayInstance(int type) : type_(type) {}
    // A copy made through the base would hold only the base part, and addresses matter: a sync
    // group keeps plain pointers to its members.
    CPlayInstance(const CPlayInstance &) = delete;
    CPlayInstance &operator=(const CPlayInstance &) = delete;

    // Not virtual, so it takes no slot, and readable without a lock because type_ is const.
    int type() const { return type_; }

    // Has to be virtual: the factory hands out a unique_ptr to this base, which deletes through
    // it, and CSyncPlay needs its own destructor to run to stop the clock.
    virtual ~CPlayInstance();                                                                   // 0
    virtual int SetNetPlayBufNum(int n);                                                        // 1
    virtual int SetPlayWnd(ZVPlayWindow window);                                                // 2
    // CSyncPlay answers 0 when it already plays, and -1 when it has no members or its clock can't
    // be queued.
    virtual int StartPlay();                                                                    // 3
    // In CSyncPlay this blocks until the clock has ended and then stops each member; a call while
    // it isn't playing returns 0 and does nothing.
    virtual int StopPlay();                                                                     // 4
    // CDualTalk wants a header of 40 bytes with the payload length at offset 12: a length of 160
    // needs a size of at least 200, else the answer is -1.
    virtual int InputNetFrame(const uint8_t *frame, int size);                                  // 5
    virtual int SetCushionRange(int enable, int ms);                                            // 6
    // In CSyncPlay a window set here goes before the callback of slot 8; setting a null window
    // lets the callback be used again.
    virtual int SetCallbackMessage(ZVPlayWindow window, int message, void *user);               // 7
    virtual int SetCallbackMessageEx(ZVPlayMessageCallback callback, void *user);               // 8
    virtual int SetCrossDayCallbackMessageEx(ZVPlayMessageCallback callback, void *user);       // 9
    // CSyncPlay drops the mode and answers 0 unless it is playing, so the mode has to be set after
    // StartPlay; StopPlay puts it back to 1.
    virtual int SetPlayMode(int mode, int extra);                                               // 10
    virtual int GetPlayMode();                                                                  // 11
    virtual int GetPlayPicSize(int *width, int *height);                                        // 12
    virtual int CapturePicture(const char *path);                                               // 13
    virtual int CapturePictureToBuf(ZVPlayPictureBufCallback callback, void *user, int format); // 14
    virtual int CapturePictureEx(const char **path);                                            // 15
    virtual int64_t GetCurPlayedTime();                                                         // 16
    virtual int SetCurPlayedTime(uint64_t timeUs);                                              // 17
    virtual int SetCurPlayedTimeEX(uint64_t timeUs);                                            // 18
    virtual void ReservedSlot19();                                                              // 19
    virtual int OpenSound();                                                                    // 20
    virtual int CloseSound();                                                                   // 21
    virtual int SetPlayVolume(int volume);                                                      // 22
    virtual int GetPlayVolume();                                                                // 23
    virtual int SetMute(bool mute);                                                             // 24
    virtual int GetMute();                                                                      // 25
    virtual int OpenPlayFile(const char *path, const char *password, int extra);                // 26
    virtual int NewOpenPlayFileListExV1(const ZVPlayFileList *list);                            // 27
    virtual int NewOpenPlayFileListEx(const void *list);                                        // 28
    virtual int OpenPlayFileListEx(const void *items, int count);                               // 29
    virtual int ClosePlayFile();                                                                // 30
    virtual int GetPlayFileTimeRange(uint64_t *beginUs, uint64_t *endUs);                       // 31
    // CDualTalk takes formats 10 and 36 to 39 as given and turns others into 1, so 40 becomes 1
    // rather than an error. A null param gives -1.
    virtual int StartDualTalk(const ZVPlayDualTalkParam *param);                                // 32
    virtual int StopDualTalk();                                                                 // 33
    virtual int RegisterSetDualCallback(ZVPlayTalkCallback callback, void *user);               // 34
    // CDualTalk takes data only when its recorder is set to external capture, which StartDualTalk
    // does from its param. An answer of 0 means the data was handed to the recorder, not that it
    // was sent.
    virtual int SendDualTalkData(const void *data, int length);                                 // 35
    // The group doesn't own the member. During play the member joins at the start of a later clock
    // round, so 0 can come back before it has been started.
    virtual int AddSyncPlayInstance(CPlayInstance *member);                                     // 36
    // During play the member can still be in the group when this returns;
    // ZVPLAY_MSG_LEFT_SYNC_GROUP is sent through the member once the clock has let it go.
    virtual int DelSyncPlayInstance(CPlayInstance *member);                                     // 37
    virtual int SetOsdString(int index, const void *osd);                                       // 38
    virtual int RemoveOsdString(int index);                                                     // 39
    virtual int GetAllOsdString(void *records, void *used);                                     // 40
    virtual int RegisterDrawFun(ZVPlayDrawCallback callback, void *user, int extra);            // 41
    virtual int AdjustViewArea(int left, int right, int top, int bottom);                       // 42
    virtual int ReservedSlot43();                                                               // 43
    virtual int RenderActualProportion(int mode);                                               // 44
    virtual bool ReservedSlot45();                                                              // 45
    virtual bool ReservedSlot46();                                                              // 46
    virtual int StartLocalRecord(const ZVPlayLocalRecordParam *param);                          // 47
    virtual int StartLocalRecordFileEx(const ZVPlayRecordParam *param);                         // 48
    virtual int CreatePicByLocalFile(const void *names);                                        // 49
    virtual int StopLocalRecord(uint64_t *beginUs, uint64_t *endUs);                            // 50
    virtual int SwitchRecordFile(const ZVPlaySwitchRecordParam *param);                         // 51
    virtual int GetPosImage(int64_t a, void *reserved, void *b);                                // 52
    virtual int ConvertFileStart(const char *source, const char *target, void *user,
                                 ZVPlayProgressCallback progress); // 53
    virtual int ConvertFileStop();                                 // 54
    virtual int SetCapturePictureCallback(ZVPlayCapturePictureCallback callback, void *user,
                                          int format);                                   // 55
    virtual int GetFrameRate();                                                          // 56
    virtual int GetBitRate();                                                            // 57
    virtual int FishSetMode(int mode);                                                   // 58
    virtual int FishControl(const void *param);                                          // 59
    virtual int ClearFrameBuffer();                                                      // 60
    virtual int ClearTime();                                                             // 61
    virtual int ClearFlagEx(int flags);                                                  // 62
    virtual int RegisterBeforeRenderCallback(ZVPlayDrawCallback callback, void *user);   // 63
    virtual bool WindowInZoomStatus();                                                   // 64
    virtual int GetKeyFrameCount();                                                      // 65
    virtual int SeekByKeyFrameIndex(int index);                                          // 66
    virtual int RegisterSdkwrapperDrawCallback(ZVPlayDrawCallback callback, void *user); // 67
    virtual int UploadPictureFromMemory(const void *data, int size);                     // 68
    virtual int DeletePicture(int slot);                                                 // 69
    virtual int SetColor(const float *rgb);                                              // 70
    virtual int DrawLine(const float *lines, int count);                                 // 71
    virtual int DrawRect(const float *rects, int count);                                 // 72
    virtual int DrawSolidRect(const float *rects, int count, float alpha);               // 73
    virtual int DrawHollowCircle(const float *circles, int count);                       // 74
    virtual int DrawText(const char *text, const float *rect);                           // 75
    virtual int DrawPicture(int slot, const float *rect, float alpha);                   // 76
    virtual int RegisterPictureCallback(const ZVPlayPictureCallbackParam *param);        // 77
    virtual int SetZoomCallback(const ZVPlayZoomCallbackParam *param);                   // 78
    // CDualTalk gives the same callback to its recorder and its player, where they exist, so one
    // function can get levels from both.
    virtual int RegisterSetAudioDbCallback(ZVPlayAudioDbCallback callback, void *user);  // 79
    virtual int GetFrameInfo(ZVPlayFrameInfo *info);                                     // 80
    virtual int GetNetFrameInfo(ZVPlayFrameInfo *info);                                  // 81
    virtual int RegisterManyCallbacks(const ZVPlayManyCallbacks *callbacks);             // 82
    virtual int SetPlayWndEx(ZVPlayWindow window, const ZVPlayWndParam *param);          // 83
    virtual int GetNetPlayBufNum();                                                      // 84
    // Returns nothing, so an override has no way to report a failure to the caller.
    virtual void OnMonitorsChanged(const zvplay::MonitorList &monitors);                 // 85

private:
    // Fixed for the life of the object, as the casts to derived classes rest on it.
    const int type_; // 0..7, set by the factory
};
