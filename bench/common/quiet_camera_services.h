#pragma once
// Camera services for the benchmarks: no overlay, message or dialog goes anywhere.
#include "Video/CameraServices.h"

namespace livebench {

class QuietServices : public CameraServices {
public:
    void showWait(const QString &, const Dialog::Context &, const QString &, bool) override {}
    void setWaitMessage(const QString &) override {}
    void closeWait() override {}
    void showMessage(const QString &, const Dialog::Context &) override {}
    void showDialog(const QString &, const Dialog::Context &) override {}
    void resumeArchivePlayback() override {}
};

} // namespace livebench
