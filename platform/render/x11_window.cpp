/*
 * Copies 32-bit pixel images into windows of an X server and reads the monitor layout through
 * RandR. A Presenter owns one connection and one reusable image, in shared memory where the server
 * accepts it and in ordinary memory otherwise. Callers take the pixels from image, fill them and
 * hand them over with put; query tells where the window is. X errors reach a process-wide handler
 * that counts them for the presenter on that connection, and methods compare the count before and
 * after a request to see whether it failed.
 */
#include "platform/render/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace platform {
namespace x11 {

// Must stay at one address: the error map holds a pointer to it and a shared image keeps a pointer
// to shm. errors only grows, so failures are found by comparing with an earlier value.
struct Presenter::Impl {
    Display *dpy = nullptr;
    Visual *visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    bool shmAvailable = false;
    XImage *image = nullptr;
    XShmSegmentInfo shm{};
    bool shmImage = false;
    std::atomic<int> errors{0};
};

namespace {

std::mutex errorMutex; // guards ours and previousHandler
std::map<Display *, Presenter::Impl *> ours;
XErrorHandler previousHandler = nullptr;
bool handlerSet = false;

// Returning lets the program continue, where Xlib's default handler would end it.
int onXError(Display *dpy, XErrorEvent *event) {
    std::lock_guard<std::mutex> lock(errorMutex);
    auto it = ours.find(dpy);
    if (it != ours.end()) {
        ++it->second->errors;
        return 0;
    }
    // Not one of our connections: whoever set a handler before us decides.
    return previousHandler ? previousHandler(dpy, event) : 0;
}

void adopt(Display *dpy, Presenter::Impl *impl) {
    std::lock_guard<std::mutex> lock(errorMutex);
    // Installed once: a second call would store onXError as its own predecessor, and foreign
    // errors would go round in a circle.
    if (!handlerSet) {
        previousHandler = XSetErrorHandler(onXError);
        handlerSet = true;
    }
    ours[dpy] = impl;
}

void disown(Display *dpy) {
    std::lock_guard<std::mutex> lock(errorMutex);
    ours.erase(dpy);
}

Display *openDisplay() {
    static std::once_flag threads;
    std::call_once(threads, [] { XInitThreads(); });
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    return XOpenDisplay(name);
}

void freeImage(Presenter::Impl &d) {
    if (!d.image)
        return;
    if (d.shmImage) {
        XShmDetach(d.dpy, &d.shm);
        // Waits until the server has handled the detach, before the memory is unmapped here.
        XSync(d.dpy, False);
        shmdt(d.shm.shmaddr);
        d.image->data = nullptr;
    } else {
        std::free(d.image->data);
        // XDestroyImage would free the data as well, so the pointer is cleared first.
        d.image->data = nullptr;
    }
    XDestroyImage(d.image);
    d.image = nullptr;
    d.shmImage = false;
}

// Builds image, segment, mapping and server attachment in that order; a failure undoes the earlier
// steps and returns null, and Presenter::image then falls back to a plain image.
XImage *makeShmImage(Presenter::Impl &d, int w, int h) {
    XImage *img = XShmCreateImage(d.dpy, d.visual, unsigned(d.depth), ZPixmap, nullptr, &d.shm, unsigned(w),
                                  unsigned(h));
    if (!img)
        return nullptr;
    d.shm.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
    if (d.shm.shmid < 0) {
        XDestroyImage(img);
        return nullptr;
    }
    d.shm.shmaddr = static_cast<char *>(shmat(d.shm.shmid, nullptr, 0));
    if (d.shm.shmaddr == reinterpret_cast<char *>(-1)) {
        shmctl(d.shm.shmid, IPC_RMID, nullptr);
        XDestroyImage(img);
        return nullptr;
    }
    img->data = d.shm.shmaddr;
    d.shm.readOnly = False;
    const int before = d.errors;
    // XShmAttach just queues the request. A refusal, such as from a server on another machine,
    // shows up in the counter after the round trip.
    const bool attached = XShmAttach(d.dpy, &d.shm) && (XSync(d.dpy, False), d.errors == before);
    // Marked for removal now: it goes when both sides have detached.
    shmctl(d.shm.shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(d.shm.shmaddr);
        img->data = nullptr;
        XDestroyImage(img);
        return nullptr;
    }
    return img;
}

} // namespace

bool serverReachable() {
    Display *dpy = openDisplay();
    if (!dpy)
        return false;
    XCloseDisplay(dpy);
    return true;
}

std::unique_ptr<Presenter> Presenter::open() {
    Display *dpy = openDisplay();
    if (!dpy)
        return nullptr;
    const int screen = DefaultScreen(dpy);
    Visual *visual = DefaultVisual(dpy, screen);
    const int depth = DefaultDepth(dpy, screen);
    // Our pixels are 0xAARRGGBB words: the server's visual must take them as they are.
    if (visual->c_class != TrueColor || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
        visual->blue_mask != 0xff || (depth != 24 && depth != 32)) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    std::unique_ptr<Presenter> p(new Presenter);
    p->impl_ = std::make_unique<Impl>();
    Impl &d = *p->impl_;
    d.dpy = dpy;
    d.visual = visual;
    d.depth = depth;
    // Done before XCreateGC so that an error there is already counted for this presenter.
    adopt(dpy, &d);
    d.gc = XCreateGC(dpy, RootWindow(dpy, screen), 0, nullptr);
    d.shmAvailable = XShmQueryExtension(dpy);
    return p;
}

Presenter::~Presenter() {
    if (!impl_)
        return;
    freeImage(*impl_);
    if (impl_->gc)
        XFreeGC(impl_->dpy, impl_->gc);
    // The round trip comes before disown so that late errors still reach this presenter's counter;
    // afterwards they would go to the previous handler.
    XSync(impl_->dpy, False);
    disown(impl_->dpy);
    XCloseDisplay(impl_->dpy);
}

bool Presenter::query(uintptr_t window, WindowState &out) {
    out = WindowState{};
    if (!window)
        return false;
    Impl &d = *impl_;
    // A window that has been destroyed raises an X error, so both the return values and the
    // counter are checked.
    const int before = d.errors;
    XWindowAttributes attr;
    if (!XGetWindowAttributes(d.dpy, Window(window), &attr) || d.errors != before)
        return false;
    // The window's own origin is translated to the root, because attr.x and attr.y are relative to
    // its parent, often a window manager's frame.
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d.dpy, Window(window), attr.root, 0, 0, &x, &y, &child) || d.errors != before)
        return false;
    out.visible = attr.map_state == IsViewable;
    out.left = x;
    out.top = y;
    out.width = attr.width;
    out.height = attr.height;
    return true;
}

