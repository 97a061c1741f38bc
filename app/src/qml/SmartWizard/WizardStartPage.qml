import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The wizard's start page: the user picks the mode (a recorder with its cameras, or
// cameras only) before the device page; the choice goes to "smartWizardController".
Rectangle {
    id: start
    anchors.fill: parent
    color: "#2b3338"
    MouseArea { anchors.fill: parent }
    signal chosen(bool recorder)

    function choose(recorder) {
        smartWizardController.setIsShowDVR(recorder)
        visible = false
        chosen(recorder)
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        Label {
            color: "white"
            font.pixelSize: 18
            text: qsTrId("wizards.smartwizard.choose_mode")
            Layout.alignment: Qt.AlignHCenter
        }
        Button {
            objectName: "wizardModeRecorder"
            text: qsTrId("wizards.smartwizard.mode_recorder")
            Layout.fillWidth: true
            onClicked: start.choose(true)
        }
        Button {
            objectName: "wizardModeCameras"
            text: qsTrId("wizards.smartwizard.mode_cameras")
            Layout.fillWidth: true
            onClicked: start.choose(false)
        }
    }
}
