import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import OpenGLVideoStreamView 1.0
import VideoStreamView 1.0

// The live preview of one wizard row ("smartWizardController"): a square grid of video
// views, four for a recorder and one for any other device, one device channel per view.
// The play button waits for the controller's playSuccess; closing the window stops.
Window {
    id: preview
    objectName: "wizardPreviewWindow"
    width: 640
    height: 420
    title: qsTrId("wizards.smartwizard.preview")
    color: "#1c2327"
    property int row: -1
    property int viewCount: 1
    readonly property int side: viewCount > 1 ? 2 : 1
    // 0: OpenGL views while the client's acceleration is on, else painted ones.
    readonly property int videoType: mainConfig.acceleration ? 0 : 1

    function views() {
        var out = []
        for (var i = 0; i < tiles.count; ++i)
            out.push(tiles.itemAt(i).view)
        return out
    }

    function play() {
        playButton.enabled = false
        smartWizardController.play(row, views(), videoType)
    }

    function open(proxyRow, deviceType) {
        smartWizardController.stop()
        row = proxyRow
        viewCount = deviceType === 1 ? 4 : 1
        show()
        raise()
        play()
    }

    onClosing: smartWizardController.stop()

    Connections {
        target: smartWizardController
        function onPlaySuccess(result) { playButton.enabled = true }
    }

    Component { id: glView; OpenGLVideoStreamView {} }
    Component { id: paintedView; VideoStreamView {} }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 6
        spacing: 6

        Grid {
            id: grid
            Layout.fillWidth: true
            Layout.fillHeight: true
            columns: preview.side
            spacing: 2
            Repeater {
                id: tiles
                model: preview.viewCount
                Rectangle {
                    objectName: "wizardPreviewView:" + index
                    readonly property var view: holder.item
                    width: (grid.width - (preview.side - 1) * grid.spacing) / preview.side
                    height: (grid.height - (preview.side - 1) * grid.spacing) / preview.side
                    color: "black"
                    Loader {
                        id: holder
                        anchors.fill: parent
                        sourceComponent: preview.videoType === 0 ? glView : paintedView
                    }
                }
            }
        }

        Button {
            id: playButton
            objectName: "wizardPreviewPlay"
            text: qsTrId("wizards.smartwizard.preview_play")
            onClicked: preview.play()
        }
    }
}
