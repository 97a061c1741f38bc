import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The wizard's final page: how each stage ended and one QR code per added device
// ("swShowDevicesQrcodeModel"; the codes carry credentials, so only their number is
// written out as text).
Rectangle {
    id: page
    anchors.fill: parent
    color: "#2b3338"
    property var stagePanel
    property int qrCount: 0
    MouseArea { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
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
}
