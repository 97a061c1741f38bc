#include "Video/InitThread.h"

#include "Video/FFmpegCameraManager.h"

#include <QDebug>

InitThread::InitThread(FFmpegCameraManager *manager, QList<ConnectionInfo> connections,
                       KnownLogins knownLogins, uint64_t ticket)
    : QThread(nullptr), manager(manager), connections(std::move(connections)),
      knownLogins(std::move(knownLogins)), ticket(ticket) {
    qDebug() << "InitThread created";
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    connect(this, &QThread::finished, manager, &FFmpegCameraManager::initFinished);
}

InitThread::~InitThread() {
    qDebug() << "InitThread terminated";
}

void InitThread::run() {
    qDebug() << "InitThread started";
    manager->waitSetupTurn(ticket);
    manager->buildGrid(connections, knownLogins, {});
    manager->endSetupTurn();
    qDebug() << "InitThread finished";
}
