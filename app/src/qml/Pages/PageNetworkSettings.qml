import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The wired network of the device: DHCP, address, mask, gateway and two DNS servers,
// bound to the controller's holder and saved through the controller.
Item {
    id: page
    objectName: "pageNetworkSettings"
    property var controller: null
    property var holder: null
    function init(c) {
        controller = c
        holder = c.networkSettings()
    }
    readonly property bool complete: address.text !== "" && mask.text !== "" && gateway.text !== ""
                                     && dns1.text !== "" && dns2.text !== ""

    GridLayout {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 16
        columns: 2
        columnSpacing: 12
        rowSpacing: 8
        Label { text: qsTrId("devices.settings.networking.dhcp") }
        Switch {
            id: dhcp
            objectName: "networkDhcp"
            checked: page.holder ? page.holder.isDHCPenable : false
            onToggled: page.holder.isDHCPenable = checked
        }
        Label { text: qsTrId("devices.settings.networking.ip_address") }
        TextField { id: address; objectName: "networkAddress"; enabled: !dhcp.checked; text: page.holder ? page.holder.ipAdress : "" }
        Label { text: qsTrId("devices.settings.networking.subnet_mask") }
        TextField { id: mask; objectName: "networkMask"; enabled: !dhcp.checked; text: page.holder ? page.holder.subnetMask : "" }
        Label { text: qsTrId("devices.settings.networking.default_gateway") }
        TextField { id: gateway; objectName: "networkGateway"; enabled: !dhcp.checked; text: page.holder ? page.holder.defaultGateway : "" }
        Label { text: qsTrId("devices.settings.networking.dns1") }
        TextField { id: dns1; objectName: "networkDns1"; enabled: !dhcp.checked; text: page.holder ? page.holder.DNS1 : "" }
        Label { text: qsTrId("devices.settings.networking.dns2") }
        TextField { id: dns2; objectName: "networkDns2"; enabled: !dhcp.checked; text: page.holder ? page.holder.DNS2 : "" }
        Item { width: 1; height: 1 }
        Button {
            objectName: "networkSave"
            text: qsTrId("common.buttons.save")
            enabled: page.holder !== null && page.complete
            onClicked: {
                var h = page.holder
                h.isDHCPenable = dhcp.checked
                h.ipAdress = address.text
                h.subnetMask = mask.text
                h.defaultGateway = gateway.text
                h.DNS1 = dns1.text
                h.DNS2 = dns2.text
                page.controller.setNetworkSettings()
            }
        }
    }
}
