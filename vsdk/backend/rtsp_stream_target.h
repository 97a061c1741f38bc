#pragma once
// What the RTSP backend offers the integrator beside the common slots: the stream
// address its next live play opens.
#include <string>

class RtspStreamTarget {
public:
    virtual ~RtspStreamTarget() = default;
    virtual void setUrl(const std::string &url) = 0;
};
