import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The question before something is removed: Delete does it, Cancel (or Escape) leaves
// everything as it was.
Popup {
    id: confirm
    property var action: null
    function ask(message, onDelete) {
        questionText.text = message
        action = onDelete
        open()
    }
    function answer(remove) {
        var run = action
        action = null
        close()
        if (remove && run)
            run()
    }
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    padding: 20
    background: Rectangle {
        color: mainController.readFromConfig("grayDarkThemeColor")
        radius: 6
        border.color: mainController.readFromConfig("blueDarkThemeColor")
    }
    onClosed: action = null
    ColumnLayout {
        spacing: 16
        Label { id: questionText; objectName: "confirmText"; color: "white"; wrapMode: Text.Wrap; Layout.maximumWidth: 420 }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                objectName: "choice:Delete"
                text: qsTrId("common.buttons.delete")
                palette.button: "#c04040"
                onClicked: confirm.answer(true)
            }
            Button {
                objectName: "choice:Cancel"
                text: qsTrId("common.buttons.cancel")
                onClicked: confirm.answer(false)
            }
        }
    }
}
