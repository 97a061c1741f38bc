#include "Video/InitThread.h"

#include "Video/FFmpegCameraManager.h"

#include <QDebug>

InitThread::InitThread(FFmpegCameraManager *manager, QList<ConnectionInfo> connections,
                       KnownLogins knownLogins, uint64_t ticket, FFmpegCameraManager::Retired retired)
    : QThread(nullptr), manager(manager), connections(std::move(connections)),
      knownLogins(std::move(knownLogins)), ticket(ticket), retired(std::move(retired)) {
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
    manager->release(std::move(retired));
    manager->buildGrid(connections, knownLogins, {});
    manager->endSetupTurn();
    qDebug() << "InitThread finished";
}
