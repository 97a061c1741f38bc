#pragma once
// One-shot threads of the service page: reboot the device, or restore its factory
// defaults. Each keeps the user behind the uncancelable wait overlay while the device
// works and closes it on every path; failures are reported by message.
#include "Utils/FencedThread.h"
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <functional>

class RebootThread : public FencedThread {
    Q_OBJECT
public:
    // disconnect runs on the GUI thread once the device has accepted the reboot (it drops
    // the connection of video window 0); ui shows the wait and the failures.
    RebootThread(void *loginId, UiChannel &ui, std::function<void()> disconnect = {});

signals:
    void deviceReboted();

protected:
    void work() override;

private:
    const VSDK_LoginId m_loginId;
    UiChannel &ui;
    const std::function<void()> m_disconnect;
};

class ResetThread : public FencedThread {
    Q_OBJECT
public:
    ResetThread(void *loginId, UiChannel &ui);

signals:
    void deviceReseted();

protected:
    void work() override;

private:
    const VSDK_LoginId m_loginId;
    UiChannel &ui;
};
