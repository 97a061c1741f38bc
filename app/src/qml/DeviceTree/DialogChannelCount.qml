import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Asks how many channels a device that cannot tell has. Every way out answers the
// device worker: a closed dialog answers 0, which abandons the connection.
Popup {
    id: dialog
    property var context
    property bool answered: false
    property int channelCount: 4
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay

    function answer(count) {
        if (answered)
            return
        answered = true
        deviceController.applyChannelCount(count)
        close()
    }

    Component.onCompleted: open()
    onClosed: answer(0)

    // The worker stopped waiting (its time ran out): nobody would hear an answer now.
    Connections {
        target: deviceController
        function onChannelCountWaitEnded() {
            dialog.answered = true
            dialog.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        Label { text: qsTr("Number of channels") }
        RowLayout {
            RadioButton {
                objectName: "channels4"
                text: "4"
                checked: dialog.channelCount === 4
                onClicked: dialog.channelCount = 4
            }
            RadioButton {
                objectName: "channels8"
                text: "8"
                checked: dialog.channelCount === 8
                onClicked: dialog.channelCount = 8
            }
        }
        Button {
            objectName: "okButton"
            text: qsTr("OK")
            Layout.alignment: Qt.AlignRight
            onClicked: dialog.answer(dialog.channelCount)
        }
    }
}
