#pragma once
// Runs one grid set-up on a thread of its own, so the device logins, the channel and
// disk queries and the camera creation never block the GUI thread. Deletes itself once
// finished. FFmpegCameraManager::startInit hands it the set-up (wait for a set-up of the
// same grid that is still running, let go of the grid it replaces, whose logouts and
// camera stops wait on the devices, then build the new one) and makes its finished()
// the manager's initFinished().
#include <QThread>

#include <functional>

class InitThread : public QThread {
    Q_OBJECT
public:
    explicit InitThread(std::function<void()> setUp);
    ~InitThread() override;

protected:
    void run() override;

private:
    std::function<void()> setUp;
};
