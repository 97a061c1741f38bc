import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Changes the password of the device user the client is logged in with.
Item {
    id: page
    // Taller than the settings column: the column scrolls.
    implicitHeight: pageBody.implicitHeight + 2 * 16
    objectName: "pageChangePassword"
    property var controller: null
    function init(c) {
        controller = c
        login.text = c.device.login !== "" ? c.device.login : c.cloudDevice.login
    }

    ColumnLayout {
        id: pageBody
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        Label { text: qsTrId("user.credentials.login") }
        Label { id: login; objectName: "passwordLogin" }
        Label { text: qsTrId("user.credentials.current_password") }
        TextField { id: current; objectName: "currentPassword"; echoMode: TextInput.Password }
        Label { text: qsTrId("user.credentials.new_password") }
        TextField { id: fresh; objectName: "newPassword"; echoMode: TextInput.Password }
        Label { text: qsTrId("user.credentials.confirm_password") }
        TextField { id: confirmation; objectName: "confirmPassword"; echoMode: TextInput.Password }
        Label { id: error; objectName: "passwordError"; color: "#ff8a80" }
        Button {
            objectName: "changePasswordButton"
            text: qsTrId("common.buttons.change_password")
            onClicked: {
                if (current.text !== page.controller.device.password) {
                    error.text = qsTrId("user.credentials.errors.current_password_is_incorrect")
                    return
                }
                if (fresh.text === "" || fresh.text !== confirmation.text) {
                    error.text = qsTrId("user.credentials.errors.passwords_do_not_match")
                    return
                }
                error.text = ""
                page.controller.changePassword(confirmation.text)
                current.text = ""
                fresh.text = ""
                confirmation.text = ""
            }
        }
        Item { Layout.fillHeight: true }
    }
}
