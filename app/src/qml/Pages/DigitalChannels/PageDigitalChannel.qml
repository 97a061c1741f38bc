import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The IP channels of the recorder ("modelChannelList"): one row per channel entry; the
// chosen row is the list's current entry, which the editor changes or fills.
Item {
    id: page
    objectName: "pageDigitalChannel"
    property var controller: null
    function init(c) {
        controller = c
        modelChannelList.getDigitalChannelSettings()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        RowLayout {
            spacing: 0
            Repeater {
                model: ["devices.settings.channel", "devices.settings.video_settings.digital_channels.status",
                        "devices.settings.video_settings.digital_channels.protocol",
                        "devices.settings.video_settings.digital_channels.ip_address",
                        "devices.settings.video_settings.digital_channels.port"]
                Label { Layout.preferredWidth: 150; text: qsTrId(modelData); font.bold: true }
            }
        }
        ListView {
            id: table
            objectName: "ipChannelTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: modelChannelList
            delegate: ItemDelegate {
                width: table.width
                height: 32
                objectName: "ipChannelRow:" + channelNumber
                highlighted: modelChannelList.currentConfiguration === index
                onClicked: modelChannelList.currentConfiguration = index
                RowLayout {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 0
                    Label { Layout.preferredWidth: 150; text: channelNumber }
                    Label { Layout.preferredWidth: 150; objectName: "ipChannelStatus:" + channelNumber; text: status }
                    Label { Layout.preferredWidth: 150; objectName: "ipChannelProtocol:" + channelNumber; text: protocol }
                    Label { Layout.preferredWidth: 150; objectName: "ipChannelAddress:" + channelNumber; text: ipAdress }
                    Label { Layout.preferredWidth: 150; objectName: "ipChannelPort:" + channelNumber; text: port }
                }
            }
        }
        RowLayout {
            Button {
                objectName: "ipChannelsRefresh"
                text: qsTrId("common.buttons.refresh")
                onClicked: modelChannelList.getDigitalChannelSettings()
            }
            Button {
                objectName: "ipChannelsEdit"
                text: qsTrId("common.buttons.edit")
                enabled: modelChannelList.currentConfiguration >= 0 && modelChannelList.currentConfiguration < table.count
                onClicked: modelChannelList.showNewPage(17, !modelChannelList.isDigitCamera)
            }
        }
    }
}
