/*
 * Calls the given work in run(); finished() then posts the deletion to the creating thread's event
 * loop, so create it with new.
 */
#include "Video/InitThread.h"

#include <QDebug>

InitThread::InitThread(std::function<void()> work) : QThread(nullptr), setUp(std::move(work)) {
    qDebug() << "InitThread created";
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

InitThread::~InitThread() {
    qDebug() << "InitThread terminated";
}

void InitThread::run() {
    qDebug() << "InitThread started";
    setUp();
    qDebug() << "InitThread finished";
}
