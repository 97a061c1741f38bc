#pragma once
// The PTZ controls QML drives as "ptzController". The video windows fill it in; the
// device controller only owns it and publishes it.
#include <QObject>

class PTZController : public QObject {
    Q_OBJECT
public:
    explicit PTZController(QObject *parent = nullptr) : QObject(parent) {}
};
