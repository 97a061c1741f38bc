import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import DeviceTree 1.0

// Adds a device to the tree or edits one: name, address or host name, port, user,
// password (masked), device type and family. Nothing is stored until the fields pass
// MainController's check; the login test asks the device controller, which answers
// later: the dialog takes the answer of its own test only, never one of a test started
// before it was closed or opened again.
Popup {
    id: dialog
    property var model: deviceTreeModel
    property string editPath: ""   // numeric path of the device being edited; empty when adding
    property string parentPath: "" // numeric path of the folder a new device goes to; empty: the top level
    property bool testing: false
    property int testId: 0 // the test whose answer this dialog waits for; 0: none
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    padding: 20
    background: Rectangle { color: "#2b3338"; radius: 6; border.color: mainController.readFromConfig("blueDarkThemeColor") }

    readonly property var kinds: [
        { text: qsTrId("devices.kind.unknown"), value: 0 },
        { text: qsTrId("devices.kind.recorder"), value: 1 },
        { text: qsTrId("devices.kind.camera"), value: 2 }
    ]
    readonly property var families: [
        { text: qsTrId("devices.family.auto"), value: 0 },
        { text: "ZV", value: 7 },
        { text: "Optrinet", value: 4 },
        { text: "Morvik", value: 1 },
        { text: "zlvuzevi", value: 6 },
        { text: "RTSP", value: 8 }
    ]

    function fill(device) {
        nameField.text = device.name
        addressField.text = device.address
        portField.text = device.mediaPort > 0 ? String(device.mediaPort) : ""
        userField.text = device.login
        passwordField.text = device.password
        kindBox.currentIndex = Math.max(0, kindBox.indexOfValue(device.deviceType))
        familyBox.currentIndex = Math.max(0, familyBox.indexOfValue(device.udid))
        errorLabel.text = ""
        testLabel.text = ""
        testing = false
        testId = 0
    }

    function openForAdd(folderPath) {
        editPath = ""
        parentPath = folderPath
        titleLabel.text = qsTrId("app.devicetree.add_device")
        fill(deviceTreeManager.createDevice())
        open()
        nameField.forceActiveFocus()
    }

    function openForEdit(index) {
        var device = model.itemAsDevice(index)
        editPath = device.getNumericPath()
        titleLabel.text = qsTrId("app.devicetree.edit_device")
        fill(device)
        open()
        nameField.forceActiveFocus()
    }

    // The form as a device value, or null (with the message shown) when it is refused.
    function formDevice() {
        var error = mainController.deviceFieldsError(nameField.text, addressField.text, portField.text)
        errorLabel.text = error
        if (error !== "")
            return null
        var device = editPath !== "" ? model.itemAsDevice(model.indexByNumericPath(editPath))
                                     : deviceTreeManager.createDevice()
        device.name = nameField.text.trim()
        device.address = addressField.text
        device.mediaPort = portField.text === "" ? 0 : parseInt(portField.text, 10)
        device.login = userField.text
        device.password = passwordField.text
        device.connectionType = mainController.validateMac(addressField.text) ? ConnectionType.MAC : ConnectionType.IP
        device.deviceType = kindBox.currentValue
        device.udid = familyBox.currentValue
        return device
    }

    function save() {
        var device = formDevice()
        if (device === null)
            return
        if (editPath !== "")
            model.setDevice(device, model.indexByNumericPath(editPath))
        else
            model.appendDevice(device, parentPath !== "" ? model.indexByNumericPath(parentPath) : model.index(-1, 0))
        close()
    }

    function test() {
        var device = formDevice()
        if (device === null)
            return
        testing = true
        testLabel.color = "#c8d3d9"
        testLabel.text = qsTrId("common.messages.please_wait")
        testId = deviceController.checkConnection(device)
    }

    onClosed: {
        testing = false
        testId = 0
    }

    Connections {
        target: deviceController
        function onConnectionChecked(test, success, message) {
            if (!dialog.testing || test !== dialog.testId)
                return
            dialog.testing = false
            dialog.testId = 0
            testLabel.color = success ? "#70d070" : "#ff7070"
            testLabel.text = success ? qsTrId("devices.add_device.connection_ok") : message
        }
    }

    ColumnLayout {
        spacing: 10
        Label { id: titleLabel; color: "white"; font.bold: true; font.pixelSize: 16 }
        GridLayout {
            columns: 2
            columnSpacing: 12
            rowSpacing: 6
            Label { text: qsTrId("app.devicetree.name"); color: "#c8d3d9" }
            TextField { id: nameField; objectName: "deviceName"; selectByMouse: true; Layout.preferredWidth: 280 }
            Label { text: qsTrId("devices.add_device.address"); color: "#c8d3d9" }
            TextField {
                id: addressField
                objectName: "deviceAddress"
                selectByMouse: true
                placeholderText: "192.168.1.10"
                Layout.preferredWidth: 280
            }
            Label { text: qsTrId("devices.add_device.port"); color: "#c8d3d9" }
            TextField {
                id: portField
                objectName: "devicePort"
                selectByMouse: true
                placeholderText: qsTrId("devices.add_device.default_port")
                Layout.preferredWidth: 280
            }
            Label { text: qsTrId("devices.add_device.user"); color: "#c8d3d9" }
            TextField { id: userField; objectName: "deviceUser"; selectByMouse: true; Layout.preferredWidth: 280 }
            Label { text: qsTrId("devices.add_device.password"); color: "#c8d3d9" }
            TextField {
                id: passwordField
                objectName: "devicePassword"
                echoMode: TextInput.Password
                selectByMouse: true
                Layout.preferredWidth: 280
            }
            Label { text: qsTrId("devices.add_device.kind"); color: "#c8d3d9" }
            ComboBox {
                id: kindBox
                objectName: "deviceKind"
                model: dialog.kinds
                textRole: "text"
                valueRole: "value"
                Layout.preferredWidth: 280
            }
            Label { text: qsTrId("devices.add_device.family"); color: "#c8d3d9" }
            ComboBox {
                id: familyBox
                objectName: "deviceFamily"
                model: dialog.families
                textRole: "text"
                valueRole: "value"
                Layout.preferredWidth: 280
            }
        }
        Label {
            id: errorLabel
            objectName: "deviceFormError"
            visible: text !== ""
            color: "#ff7070"
            wrapMode: Text.Wrap
            Layout.maximumWidth: 400
        }
        Label {
            id: testLabel
            objectName: "deviceTestResult"
            visible: text !== ""
            wrapMode: Text.Wrap
            Layout.maximumWidth: 400
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "deviceTestButton"
                text: qsTrId("devices.add_device.test_connection")
                enabled: !dialog.testing
                opacity: enabled ? 1 : 0.4
                onClicked: dialog.test()
            }
            Item { Layout.fillWidth: true }
            Button { objectName: "deviceCancelButton"; text: qsTrId("common.buttons.cancel"); onClicked: dialog.close() }
            Button { objectName: "deviceSaveButton"; text: qsTrId("common.buttons.save"); onClicked: dialog.save() }
        }
    }
}
