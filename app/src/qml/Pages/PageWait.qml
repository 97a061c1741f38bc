import QtQuick 2.15
import QtQuick.Controls 2.15

// The settings page's question to the device is out: the page says so, and the rest of
// the window goes on answering.
Label {
    objectName: "settingsWaiting"
    property var controller: null
    visible: controller !== null && controller.readingSettings
    text: qsTrId("common.messages.please_wait")
    color: "#c8d3d9"
    font.italic: true
}
