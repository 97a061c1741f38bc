#pragma once

#include <QMetaEnum>
#include <QObject>
#include <QString>

#include "vsdk/api/VSDK_types.h"

// The enumerations of the device tree. Their key names are the texts of the tree's JSON
// form and of the items' text form, so they must not be renamed.
namespace DeviceTree {

class ItemType {
    Q_GADGET
public:
    enum Enum {
        Unknown = 0,
        Root = 1,
        Folder = 2,
        Device = 3,
        View = 4,
        DeviceChannel = 5,
        ViewChannel = 6,
        ViewChannelExt = 7,
        CloudRoot = 8,
        CloudFolder = 9,
        CloudDevice = 10,
        CloudView = 11,
        CloudDeviceChannel = 12,
        CloudViewChannel = 13,
    };
    Q_ENUM(Enum)
};

// The device's SDK family; the numbers are the VSDK layer's SDK-type codes.
class UDID {
    Q_GADGET
public:
    enum Enum {
        UNDEFINED = VSDK_SDK_UNDEFINED,
        MORVIK = VSDK_SDK_MORVIK,
        ONVIF = VSDK_SDK_ONVIF,
        WIFIKITSDK = VSDK_SDK_WIFIKITSDK,
        QNSDK = VSDK_SDK_QNSDK,
        IPCSDK = VSDK_SDK_IPCSDK,
        ZLVUZEVI = VSDK_SDK_ZLVUZEVI,
        ZVSDK = VSDK_SDK_ZVSDK,
        RTSP = VSDK_SDK_RTSP,
        HSSDK = VSDK_SDK_HSSDK,
        THERMO = VSDK_SDK_THERMO,
    };
    Q_ENUM(Enum)
};

class DeviceType {
    Q_GADGET
public:
    enum Enum { Unknown = 0, DVR = 1, IPC = 2 };
    Q_ENUM(Enum)
};

class ConnectionType {
    Q_GADGET
public:
    enum Enum { Unknown = 0, IP = 1, MAC = 2, PID = 3 };
    Q_ENUM(Enum)
};

// A QObject so that QML can create it as a type of its own.
class CheckBoxState : public QObject {
    Q_OBJECT
public:
    enum Enum { UNSELECTED = 0, SELECTED = 1, PARTIAL_SELECTED = 2 };
    Q_ENUM(Enum)

    explicit CheckBoxState(QObject *parent = nullptr) : QObject(parent) {}
};

// Key text of a value; a value without a key gives an empty text.
template <typename E> QString enumKey(E value) {
    const char *key = QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value));
    return key ? QString::fromLatin1(key) : QString();
}

// Value of a key text; a text that is no key gives 0.
template <typename E> E enumFromKey(const QString &key) {
    bool ok = false;
    const int value = QMetaEnum::fromType<E>().keyToValue(key.toLatin1().constData(), &ok);
    return ok ? static_cast<E>(value) : static_cast<E>(0);
}

} // namespace DeviceTree
