import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import VSDKDeviceSettings 1.0

// The device as read at its connection: MAC, model, cloud firmware code, protocol and
// driver, the QR code of the mobile application, and web access through the cloud.
Item {
    id: page
    // Taller than the settings column: the column scrolls.
    implicitHeight: pageBody.implicitHeight + 2 * 16
    objectName: "pageCloudInformation"
    property var controller: null
    property bool webAccess: false

    function init(c) {
        controller = c
        refresh()
        // The facts of a connection still being read come with cloudInfoChanged.
        if (!c.readingDeviceFacts())
            c.checkWebAccess()
    }
    function refresh() {
        var c = controller
        mac.text = c.configGenSetCloudMacAddress
        model.text = c.configDeviceModel
        var probed = !c.probeDeviceError
        firmware.text = probed ? c.configGenSetCloudFirmware : ""
        protocol.text = probed ? c.configGenSetCloudProtocolVersion : ""
        driver.text = probed ? c.configGenSetCloudDriverSeries
                               + (c.configIsLastestFw ? " (" + qsTrId("devices.settings.cloud_information.latest") + ")" : "")
                             : ""
        qr.text = c.configQrCode
    }
    Connections {
        target: page.controller
        function onCloudInfoChanged() {
            page.refresh()
            page.controller.checkWebAccess()
        }
        function onWebAccessChecked(available) { page.webAccess = available }
    }

    ColumnLayout {
        id: pageBody
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        GridLayout {
            columns: 2
            columnSpacing: 16
            Label { text: qsTrId("devices.settings.cloud_information.mac") }
            Label { id: mac; objectName: "cloudMac" }
            Label { text: qsTrId("devices.settings.cloud_information.model") }
            Label { id: model; objectName: "cloudModel" }
            Label { text: qsTrId("devices.settings.cloud_information.firmware") }
            Label { id: firmware; objectName: "cloudFirmware" }
            Label { text: qsTrId("devices.settings.cloud_information.protocol") }
            Label { id: protocol; objectName: "cloudProtocol" }
            Label { text: qsTrId("devices.settings.cloud_information.driver") }
            Label { id: driver; objectName: "cloudDriver" }
        }
        QrCodeView {
            id: qr
            objectName: "cloudQrCode"
            Layout.preferredWidth: 220
            Layout.preferredHeight: 220
        }
        RowLayout {
            visible: page.webAccess
            Label { text: qsTrId("devices.settings.cloud_information.web_access") }
            Button {
                objectName: "webAccessButton"
                text: qsTrId("devices.settings.cloud_information.open_web_access")
                onClicked: webDialog.open()
            }
        }
        Item { Layout.fillHeight: true }
    }

    Popup {
        id: webDialog
        objectName: "webAccessDialog"
        modal: true
        anchors.centerIn: parent
        property bool waiting: false
        property bool failed: false
        onOpened: { waiting = false; failed = false; status.text = "" }
        onClosed: waiting = false
        function start() {
            waiting = true
            status.text = ""
            page.controller.webConnection()
        }
        Connections {
            target: page.controller
            function onConnectionDone(sURL) {
                // A dialog that was cancelled ignores a late answer.
                if (!webDialog.opened || !webDialog.waiting)
                    return
                webDialog.waiting = false
                if (sURL === "") {
                    webDialog.failed = true
                    status.text = qsTrId("devices.settings.cloud_information.web_access_failed")
                } else {
                    status.text = qsTrId("devices.settings.cloud_information.web_access_success")
                    page.controller.openUrl(sURL)
                    closeTimer.start()
                }
            }
        }
        Timer { id: closeTimer; interval: 2000; onTriggered: webDialog.close() }
        ColumnLayout {
            Label { text: qsTrId("devices.settings.cloud_information.web_access_question") }
            Label { id: status; objectName: "webAccessStatus" }
            RowLayout {
                Button {
                    objectName: "webAccessContinue"
                    enabled: !webDialog.waiting
                    text: webDialog.failed ? qsTrId("common.buttons.retry") : qsTrId("common.buttons.continue")
                    onClicked: webDialog.start()
                }
                Button {
                    objectName: "webAccessCancel"
                    text: qsTrId("common.buttons.cancel")
                    onClicked: webDialog.close()
                }
            }
        }
    }
}
