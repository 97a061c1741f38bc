#pragma once
// The three renderers: Direct2D (a window render target and a bitmap), DirectDraw (one
// device per monitor, YV12 video surfaces where the device blits them) and the fisheye
// renderer over the outside fisheye library.
#include "core/runtime_table.h"
#include "render/base_render.h"

#include "platform/render/d2d_target.h"
#include "platform/render/ddraw_device.h"

#include <atomic>
#include <memory>
#include <vector>

class CD2D1Render : public zvplay::CBaseRender {
public:
    CD2D1Render(uintptr_t window, zvplay::CaptureHandler handler, void *captureUser);
    ~CD2D1Render() override;
    int Render(uint8_t *picture, zvplay::CaptureList &requests) override;
    // Prepares target and bitmap for w x h: 0, -1 (nothing to draw into), -2 (creation failed).
    int Setup(int w, int h);

private:
    void dropTarget();
    std::unique_ptr<platform::d2d::WindowRenderTarget> target_;
    bool interop_ = false;
    std::unique_ptr<platform::d2d::Bitmap> bitmap_;
    float dpiX_ = 96, dpiY_ = 96;
    std::vector<uint32_t> frame_; // BGRA, kept and only grown
};

class CDDrawRender : public zvplay::CBaseRender {
public:
    CDDrawRender(uintptr_t window, zvplay::CaptureHandler handler, void *captureUser);
    ~CDDrawRender() override;
    int Render(uint8_t *picture, zvplay::CaptureList &requests) override;
    void OnMonitorsChanged() override;
    // 0, -1 (nothing to draw into), -2 (creation failed), -3 (small picture in a large window).
    int Setup(int w, int h);

    int devicesInUse() const;

private:
    struct Monitor {
        uint64_t id = 0;
        zvplay::Rect rect; // in screen coordinates; empty when vanished or unused
    };
    struct MonitorState {
        bool yv12 = false;
        bool lost = false;
        zvplay::Rect part; // the window's part, in monitor coordinates
        std::unique_ptr<platform::ddraw::Device> device;
        std::unique_ptr<platform::ddraw::Surface> primary, video, back, black;
        int videoW = 0, videoH = 0;
    };
    void enumerate();
    void release(MonitorState &m);
    int buildMonitor(size_t i, const zvplay::Rect &window);
    int drawMonitor(MonitorState &m, uint8_t *picture);

    std::vector<Monitor> monitors_; // at least 4
    MonitorState states_[4];
    std::atomic<bool> monitorsChanged_{false};
    bool windowSeen_ = false;
};

class CFishEyeRender : public zvplay::CBaseRender {
public:
    CFishEyeRender(uintptr_t window, zvplay::CaptureHandler handler, void *captureUser);
    ~CFishEyeRender() override;
    int Render(uint8_t *picture, zvplay::CaptureList &requests) override;
    int SetFishMode(int mode) override;
    int FishControl(int a, int b, int c) override;
    bool hasHandle() const { return handle_ != nullptr; }

private:
    std::shared_ptr<const zvplay::FishEyeApi> api_;
    void *handle_ = nullptr;
    std::vector<uint8_t> square_;
    int requestedMode_ = 0, appliedMode_ = 0;
    uint8_t input_[96] = {};
    float outputRect_[4] = {};
    uint8_t output_[1024] = {};
};
