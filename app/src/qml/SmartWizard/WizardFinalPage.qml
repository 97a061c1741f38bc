import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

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
        // The codes are made while the page shows and gone with it; their view lives with
        // the settings' QML types, so the list is loaded only then.
        Loader {
            objectName: "wizardQrList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: page.visible
            source: "WizardQrCodes.qml"
        }
    }
}
