/*
 * Wraps enums in gadget classes so that Qt's meta-object system can name their values, and builds
 * two small copyable value types on them. A Context joins a question's id with free data that goes
 * along with it; a Choice describes one answer by id, colour and a cancel flag.
 */
#pragma once
// Value types of the UI channel: which question an answer belongs to, the answer
// buttons, and the settings page ids. They travel through queued signals and QML.
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

namespace Dialog {

// The class serves as a scope: ContextId and ChoiceId both have an Undefined, which would clash as
// plain enums in one namespace.
class ContextId {
    Q_GADGET
public:
    enum Enum {
        // What a default Context holds, and what UiChannel::showMessageId() sends with its
        // messages.
        Undefined = 0,
        DeviceTree_DeleteItem = 1,
        ChangeIP = 2,
        Settings_Restart = 3,
        Downloading = 4,
        UpdateApp = 5
    };
    Q_ENUM(Enum)
};

class ChoiceId {
    Q_GADGET
public:
    enum Enum { Undefined = 0, Ok = 1, Cancel = 2, Yes = 3, No = 4, Delete = 5 };
    Q_ENUM(Enum)
};

class Context {
    Q_GADGET
    Q_PROPERTY(Dialog::ContextId::Enum id READ getId WRITE setId)
    Q_PROPERTY(QVariant data READ getData WRITE setData)
public:
    Context() = default;
    // In the initialiser list the name in brackets is the parameter, which hides the member of the
    // same name.
    Context(ContextId::Enum id, QVariant data) : id(id), data(std::move(data)) {}
    ContextId::Enum getId() const { return id; }
    QVariant getData() const { return data; }
    void setId(ContextId::Enum value) {
        if (value != id)
            id = value;
    }
    void setData(const QVariant &value) {
        if (value != data)
            data = value;
    }

private:
    ContextId::Enum id = ContextId::Undefined;
    QVariant data;
};

class Choice {
    Q_GADGET
    Q_PROPERTY(Dialog::ChoiceId::Enum id MEMBER id)
    Q_PROPERTY(QString color MEMBER color)
    Q_PROPERTY(bool cancel MEMBER cancel)
public:
    ChoiceId::Enum id = ChoiceId::Undefined;
    QString color;
    // Independent of id: a Choice whose id is Cancel still has false here until it is set.
    bool cancel = false;
};

} // namespace Dialog

class PageId {
    Q_GADGET
public:
    enum Enum {
        Empty = 0,
        Video = 1,
        Identification = 2,
        CloudInformation = 3,
        Maintenance = 4,
        NetworkSettings = 5,
        Service = 6,
        ChangePassword = 7,
        UserManagement = 8,
        USER_DATABASE = 9,
        USER_REPORT = 10,
        USER_ATTENDACE = 11,
        WIFI_SETTINGS = 12,
        TIME_SETTINGS = 13,
        StorageManagement = 14,
        VideoOverlay = 15,
        DIGITAL_CHANNEL = 16,
        EDIT_DIGITAL_CHANNEL = 17,
        RecordSettings = 18,
        OperatingMode = 19,
        AlarmMotion = 20,
        VideoParam = 21,
        DigitalChannelConnection = 22,
        Logs = 23,
        CloudChangePassword = 24
    };
    Q_ENUM(Enum)
};

// Stands outside the namespace with full names, as the macro specialises a template of Qt's global
// scope. It lets both types be kept in a QVariant, for which they must stay default-constructible
// and copyable.
Q_DECLARE_METATYPE(Dialog::Context)
Q_DECLARE_METATYPE(Dialog::Choice)
