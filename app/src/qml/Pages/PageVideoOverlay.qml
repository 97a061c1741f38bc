import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The device's channel names; saving writes them and reads them again. The device answers
// later: the page waits meanwhile.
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
    PageWait { controller: page.controller; x: 16; y: 16 }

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
            visible: !page.controller || !page.controller.readingSettings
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
        SaveButton {
            objectName: "channelNamesSave"
            controller: page.controller
            onClicked: {
                page.controller.setChannelsNameInfo()
                page.controller.getChannelsNameInfo()
            }
        }
    }
}
