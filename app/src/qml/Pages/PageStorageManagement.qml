import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The disks of the device ("storageTableModel"); the ticked one is formatted
// ("storageManager") and the list is read again afterwards.
Item {
    id: page
    // Taller than the settings column: the column scrolls.
    implicitHeight: pageBody.implicitHeight + 2 * 16
    objectName: "pageStorageManagement"
    property var controller: null
    property var ticks: []
    property bool anyTicked: false
    function init(c) {
        controller = c
        ticks = []
        c.getStorageInfo()
    }

    Connections {
        target: storageTableModel
        function onAnySelected(storageSelected) { page.anyTicked = storageSelected }
    }
    Connections {
        target: storageManager
        function onStorageFormated() { page.init(page.controller) }
    }

    ColumnLayout {
        id: pageBody
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        RowLayout {
            spacing: 0
            Repeater {
                model: ["", qsTrId("devices.settings.storage.disk"), qsTrId("devices.settings.storage.partition"),
                        qsTrId("devices.settings.storage.state"), qsTrId("devices.settings.storage.total"),
                        qsTrId("devices.settings.storage.free")]
                Label {
                    text: modelData
                    Layout.preferredWidth: index === 0 ? 40 : 110
                    Layout.maximumWidth: Layout.preferredWidth
                    elide: Text.ElideRight
                    font.bold: true
                }
            }
        }
        ListView {
            id: disks
            objectName: "storageList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: storageTableModel
            delegate: RowLayout {
                objectName: "storageRow:" + index
                spacing: 0
                CheckBox {
                    objectName: "storageTick:" + index
                    Layout.preferredWidth: 40
                    checked: page.ticks[index] === true
                    onToggled: {
                        var t = []
                        t[index] = checked
                        page.ticks = t
                        storageTableModel.selectStorage(index, checked)
                    }
                }
                Label { text: diskNumber; Layout.preferredWidth: 110; Layout.maximumWidth: 110; elide: Text.ElideRight }
                Label { text: partition; Layout.preferredWidth: 110; Layout.maximumWidth: 110; elide: Text.ElideRight }
                Label { objectName: "storageStatus:" + index; text: status; Layout.preferredWidth: 110; Layout.maximumWidth: 110; elide: Text.ElideRight }
                Label { text: totalSize.toFixed(1) + " GB"; Layout.preferredWidth: 110; Layout.maximumWidth: 110; elide: Text.ElideRight }
                Label { text: freeSize.toFixed(1) + " GB"; Layout.preferredWidth: 110; Layout.maximumWidth: 110; elide: Text.ElideRight }
            }
        }
        Button {
            objectName: "storageFormat"
            text: qsTrId("devices.settings.storage.format")
            enabled: page.anyTicked && page.controller !== null && page.controller.isSupportFormatting
            onClicked: {
                storageManager.formatStorage()
                storageTableModel.cleanAllSelected()
                page.ticks = []
            }
        }
    }
}
