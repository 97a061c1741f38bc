#pragma once
// An X server of the test's own (Xvfb, started on first use, ended at exit), windows on
// it, and what they show: read back through XGetImage, or captured with xwd and turned
// into raw BGR by ffmpeg.
#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {

// Starts Xvfb (1920x1080x24) once per process and points DISPLAY at it; false when it
// cannot be started.
bool xServer();
std::string xDisplayName();

class XWindow {
public:
    XWindow(int width, int height, int x = 0, int y = 0);
    ~XWindow();
    XWindow(const XWindow &) = delete;
    XWindow &operator=(const XWindow &) = delete;
    void *handle() const { return reinterpret_cast<void *>(window_); }
    unsigned long id() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }
    void unmap();
    void fill(uint32_t rgb);
    // The window's pixels as 0xRRGGBB words, rows top-down.
    std::vector<uint32_t> pixels();
    // xwd of the window, converted by ffmpeg: width x height x 3 bytes (B, G, R).
    std::vector<uint8_t> xwdBgr();

private:
    void *display_ = nullptr;
    unsigned long window_ = 0;
    int width_, height_;
};

// PSNR in dB of two BGR24 pictures of the same size (99 for equal ones).
double psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

} // namespace zvtest
