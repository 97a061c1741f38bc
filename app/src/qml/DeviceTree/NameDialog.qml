import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Asks for one name (a new folder, a new name for an item); an empty one is refused.
Popup {
    id: dialog
    property alias title: titleLabel.text
    property var accepted: null
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    padding: 20
    background: Rectangle { color: "#2b3338"; radius: 6; border.color: mainController.readFromConfig("blueDarkThemeColor") }

    function ask(title, initial, onAccepted) {
        titleLabel.text = title
        nameField.text = initial
        errorLabel.text = ""
        accepted = onAccepted
        open()
        nameField.forceActiveFocus()
        nameField.selectAll()
    }

    function accept() {
        if (nameField.text.trim() === "") {
            errorLabel.text = qsTrId("devices.add_device.errors.empty_name")
            return
        }
        var done = accepted
        close()
        if (done)
            done(nameField.text.trim())
    }

    ColumnLayout {
        spacing: 12
        Label { id: titleLabel; color: "white"; font.bold: true }
        TextField {
            id: nameField
            objectName: "nameField"
            selectByMouse: true
            Layout.preferredWidth: 320
            onAccepted: dialog.accept()
        }
        Label {
            id: errorLabel
            objectName: "nameError"
            visible: text !== ""
            color: "#ff7070"
            wrapMode: Text.Wrap
            Layout.maximumWidth: 320
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button { objectName: "nameCancelButton"; text: qsTrId("common.buttons.cancel"); onClicked: dialog.close() }
            Button { objectName: "nameOkButton"; text: qsTrId("common.buttons.ok"); onClicked: dialog.accept() }
        }
    }
}
