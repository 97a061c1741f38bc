import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The network settings of one found device ("smartWizardController".getNetworkConfig of
// its visible row): address, mask, gateway, DNS servers and the credentials to check it
// with. Saving sends them through the LAN search and checks the login; the row shows
// the outcome.
Item {
    id: dialog
    objectName: "wizardDeviceDialog"
    anchors.fill: parent
    visible: false
    property int row: -1

    function openFor(proxyRow) {
        var c = smartWizardController.getNetworkConfig(proxyRow)
        if (c.length < 7)
            return
        row = proxyRow
        var fields = [netIp, netMask, netGateway, netDns1, netDns2, netLogin, netPassword]
        for (var i = 0; i < fields.length; ++i)
            fields[i].text = c[i]
        visible = true
    }
    function save() {
        smartWizardController.setNetworkConfig(row, [netIp.text, netMask.text, netGateway.text, netDns1.text,
                                                     netDns2.text, netLogin.text, netPassword.text])
        close()
    }
    function close() {
        netPassword.text = ""
        visible = false
    }

    Rectangle { anchors.fill: parent; color: "#a0000000"; MouseArea { anchors.fill: parent } }

    component Field: RowLayout {
        property alias label: name.text
        property alias text: input.text
        property alias field: input
        Layout.fillWidth: true
        Label { id: name; color: "white"; Layout.preferredWidth: 140 }
        TextField { id: input; Layout.fillWidth: true; selectByMouse: true; placeholderText: name.text }
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(440, parent.width - 20)
        height: content.implicitHeight + 24
        color: "#2b3338"
        border.color: "#55626b"
        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 12
            spacing: 6
            Label { text: qsTrId("wizards.smartwizard.device_settings"); color: "white"; font.bold: true }
            Field { id: netIp; label: qsTrId("devices.settings.networking.ip_address"); field.objectName: "wizardNetIp" }
            Field { id: netMask; label: qsTrId("devices.settings.networking.subnet_mask"); field.objectName: "wizardNetMask" }
            Field { id: netGateway; label: qsTrId("devices.settings.networking.gateway"); field.objectName: "wizardNetGateway" }
            Field { id: netDns1; label: qsTrId("devices.settings.networking.dns1"); field.objectName: "wizardNetDns1" }
            Field { id: netDns2; label: qsTrId("devices.settings.networking.dns2"); field.objectName: "wizardNetDns2" }
            Field { id: netLogin; label: qsTrId("devices.add_device.user"); field.objectName: "wizardNetLogin" }
            Field {
                id: netPassword
                label: qsTrId("devices.add_device.password")
                field.objectName: "wizardNetPassword"
                field.echoMode: TextInput.Password
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Button { objectName: "wizardNetSave"; text: qsTrId("common.buttons.save"); onClicked: dialog.save() }
                Button { objectName: "wizardNetCancel"; text: qsTrId("common.buttons.cancel"); onClicked: dialog.close() }
            }
        }
    }
}
