import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Reboot the device now, or restore its factory defaults (which reboots it too).
Item {
    // Taller than the settings column: the column scrolls.
    implicitHeight: pageBody.implicitHeight + 2 * 16
    objectName: "pageService"
    property var controller: null
    function init(c) { controller = c }

    ColumnLayout {
        id: pageBody
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        Button {
            objectName: "rebootButton"
            text: qsTrId("devices.settings.maintenance.reboot")
            onClicked: controller.rebootDevice()
        }
        Button {
            objectName: "resetButton"
            text: qsTrId("devices.settings.maintenance.factory_reset")
            onClicked: controller.resetDevice()
        }
        Item { Layout.fillHeight: true }
    }
}
