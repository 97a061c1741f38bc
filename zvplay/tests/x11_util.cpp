/*
 * Runs a virtual X server for the test process, opens windows on it and reads back what they show.
 * The first xServer call forks Xvfb, learns its display number through a pipe and puts it in
 * DISPLAY; XWindow makes that call itself, so tests need no set order. Window contents come back
 * either straight through Xlib or through the xwd and ffmpeg tools, and psnr compares such a
 * capture with a reference.
 */
#include "x11_util.h"

#include "test_util.h"
#include "wait_until.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zvtest {
namespace {

struct Server {
    pid_t pid = -1;
    std::string display;
    bool started = false;
    ~Server() {
        // The check matters beyond tidiness: kill with -1, the value before a start or after a
        // failed fork, would signal every process it may reach.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    // Xvfb picks a free display itself and writes its number and a newline to the pipe: "99\n"
    // becomes ":99". started stays false when no number arrives.
    void start() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            // Ends with the test, and keeps out of its output pipes.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            // The write end stays open across exec, so its number can be handed over as an
            // argument.
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
                     "tcp", "-noreset", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return;
        }
        std::string number;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fds[0], POLLIN, 0};
            // Short polls let the loop look at the deadline again while Xvfb stays silent.
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char c;
            // Returns 0 once Xvfb has ended without an answer, because the parent closed its own
            // write end; the loop then stops long before the 15 s are over.
            if (::read(fds[0], &c, 1) != 1)
                break;
            if (c == '\n')
                break;
            number.push_back(c);
        }
        ::close(fds[0]);
        if (number.empty())
            return;
        display = ":" + number;
        ::setenv("DISPLAY", display.c_str(), 1);
        started = true;
    }
};

Server &server() {
    static Server s;
    return s;
}
std::once_flag once;

} // namespace

bool xServer() {
    // A failed start is not tried again; later callers get the same answer. The death signal set
    // in start follows the thread that forked, so the first call belongs on a thread that lasts as
    // long as the tests.
    std::call_once(once, [] { server().start(); });
    return server().started;
}

std::string xDisplayName() {
    return server().display;
}

XWindow::XWindow(int width, int height, int x, int y) : width_(width), height_(height) {
    if (!xServer())
        return;
    Display *dpy = XOpenDisplay(xDisplayName().c_str());
    display_ = dpy;
    if (!dpy)
        return;
    const int screen = DefaultScreen(dpy);
    window_ = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), x, y, unsigned(width), unsigned(height), 0,
                                  BlackPixel(dpy, screen), BlackPixel(dpy, screen));
    XMapWindow(dpy, window_);
    XSync(dpy, False);
    // Mapping may complete after XSync, and XGetImage needs a viewable window, so give it up to a
    // second.
    testsupport::wait_until(
        [&] {
            XWindowAttributes a;
            XGetWindowAttributes(dpy, window_, &a);
            return a.map_state == IsViewable;
        },
        std::chrono::seconds(1));
}

XWindow::~XWindow() {
    if (auto *dpy = static_cast<Display *>(display_)) {
        if (window_)
            XDestroyWindow(dpy, window_);
        XCloseDisplay(dpy);
    }
}

void XWindow::unmap() {
    auto *dpy = static_cast<Display *>(display_);
    XUnmapWindow(dpy, window_);
    // Without the sync the request could still sit in Xlib's buffer when the caller goes on.
    XSync(dpy, False);
}

void XWindow::fill(uint32_t rgb) {
    auto *dpy = static_cast<Display *>(display_);
    GC gc = XCreateGC(dpy, window_, 0, nullptr);
    // The value is used as the pixel itself, with no colour lookup, in line with the 24-bit screen
    // asked of Xvfb.
    XSetForeground(dpy, gc, rgb);
    XFillRectangle(dpy, window_, gc, 0, 0, unsigned(width_), unsigned(height_));
    XFreeGC(dpy, gc);
    XSync(dpy, False);
}

std::vector<uint32_t> XWindow::pixels() {
    std::vector<uint32_t> out;
    auto *dpy = static_cast<Display *>(display_);
    if (!dpy)
        return out;
    XImage *img = XGetImage(dpy, window_, 0, 0, unsigned(width_), unsigned(height_), AllPlanes, ZPixmap);
    if (!img)
        return out;
    out.resize(size_t(width_) * height_);
    // Row by row from the top, pixel (x, y) at y * width + x; the mask drops whatever lies above
    // the 24 colour bits.
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            out[size_t(y) * width_ + x] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
    XDestroyImage(img);
    return out;
}

// Gives three bytes a pixel, 2764800 for a 1280x720 window, or nothing when either tool fails. The
// folder goes on return, after the file has been read.
std::vector<uint8_t> XWindow::xwdBgr() {
    TempDir dir;
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window_);
    const std::string xwd = dir.path("w.xwd"), raw = dir.path("w.bgr");
    int status = 0;
    run("xwd -display " + xDisplayName() + " -id " + id + " -silent > " + xwd, &status);
    if (status != 0)
        return {};
    run("ffmpeg -v error -y -f xwd_pipe -i " + xwd + " -pix_fmt bgr24 -f rawvideo " + raw, &status);
    return status == 0 ? readFile(raw) : std::vector<uint8_t>{};
}

// Peak signal-to-noise ratio in dB over all bytes: a difference of 4 everywhere gives a mean
// square of 16 and about 36.1 dB, a difference of 5 about 34.2. Sizes that differ, or empty input,
// count as 0.
double psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size() || a.empty())
        return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    const double mse = se / double(a.size());
    // Equal pictures would divide by zero, so they get a fixed 99.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace zvtest
