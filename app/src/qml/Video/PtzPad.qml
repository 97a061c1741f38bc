import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import PTZController 1.0

// The PTZ controls of the main grid's current tile: a movement, zoom or focus runs
// while its button is held ("ptzController" follows the current tile).
Popup {
    id: pad
    padding: 6
    // The PTZ button itself closes the pad again.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    background: Rectangle { color: "#1c2327"; border.color: "#3b474e" }

    component PtzButton: Button {
        property int command
        property string name
        objectName: "ptz:" + name
        implicitWidth: 40
        implicitHeight: 32
        onPressed: ptzController.startCommand(command)
        onReleased: ptzController.stopCommand(command)
        onCanceled: ptzController.stopCommand(command)
    }

    RowLayout {
        spacing: 10
        GridLayout {
            columns: 3
            rowSpacing: 2
            columnSpacing: 2
            PtzButton { name: "LEFT_TOP"; command: PTZController.LEFT_TOP; text: "\u2196" }
            PtzButton { name: "UP"; command: PTZController.UP; text: "\u2191" }
            PtzButton { name: "RIGHT_TOP"; command: PTZController.RIGHT_TOP; text: "\u2197" }
            PtzButton { name: "LEFT"; command: PTZController.LEFT; text: "\u2190" }
            Item { implicitWidth: 40; implicitHeight: 32 }
            PtzButton { name: "RIGHT"; command: PTZController.RIGHT; text: "\u2192" }
            PtzButton { name: "LEFT_DOWN"; command: PTZController.LEFT_DOWN; text: "\u2199" }
            PtzButton { name: "DOWN"; command: PTZController.DOWN; text: "\u2193" }
            PtzButton { name: "RIGHT_DOWN"; command: PTZController.RIGHT_DOWN; text: "\u2198" }
        }
        GridLayout {
            columns: 3
            rowSpacing: 2
            columnSpacing: 2
            Label { text: qsTrId("video.ptz.zoom"); Layout.alignment: Qt.AlignVCenter }
            PtzButton { name: "ZOOM_OUT"; command: PTZController.ZOOM_OUT; text: "\u2212" }
            PtzButton { name: "ZOOM_IN"; command: PTZController.ZOOM_IN; text: "+" }
            Label { text: qsTrId("video.ptz.focus"); Layout.alignment: Qt.AlignVCenter }
            PtzButton { name: "FOCUS_NEAR"; command: PTZController.FOCUS_NEAR; text: "\u2212" }
            PtzButton { name: "FOCUS_FAR"; command: PTZController.FOCUS_FAR; text: "+" }
        }
    }
}
