import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import VSDKDeviceSettings 1.0

// The wizard's final page: how each stage ended and one QR code per added device
// ("swShowDevicesQrcodeModel"), which a phone scans to add the device. The codes carry
// credentials: each is drawn only while the user asks for it, never written out as
// text, and gone when the page closes (the list is made afresh each time it shows).
Rectangle {
    id: page
    anchors.fill: parent
    color: "#2b3338"
    property var stagePanel
    property int qrCount: 0
    MouseArea { anchors.fill: parent }

    // The device named by the MAC address at the end of its code.
    function deviceOf(code) {
        var parts = ("" + code).split(";")
        return parts.length > 0 ? parts[parts.length - 1] : ""
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16
        ColumnLayout {
            Layout.fillHeight: true
            Layout.alignment: Qt.AlignTop
            spacing: 6
            Label {
                color: "white"
                font.pixelSize: 18
                text: qsTrId("wizards.smartwizard.finished")
            }
            Repeater {
                model: page.stagePanel ? page.stagePanel.stageNames.length : 0
                delegate: Label {
                    objectName: "wizardResult:" + index
                    visible: page.stagePanel.stageShown(index) && index > 0
                    color: page.stagePanel.states[index] === "failed" ? "#f08c8c" : "white"
                    text: page.stagePanel.stageNames[index] + ": "
                          + page.stagePanel.stateText(page.stagePanel.states[index] || "")
                }
            }
            Label {
                objectName: "wizardFinalQrCount"
                color: "white"
                text: qsTrId("wizards.smartwizard.qr_codes") + " " + page.qrCount
            }
            Item { Layout.fillHeight: true }
        }
        ScrollView {
            id: codes
            objectName: "wizardQrList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth
            ColumnLayout {
                width: codes.availableWidth
                spacing: 8
                Repeater {
                    model: page.visible ? swShowDevicesQrcodeModel : 0
                    delegate: ColumnLayout {
                        id: entry
                        property bool shown: false
                        spacing: 4
                        RowLayout {
                            Label {
                                objectName: "wizardQrDevice:" + index
                                color: "white"
                                text: page.deviceOf(model.qrCode)
                            }
                            Button {
                                objectName: "wizardQrShow:" + index
                                text: entry.shown ? qsTrId("wizards.smartwizard.qr_hide")
                                                          : qsTrId("wizards.smartwizard.qr_show")
                                onClicked: entry.shown = !entry.shown
                            }
                        }
                        QrCodeView {
                            objectName: "wizardQr:" + index
                            visible: entry.shown
                            text: entry.shown ? model.qrCode : ""
                            Layout.preferredWidth: 200
                            Layout.preferredHeight: 200
                        }
                    }
                }
            }
        }
    }
}
