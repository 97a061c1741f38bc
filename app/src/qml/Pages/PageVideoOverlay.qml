import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The device's channel names; saving writes them and reads them again.
Item {
    id: page
    // Taller than the settings column: the column scrolls.
    implicitHeight: pageBody.implicitHeight + 2 * 16
    objectName: "pageVideoOverlay"
    property var controller: null

    function init(c) {
        controller = c
        controller.getChannelsNameInfo()
    }

    ColumnLayout {
        id: pageBody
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
            delegate: Flow {
                width: names.width
                spacing: 8
                bottomPadding: 6
                Label { text: qsTrId("devices.settings.channel") + " " + model.channelNumber; width: 100; height: 40; verticalAlignment: Text.AlignVCenter }
                TextField {
                    objectName: "channelName:" + index
                    width: 220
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
