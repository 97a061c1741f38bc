import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import FoundDeviceType 1.0

// The IP cameras of the recorder ("digitConnectList"): attached and found ones with their
// firmware mark; a row's button connects the client to the camera, the list saves as CSV.
Item {
    id: page
    // Taller than the settings column: the column scrolls.
    implicitHeight: pageBody.implicitHeight + 2 * 16
    objectName: "pageDigitalChannelConnection"
    property var controller: null
    property string error: ""
    function init(c) {
        controller = c
        digitConnectList.refreshModel()
    }
    function connectRow(r, login, password) {
        deviceController.connectExtDevice(controller.configGenSetCloudMacAddress, digitConnectList.getMacAdress(r),
                                          digitConnectList.getIpAdress(r), digitConnectList.getPort(r),
                                          digitConnectList.getUDID(r), login, password)
    }
    function connectTo(r) {
        if (digitConnectList.hasCredentials(r)) {
            connectRow(r, digitConnectList.getLogin(r), digitConnectList.getPassword(r))
            return
        }
        credentials.row = r
        credentialsUser.text = digitSearchDeviceList.factoryUserName()
        credentialsPassword.text = digitSearchDeviceList.factoryPassword()
        credentials.open()
    }
    function exportTo(path) {
        if (path === "")
            return
        error = digitConnectList.exportCSV(path) ? "" : qsTrId("devices.settings.config.write_config_error")
    }

    ColumnLayout {
        id: pageBody
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        ListView {
            id: table
            objectName: "ipCameraTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: digitConnectList
            spacing: 2
            // Two lines a camera: the settings column is narrow.
            delegate: RowLayout {
                width: table.width
                height: 60
                objectName: "ipCameraRow:" + ipAdress
                spacing: 10
                Label {
                    objectName: "ipCameraKind:" + ipAdress
                    text: deviceType === FoundDeviceType.CameraOnDvr ? "\u25a3" : "\u25a2"
                    font.pixelSize: 20
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    RowLayout {
                        spacing: 8
                        Label { text: ipAdress; font.bold: true }
                        Label {
                            objectName: "ipCameraChannel:" + ipAdress
                            visible: channel !== ""
                            text: qsTrId("devices.settings.channel") + " " + channel
                        }
                        Label {
                            objectName: "ipCameraMark:" + ipAdress
                            text: digitConnectList.isFirmwareActual(index) ? "\u2714" : "\u26a0"
                            color: digitConnectList.isFirmwareActual(index) ? "#66bb6a" : "#ffa726"
                        }
                    }
                    Label { text: macAdress; opacity: 0.8 }
                    Label {
                        Layout.fillWidth: true
                        objectName: "ipCameraFirmware:" + ipAdress
                        text: firmware
                        elide: Text.ElideRight
                        opacity: 0.8
                    }
                }
                Button {
                    objectName: "ipCameraConnect:" + ipAdress
                    text: qsTrId("common.buttons.connect")
                    onClicked: page.connectTo(index)
                }
            }
        }
        Label { objectName: "ipCamerasError"; text: page.error; color: "#ff8a80" }
        RowLayout {
            Button {
                objectName: "ipCamerasRefresh"
                text: qsTrId("common.buttons.refresh")
                onClicked: digitConnectList.refreshModel()
            }
            Button {
                objectName: "ipCamerasSave"
                visible: table.count > 0
                text: qsTrId("common.buttons.save")
                onClicked: page.exportTo(mainController.chooseFile(qsTrId("common.buttons.save"), "", "(*.csv)", true))
            }
        }
    }

    Dialog {
        id: credentials
        objectName: "ipCameraCredentials"
        property int row: -1
        modal: true
        anchors.centerIn: parent
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: page.connectRow(row, credentialsUser.text, credentialsPassword.text)
        GridLayout {
            columns: 2
            Label { text: qsTrId("user.credentials.login") }
            TextField { id: credentialsUser; objectName: "ipCameraUser" }
            Label { text: qsTrId("user.credentials.password") }
            TextField { id: credentialsPassword; objectName: "ipCameraPassword"; echoMode: TextInput.Password }
        }
    }
}
