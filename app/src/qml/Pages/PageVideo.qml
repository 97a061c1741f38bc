import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The live video of the connected device: its channels play in the main window's grid
// (the connection has set them up there); this page names the device and brings the
// grid to the front.
Item {
    id: page
    // Taller than the settings column: the column scrolls.
    implicitHeight: pageBody.implicitHeight + 2 * 16
    objectName: "pageVideo"
    property var controller: null
    // The settings column relays it to the window, which shows the live grid.
    signal liveVideoWanted()

    function init(c) {
        controller = c
        // The cloud tree's root (8) means the cloud node.
        var local = deviceTreeManager.currentRootType !== 8
        name.text = local ? c.device.name : c.cloudDevice.name
        address.text = local ? c.device.address : c.cloudDevice.connectionString
        channels.text = local ? c.device.channelCount : c.cloudDevice.channelCount
    }

    ColumnLayout {
        id: pageBody
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        GridLayout {
            columns: 2
            columnSpacing: 16
            Layout.fillWidth: true
            Label { text: qsTrId("devices.settings.video.device") }
            Label { id: name; objectName: "videoDeviceName"; Layout.fillWidth: true; elide: Text.ElideRight }
            Label { text: qsTrId("devices.settings.video.address") }
            Label { id: address; objectName: "videoDeviceAddress"; Layout.fillWidth: true; elide: Text.ElideRight }
            Label { text: qsTrId("devices.settings.video.channels") }
            Label { id: channels; objectName: "videoDeviceChannels" }
        }
        Label {
            text: qsTrId("devices.settings.video.hint")
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Button {
            objectName: "videoShowGrid"
            text: qsTrId("devices.settings.video.show")
            onClicked: page.liveVideoWanted()
        }
        Item { Layout.fillHeight: true }
    }
}
