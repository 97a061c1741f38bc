import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import OpenGLVideoStreamView 1.0
import VideoStreamView 1.0

// The IP channels of the checked recorder ("smartWizardDigitCannelsController"): analog
// rows, then one row per IP channel with the camera chosen for it and the channel's name,
// and a live preview of the selected row. Apply, or closing the window, stops the preview
// and writes the channels through "smartWizardController".
Window {
    id: dialog
    objectName: "digitalChannelsDialog"
    width: 820
    height: 420
    title: qsTrId("wizards.smartwizard.ip_channels")
    color: "#2b3338"
    property int selected: 0
    property bool applied: false
    readonly property var channels: smartWizardDigitCannelsController
    // 0: an OpenGL view while the client's acceleration is on, else a painted one.
    readonly property int videoType: mainConfig.acceleration ? 0 : 1

    function preview(row) {
        channels.stopAllVideo()
        channels.play(row, [viewHolder.item], videoType)
    }

    function select(row) {
        selected = row
        preview(row)
    }

    function apply() {
        if (applied)
            return
        applied = true
        close()
        channels.stopAllVideo()
        smartWizardController.setDigitalChannelSettings()
        destroy()
    }

    onClosing: apply()
    Component.onCompleted: preview(0)

    Component { id: glView; OpenGLVideoStreamView {} }
    Component { id: paintedView; VideoStreamView {} }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 10

            ListView {
                id: channelList
                objectName: "channelList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: dialog.channels
                delegate: Rectangle {
                    id: channelRow
                    readonly property int rowIndex: index
                    readonly property bool analog: model.isAnalogChannel
                    objectName: "channelRow:" + rowIndex
                    width: channelList.width
                    height: 40
                    color: dialog.selected === rowIndex ? "#3d5566" : (rowIndex % 2 ? "#242d33" : "#1c2327")
                    MouseArea {
                        anchors.fill: parent
                        onClicked: dialog.select(channelRow.rowIndex)
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        spacing: 8
                        Label {
                            objectName: "channelNumber:" + channelRow.rowIndex
                            text: model.channelNumber
                            color: "white"
                            Layout.preferredWidth: 30
                        }
                        Label {
                            visible: channelRow.analog
                            text: qsTrId("wizards.smartwizard.analog_channel")
                            color: "white"
                            elide: Text.ElideRight
                            Layout.preferredWidth: 160
                            Layout.maximumWidth: 160
                        }
                        ComboBox {
                            objectName: "channelCamera:" + channelRow.rowIndex
                            visible: !channelRow.analog
                            Layout.preferredWidth: 160
                            model: dialog.channels.getDigitalCameralist()
                            Component.onCompleted: currentIndex = dialog.channels.getDigitalCameraIndex(channelRow.rowIndex)
                            onActivated: {
                                dialog.channels.setDigitalCameraIndex(channelRow.rowIndex, index)
                                if (channelRow.rowIndex === dialog.selected && index >= 0)
                                    dialog.preview(channelRow.rowIndex)
                            }
                        }
                        TextField {
                            objectName: "channelName:" + channelRow.rowIndex
                            text: model.channelName !== undefined ? model.channelName : ""
                            maximumLength: 24
                            validator: RegularExpressionValidator { regularExpression: /[\x20-\x7e]*/ }
                            Layout.fillWidth: true
                            onTextEdited: model.channelName = text
                        }
                    }
                }
            }

            Rectangle {
                objectName: "channelPreview"
                Layout.preferredWidth: 320
                Layout.preferredHeight: 180
                color: "black"
                Loader {
                    id: viewHolder
                    anchors.fill: parent
                    sourceComponent: dialog.videoType === 0 ? glView : paintedView
                }
            }
        }

        Button {
            objectName: "channelsApply"
            text: qsTrId("wizards.smartwizard.apply")
            onClicked: dialog.apply()
        }
    }
}
