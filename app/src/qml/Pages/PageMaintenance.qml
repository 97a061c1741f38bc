import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Firmware upgrade: the newest firmware from the server, or a bundle file the user picks.
// The stages show in the main window's wait overlay.
Item {
    id: page
    // Taller than the settings column: the column scrolls.
    implicitHeight: pageBody.implicitHeight + 2 * 16
    objectName: "pageMaintenance"
    property var controller: null
    // The facts of the connection (the probe, the firmware code) are read on the pool:
    // the automatic upgrade waits for them.
    property bool factsIn: false
    property bool probeError: true
    property string firmware: ""
    function init(c) {
        controller = c
        refresh()
    }
    function refresh() {
        factsIn = !controller.readingDeviceFacts()
        probeError = controller.probeDeviceError
        firmware = controller.configGenSetCloudFirmware
    }
    Connections {
        target: page.controller
        function onCloudInfoChanged() { page.refresh() }
    }
    // The chooser answers with a path; the controller takes a file URL.
    function upgradeFrom(path) {
        if (path !== "")
            controller.manualUpdateFirmware("file://" + mainController.fromNativeSeparators(path))
    }

    ColumnLayout {
        id: pageBody
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        Label { text: qsTrId("devices.settings.cloud_information.firmware") }
        Label {
            objectName: "maintenanceFirmware"
            text: page.firmware
        }
        Button {
            objectName: "autoUpgradeButton"
            text: qsTrId("devices.firmware.auto_upgrade")
            enabled: page.controller !== null && page.factsIn && !page.probeError
            onClicked: page.controller.autoUpdateFirmware()
        }
        Button {
            objectName: "manualUpgradeButton"
            text: qsTrId("devices.firmware.manual_upgrade")
            enabled: page.controller !== null
            onClicked: page.upgradeFrom(mainController.chooseFile(qsTrId("devices.firmware.manual_upgrade"), "",
                                                                  "Firmware (*.vbi);;All files (*)", false))
        }
        Item { Layout.fillHeight: true }
    }
}
