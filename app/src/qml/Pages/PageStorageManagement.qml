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
    // The table's columns: the tick's, then five that each hold their title and their
    // cells whole and share what room is left.
    readonly property var titles: ["", qsTrId("devices.settings.storage.disk"),
                                   qsTrId("devices.settings.storage.partition"),
                                   qsTrId("devices.settings.storage.state"), qsTrId("devices.settings.storage.total"),
                                   qsTrId("devices.settings.storage.free")]
    TextMetrics { id: titleMetrics; font.bold: true }
    property var columns: [32, 80, 80, 80, 80, 80]
    // The widest cell of each column so far (the rows report theirs as they are made).
    property var cellNeeds: [0, 0, 0, 0, 0, 0]
    function noteCells(widths) {
        var needs = cellNeeds.slice()
        for (var i = 0; i < widths.length; ++i)
            needs[i] = Math.max(needs[i], Math.ceil(widths[i]))
        cellNeeds = needs
        layoutColumns()
    }
    function layoutColumns() {
        var needs = [32]
        var sum = needs[0]
        for (var i = 1; i < titles.length; ++i) {
            titleMetrics.text = titles[i]
            needs.push(Math.max(Math.ceil(titleMetrics.advanceWidth), cellNeeds[i]) + 6)
            sum += needs[i]
        }
        var extra = Math.max(0, disks.width - sum) / (titles.length - 1)
        for (var j = 1; j < needs.length; ++j)
            needs[j] += extra
        columns = needs
    }
    Component.onCompleted: layoutColumns()
    function init(c) {
        controller = c
        ticks = []
        cellNeeds = [0, 0, 0, 0, 0, 0]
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
                model: page.titles
                Label {
                    text: modelData
                    Layout.preferredWidth: page.columns[index]
                    Layout.maximumWidth: Layout.preferredWidth
                    elide: Text.ElideRight
                    font.bold: true
                }
            }
        }
        ListView {
            id: disks
            objectName: "storageList"
            onWidthChanged: page.layoutColumns()
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: storageTableModel
            delegate: RowLayout {
                objectName: "storageRow:" + index
                spacing: 0
                Component.onCompleted: page.noteCells([0, diskCell.implicitWidth, partitionCell.implicitWidth,
                                                       statusCell.implicitWidth, totalCell.implicitWidth,
                                                       freeCell.implicitWidth])
                CheckBox {
                    objectName: "storageTick:" + index
                    padding: 2
                    Layout.preferredWidth: page.columns[0]
                    checked: page.ticks[index] === true
                    onToggled: {
                        var t = []
                        t[index] = checked
                        page.ticks = t
                        storageTableModel.selectStorage(index, checked)
                    }
                }
                Label { id: diskCell; text: diskNumber; Layout.preferredWidth: page.columns[1]; Layout.maximumWidth: page.columns[1]; elide: Text.ElideRight }
                Label { id: partitionCell; text: partition; Layout.preferredWidth: page.columns[2]; Layout.maximumWidth: page.columns[2]; elide: Text.ElideRight }
                Label { id: statusCell; objectName: "storageStatus:" + index; text: status; Layout.preferredWidth: page.columns[3]; Layout.maximumWidth: page.columns[3]; elide: Text.ElideRight }
                Label { id: totalCell; text: totalSize.toFixed(1) + " GB"; Layout.preferredWidth: page.columns[4]; Layout.maximumWidth: page.columns[4]; elide: Text.ElideRight }
                Label { id: freeCell; text: freeSize.toFixed(1) + " GB"; Layout.preferredWidth: page.columns[5]; Layout.maximumWidth: page.columns[5]; elide: Text.ElideRight }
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