// The same size returns the same buffer with its old pixels; another size frees it, so earlier
// pointers die. A new buffer starts zeroed.
uint32_t *Presenter::image(int width, int height) {
    Impl &d = *impl_;
    if (width <= 0 || height <= 0)
        return nullptr;
    if (d.image && d.image->width == width && d.image->height == height)
        return reinterpret_cast<uint32_t *>(d.image->data);
    freeImage(d);
    stride_ = 0;
    if (d.shmAvailable) {
        d.image = makeShmImage(d, width, height);
        d.shmImage = d.image != nullptr;
    }
    if (!d.image) {
        // Plain images travel through the socket: slower, but they work everywhere.
        char *data = static_cast<char *>(std::calloc(size_t(width) * size_t(height), 4));
        if (!data)
            return nullptr;
        d.image = XCreateImage(d.dpy, d.visual, unsigned(d.depth), ZPixmap, 0, data, unsigned(width),
                               unsigned(height), 32, width * 4);
        if (!d.image) {
            std::free(data);
            return nullptr;
        }
    }
    stride_ = d.image->bytes_per_line;
    // Its pages are touched here, once, rather than by the first picture.
    std::memset(d.image->data, 0, size_t(stride_) * size_t(height));
    return reinterpret_cast<uint32_t *>(d.image->data);
}

// Has the server copy the window into the shared image, so that it touches the segment before the
// first put. The image's area must lie within a viewable window, or the X error makes this false.
bool Presenter::warm(uintptr_t window) {
    Impl &d = *impl_;
    if (!d.image || !d.shmImage || !window)
        return false;
    const int before = d.errors;
    XShmGetImage(d.dpy, Window(window), d.image, 0, 0, AllPlanes);
    XSync(d.dpy, False);
    return d.errors == before;
}

bool Presenter::put(uintptr_t window, int sx, int sy, int dx, int dy, int w, int h) {
    Impl &d = *impl_;
    if (!d.image || !window || w <= 0 || h <= 0)
        return false;
    const int before = d.errors;
    if (d.shmImage)
        XShmPutImage(d.dpy, Window(window), d.gc, d.image, sx, sy, dx, dy, unsigned(w), unsigned(h), False);
    else
        XPutImage(d.dpy, Window(window), d.gc, d.image, sx, sy, dx, dy, unsigned(w), unsigned(h));
    // The server reads the shared image later: it is ours again only after the round trip.
    XSync(d.dpy, False);
    return d.errors == before;
}

namespace {
std::mutex monitorMutex; // guards monitorDisplay
Display *monitorDisplay = nullptr;
} // namespace

MonitorLayout monitorLayout() {
    std::lock_guard<std::mutex> lock(monitorMutex);
    // Opened when first needed and kept for later calls; after a failure the next call tries
    // again.
    if (!monitorDisplay)
        monitorDisplay = openDisplay();
    MonitorLayout layout;
    if (!monitorDisplay)
        return layout;
    Display *dpy = monitorDisplay;
    const int screen = DefaultScreen(dpy);
    layout.screenWidth = DisplayWidth(dpy, screen);
    layout.screenHeight = DisplayHeight(dpy, screen);
    int events = 0, errors = 0;
    // Without RandR the layout has the screen size but no devices.
    if (!XRRQueryExtension(dpy, &events, &errors))
        return layout;
    int count = 0;
    XRRMonitorInfo *monitors = XRRGetMonitors(dpy, RootWindow(dpy, screen), True, &count);
    for (int i = 0; monitors && i < count; ++i) {
        MonitorDevice m;
        // The monitor's name is an atom, whose number serves as the identifier; 0 means the
        // primary display to Device::create, so such entries are left out.
        m.id = uint64_t(monitors[i].name);
        m.left = monitors[i].x;
        m.top = monitors[i].y;
        m.right = monitors[i].x + monitors[i].width;
        m.bottom = monitors[i].y + monitors[i].height;
        if (m.id)
            layout.devices.push_back(m);
    }
    if (monitors)
        XRRFreeMonitors(monitors);
    return layout;
}

void useServerMonitors() {
    // A source that was set earlier is kept.
    if (!hasMonitorLayoutSource())
        setMonitorLayoutSource(monitorLayout);
}

} // namespace x11
} // namespace platform
