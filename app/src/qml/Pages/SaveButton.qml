import QtQuick 2.15
import QtQuick.Controls 2.15

// A settings page's save: it waits while a save is on its way to the device.
Button {
    property var controller: null
    readonly property bool writing: controller !== null && controller.writingSettings
    text: writing ? qsTrId("common.messages.please_wait") : qsTrId("common.buttons.save")
    enabled: !writing
}
