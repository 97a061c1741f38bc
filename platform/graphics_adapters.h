#pragma once
// Stand-in for the graphics-adapter list (the DXGI enumeration of the original) and for
// the hardware decode device the player's FFmpeg decoder asks for by name. Neither can
// be read on this platform: the list holds what was set (tests fill it), empty at start.
#include <string>
#include <vector>

namespace platform {

struct GraphicsAdapterList {
    bool factoryAvailable = true;   // false: the list cannot be read at all
    std::vector<std::string> names; // adapter descriptions, index order
};

GraphicsAdapterList graphicsAdapters();
void setGraphicsAdapters(GraphicsAdapterList list);

// The FFmpeg hardware device type the decoder creates and the pixel format of its surfaces.
struct HardwareDecodeDevice {
    std::string deviceType = "dxva2";
    std::string surfaceFormat = "dxva2_vld";
};

HardwareDecodeDevice hardwareDecodeDevice();
void setHardwareDecodeDevice(HardwareDecodeDevice device);

} // namespace platform
