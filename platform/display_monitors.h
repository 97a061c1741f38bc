#pragma once
// The monitors as the renderers see them: the screen size and the display devices that
// have an identifier and a monitor rectangle. The layout comes from a source function;
// until one is set (by the display layer or a test) there is one screen of size 0 x 0
// and no devices.
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

struct MonitorDevice {
    uint64_t id = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct MonitorLayout {
    int screenWidth = 0;
    int screenHeight = 0;
    std::vector<MonitorDevice> devices;
};

using MonitorLayoutSource = std::function<MonitorLayout()>;

MonitorLayout currentMonitorLayout();
// An empty function restores the default source.
void setMonitorLayoutSource(MonitorLayoutSource source);
// True when a source other than the default is set.
bool hasMonitorLayoutSource();

} // namespace platform
