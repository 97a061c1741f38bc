import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import CloudAccounts 1.0
import CloudErrors 1.0
import ".."

// The saved cloud accounts ("cloudAccountsModel") and what "cloudManager" does with
// them: register and confirm a new user, check a login and save the account, open
// the chosen account's tree, ask for a code again and confirm a recovery with it, and
// change the opened account's password. Cloud codes the manager signals are shown as
// their text; what it reports itself comes as a message. The manager's requests answer
// later (requestDone): what a flow does when it went through waits for that.
Item {
    id: page
    property string errorText: ""
    // What a flow that went through reports (the manager has no message for it).
    property string statusText: ""
    function clearTexts() {
        errorText = ""
        statusText = ""
    }

    // The highlighted row, read through the model's role, or -1.
    function highlightedRow() {
        for (var row = 0; row < cloudAccountsModel.rowCount(); ++row)
            if (cloudAccountsModel.data(cloudAccountsModel.index(row, 0), CloudRoles.HighlightedRole))
                return row
        return -1
    }
    function emailAt(row) {
        return cloudAccountsModel.data(cloudAccountsModel.index(row, 0), CloudRoles.EmailRole)
    }

    Connections {
        target: cloudManager
        function onError(err) { page.errorText = CloudErrors.getString(err) }
        function onRequestDone(request, success) {
            if (!success)
                return
            if (request === "checkAccountLogin") {
                passwordField.text = ""
            } else if (request === "reactivateAccount") {
                page.statusText = qsTrId("app.cloud.code_sent")
            } else if (request === "recoveryConfirmation") {
                recoveryField.text = ""
                page.statusText = qsTrId("app.cloud.password_recovered")
            }
        }
    }
    Connections {
        target: cloudAccountsModel
        function onNewAccountAdded(newIndex) { cloudAccountsModel.setHighlighted(newIndex) }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6
        TextField {
            objectName: "accountEmail"
            id: emailField
            placeholderText: qsTrId("app.cloud.email")
            selectByMouse: true
            Layout.fillWidth: true
        }
        TextField {
            objectName: "accountPassword"
            id: passwordField
            echoMode: TextInput.Password
            placeholderText: qsTrId("app.cloud.password")
            selectByMouse: true
            Layout.fillWidth: true
        }
        RowLayout {
            Button {
                objectName: "accountLoginButton"
                text: qsTrId("app.cloud.add_account")
                onClicked: {
                    page.clearTexts()
                    cloudManager.checkAccountLogin(emailField.text, passwordField.text)
                }
            }
            Button {
                objectName: "accountRegisterButton"
                text: qsTrId("app.cloud.register")
                onClicked: {
                    page.clearTexts()
                    cloudManager.addNewUser(emailField.text, passwordField.text, "")
                }
            }
        }
        RowLayout {
            TextField {
                objectName: "activationCode"
                id: codeField
                placeholderText: qsTrId("app.cloud.activation_code")
                selectByMouse: true
                Layout.fillWidth: true
            }
            Button {
                objectName: "activationButton"
                text: qsTrId("app.cloud.confirm")
                onClicked: {
                    page.clearTexts()
                    cloudManager.registrationConfirmation(emailField.text, codeField.text)
                }
            }
        }
        // A new code for the e-mail above (activation or recovery), and the recovery
        // confirmed with that code and a new password.
        RowLayout {
            Button {
                objectName: "reactivateButton"
                text: qsTrId("app.cloud.send_code")
                onClicked: {
                    page.clearTexts()
                    cloudManager.reactivateAccount(emailField.text)
                }
            }
            TextField {
                objectName: "recoveryPassword"
                id: recoveryField
                echoMode: TextInput.Password
                placeholderText: qsTrId("app.cloud.new_password")
                selectByMouse: true
                Layout.fillWidth: true
            }
            Button {
                objectName: "recoveryButton"
                text: qsTrId("app.cloud.recover")
                onClicked: {
                    page.clearTexts()
                    cloudManager.recoveryConfirmation(emailField.text, recoveryField.text, codeField.text)
                }
            }
        }
        Label {
            objectName: "accountStatus"
            text: page.statusText
            color: "#7fc48a"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "accountError"
            text: page.errorText
            color: "#e06c5a"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        ListView {
            objectName: "accountList"
            id: list
            model: cloudAccountsModel
            clip: true
            Layout.fillWidth: true
            Layout.fillHeight: true
            delegate: ItemDelegate {
                objectName: "accountRow:" + model.accountEmail
                width: list.width
                text: model.accountEmail
                highlighted: model.accountHighlighted
                onClicked: cloudAccountsModel.setHighlighted(index)
                onDoubleClicked: deviceTreeManager.initCloudRoot(index)
                // The account's opening is out: the row says so, the window goes on.
                Label {
                    objectName: "accountState:" + model.accountEmail
                    visible: cloudManager.openingAccount === model.accountEmail
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTrId("common.messages.please_wait")
                    color: "#c8d3d9"
                    font.italic: true
                }
            }
        }
        RowLayout {
            Button {
                objectName: "accountOpenButton"
                text: qsTrId("app.devicetree.connect")
                enabled: list.count > 0
                onClicked: {
                    var row = page.highlightedRow()
                    if (row >= 0)
                        deviceTreeManager.initCloudRoot(row)
                }
            }
            Button {
                objectName: "accountRemoveButton"
                text: qsTrId("app.cloud.remove_account")
                enabled: list.count > 0
                onClicked: {
                    var row = page.highlightedRow()
                    if (row >= 0)
                        confirm.ask(qsTrId("devices.remove_item_request").arg(page.emailAt(row)),
                                    function() { cloudAccountsModel.deleteAccount(row) })
                }
            }
            Button {
                objectName: "accountPasswordButton"
                text: qsTrId("app.cloud.change_password")
                enabled: list.count > 0
                onClicked: passwordPopup.show(page.emailAt(Math.max(page.highlightedRow(), 0)))
            }
        }
    }

    ConfirmPopup { id: confirm }

    // The cloud password page (settings page 24) over this page.
    Popup {
        id: passwordPopup
        objectName: "cloudPasswordPopup"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, Overlay.overlay ? Overlay.overlay.width - 40 : 420)
        height: passwordPage.item ? passwordPage.item.implicitHeight : 320
        padding: 0
        function show(email) {
            passwordPage.setSource("qrc:/qml/Pages/PageCloudChangePassword.qml")
            passwordPage.item.init(email)
            open()
        }
        onClosed: passwordPage.source = ""
        Loader {
            id: passwordPage
            anchors.fill: parent
        }
        Connections {
            target: passwordPage.item
            function onDone() { passwordPopup.close() }
        }
    }
}
