import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import CloudErrors 1.0

// The password of the opened cloud account, changed through "cloudManager"; opened
// from the cloud accounts page. The manager shows the outcome; a wrong current
// password comes back as its error code. The page closes when the change went through.
Item {
    id: page
    objectName: "pageCloudChangePassword"
    property string email: ""
    signal done()
    function init(accountEmail) {
        email = accountEmail || ""
        current.text = ""
        fresh.text = ""
        confirmation.text = ""
        error.text = ""
    }
    implicitWidth: form.implicitWidth + 32
    implicitHeight: form.implicitHeight + 32

    Connections {
        target: cloudManager
        function onError(err) { error.text = CloudErrors.getString(err) }
        function onRequestDone(request, success) {
            if (request === "updateUserPassword" && success)
                page.done()
        }
    }

    ColumnLayout {
        id: form
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        Label { text: qsTrId("app.cloud.change_password"); font.bold: true }
        Label { objectName: "cloudPasswordAccount"; text: page.email }
        Label { text: qsTrId("user.credentials.current_password") }
        TextField {
            id: current
            objectName: "cloudCurrentPassword"
            echoMode: TextInput.Password
            placeholderText: qsTrId("user.credentials.current_password")
            Layout.fillWidth: true
        }
        Label { text: qsTrId("user.credentials.new_password") }
        TextField {
            id: fresh
            objectName: "cloudNewPassword"
            echoMode: TextInput.Password
            placeholderText: qsTrId("user.credentials.new_password")
            Layout.fillWidth: true
        }
        Label { text: qsTrId("user.credentials.confirm_password") }
        TextField {
            id: confirmation
            objectName: "cloudConfirmPassword"
            echoMode: TextInput.Password
            placeholderText: qsTrId("user.credentials.confirm_password")
            Layout.fillWidth: true
        }
        Label {
            id: error
            objectName: "cloudPasswordError"
            color: "#ff8a80"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            Button {
                objectName: "cloudChangePasswordButton"
                text: qsTrId("common.buttons.change_password")
                onClicked: {
                    if (fresh.text === "" || fresh.text !== confirmation.text) {
                        error.text = qsTrId("user.credentials.errors.passwords_do_not_match")
                        return
                    }
                    error.text = ""
                    cloudManager.updateUserPassword(current.text, fresh.text)
                    current.text = ""
                    fresh.text = ""
                    confirmation.text = ""
                }
            }
            Button {
                objectName: "cloudPasswordCancel"
                text: qsTrId("common.buttons.cancel")
                onClicked: page.done()
            }
        }
    }
}
