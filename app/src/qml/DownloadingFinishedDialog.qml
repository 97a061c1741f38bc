import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Shown by the camera when an export has ended well: the files are in the export folder.
Item {
    id: dialog
    property var context

    Popup {
        id: popup
        objectName: "downloadingFinishedDialog"
        parent: Overlay.overlay
        anchors.centerIn: Overlay.overlay
        modal: true
        padding: 20
        closePolicy: Popup.CloseOnEscape
        Component.onCompleted: open()
        background: Rectangle { color: "#2b343a"; radius: 6; border.color: "#2f9be0" }
        ColumnLayout {
            spacing: 16
            Label {
                objectName: "downloadingFinishedText"
                text: qsTrId("gui.elements.playback.export_finished").arg(mainConfig.snapshotsPath)
                color: "white"
                wrapMode: Text.Wrap
                Layout.maximumWidth: 420
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Button {
                    objectName: "downloadingOpenFolder"
                    text: qsTrId("gui.elements.playback.open_folder")
                    onClicked: {
                        ffmpegCameraManagerWindowsList.getMainManager().openSavedPath()
                        popup.close()
                    }
                }
                Button {
                    objectName: "downloadingFinishedOk"
                    text: qsTrId("common.buttons.ok")
                    onClicked: popup.close()
                }
            }
        }
    }
}
