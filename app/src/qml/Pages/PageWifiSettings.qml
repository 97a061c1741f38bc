import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The Wi-Fi of the device ("wifiSettings") and the networks it found ("wifiScan").
Item {
    id: page
    objectName: "pageWifiSettings"
    property var controller: null
    function init(c) {
        controller = c
        wifiSettings.getWifiSettings()
    }

    Connections {
        target: wifiSettings
        function onIsWIFIenableChanged() { wifi.checked = wifiSettings.isWIFIenable }
        function onIsDHCPenableChanged() { dhcp.checked = wifiSettings.isDHCPenable }
        function onWifiIPadressChanged() { address.text = wifiSettings.wifiIPadress }
        function onSubnetMaskChanged() { mask.text = wifiSettings.subnetMask }
        function onDefaultGatewayChanged() { gateway.text = wifiSettings.defaultGateway }
        function onNetworkTitleChanged() { title.text = wifiSettings.networkTitle }
        function onPasswordChanged() { password.text = wifiSettings.password }
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16
        GridLayout {
            Layout.alignment: Qt.AlignTop
            columns: 2
            columnSpacing: 12
            rowSpacing: 8
            Label { text: qsTrId("devices.settings.networking.wifi") }
            Switch { id: wifi; objectName: "wifiEnabled" }
            Label { text: qsTrId("devices.settings.networking.dhcp") }
            Switch { id: dhcp; objectName: "wifiDhcp" }
            Label { text: qsTrId("devices.settings.networking.ip_address") }
            TextField { id: address; objectName: "wifiAddress"; enabled: !dhcp.checked }
            Label { text: qsTrId("devices.settings.networking.subnet_mask") }
            TextField { id: mask; objectName: "wifiMask"; enabled: !dhcp.checked }
            Label { text: qsTrId("devices.settings.networking.default_gateway") }
            TextField { id: gateway; objectName: "wifiGateway"; enabled: !dhcp.checked }
            Label { text: qsTrId("devices.settings.networking.network_name") }
            TextField { id: title; objectName: "wifiNetworkName"; maximumLength: 35 }
            Label { text: qsTrId("user.credentials.password") }
            TextField { id: password; objectName: "wifiPassword"; echoMode: TextInput.Password; maximumLength: 127 }
            Item { width: 1; height: 1 }
            Button {
                objectName: "wifiSave"
                text: qsTrId("common.buttons.save")
                onClicked: {
                    wifiSettings.isWIFIenable = wifi.checked
                    wifiSettings.isDHCPenable = dhcp.checked
                    wifiSettings.wifiIPadress = address.text
                    wifiSettings.subnetMask = mask.text
                    wifiSettings.defaultGateway = gateway.text
                    wifiSettings.networkTitle = title.text
                    wifiSettings.password = password.text
                    wifiSettings.setWifiSettings()
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Button {
                objectName: "wifiSearch"
                text: qsTrId("common.buttons.search")
                onClicked: {
                    wifiScan.clearModel()
                    wifiSettings.wifiScan()
                }
            }
            ListView {
                id: networks
                objectName: "wifiNetworks"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: wifiScan
                delegate: ItemDelegate {
                    width: networks.width
                    objectName: "wifiNetwork:" + index
                    highlighted: wifiScan.isIndexHighlighted(index)
                    text: SSID
                    onClicked: {
                        if (!wifi.checked || SSID === "")
                            return
                        title.text = SSID
                        password.text = ""
                        wifiScan.setHighlightedIndex(index)
                    }
                    // One to five bars for the signal level.
                    Row {
                        objectName: "wifiSignal:" + index
                        property int level: RSSI_SINGNAL
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Repeater {
                            model: 5
                            Rectangle {
                                width: 4
                                height: 4 + index * 3
                                anchors.bottom: parent.bottom
                                color: index < RSSI_SINGNAL ? "#8bc34a" : "#46535a"
                            }
                        }
                    }
                }
            }
        }
    }
}
