import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The IP channels of the recorder ("modelChannelList"): one row per channel entry; the
// chosen row is the list's current entry, which the editor changes or fills.
Item {
    id: page
    // Taller than the settings column: the column scrolls.
    implicitHeight: pageBody.implicitHeight + 2 * 16
    objectName: "pageDigitalChannel"
    property var controller: null
    function init(c) {
        controller = c
        modelChannelList.getDigitalChannelSettings()
    }

    ColumnLayout {
        id: pageBody
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        ListView {
            id: table
            objectName: "ipChannelTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 2
            model: modelChannelList
            // Two lines a channel: the settings column is narrow.
            delegate: ItemDelegate {
                width: table.width
                height: 48
                objectName: "ipChannelRow:" + channelNumber
                highlighted: modelChannelList.currentConfiguration === index
                onClicked: modelChannelList.currentConfiguration = index
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 12
                    Label {
                        Layout.preferredWidth: 96
                        font.bold: true
                        text: qsTrId("devices.settings.channel") + " " + channelNumber
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        RowLayout {
                            spacing: 12
                            Label { objectName: "ipChannelStatus:" + channelNumber; text: status }
                            Label { objectName: "ipChannelProtocol:" + channelNumber; text: protocol; opacity: 0.8 }
                        }
                        RowLayout {
                            spacing: 0
                            Label { objectName: "ipChannelAddress:" + channelNumber; text: ipAdress }
                            Label { visible: port !== ""; text: ":"; opacity: 0.8 }
                            Label { objectName: "ipChannelPort:" + channelNumber; text: port; opacity: 0.8 }
                        }
                    }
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
