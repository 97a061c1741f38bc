import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The device's channel names; saving writes them and reads them again.
Item {
    id: page
    objectName: "pageVideoOverlay"
    property var controller: null

    function init(c) {
        controller = c
        controller.getChannelsNameInfo()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        ListView {
            id: names
            objectName: "channelNames"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: channelsNameModel
            delegate: RowLayout {
                width: names.width
                spacing: 8
                Label { text: qsTrId("devices.settings.channel") + " " + model.channelNumber; Layout.preferredWidth: 120 }
                TextField {
                    objectName: "channelName:" + index
                    Layout.preferredWidth: 260
                    text: model.channelName
                    maximumLength: 24
                    validator: RegularExpressionValidator { regularExpression: /[\x20-\x7e]*/ }
                    onTextEdited: {
                        model.channelName = text
                        channelsNameModel.setChannelName(index, text)
                    }
                }
            }
        }
        Button {
            objectName: "channelNamesSave"
            text: qsTrId("common.buttons.save")
            onClicked: {
                page.controller.setChannelsNameInfo()
                page.controller.getChannelsNameInfo()
            }
        }
    }
}
