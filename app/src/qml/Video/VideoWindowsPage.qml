import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import WindowItem 1.0
import ".."

// The extra video windows ("videoWindowsController"): one row per window, in number
// order, and one top-level window per open one. What goes into a window is the device
// or view selected in the tree (selectedItem() of the page given as `tree`).
Item {
    id: page
    property var tree
    // Bumped on every change of the table, so the rows ask for their windows afresh.
    property int revision: 0

    function windowAt(row) {
        revision
        return videoWindowsController.getWindowItem(videoWindowsController.indexToID(row))
    }
    function typeName(type) {
        return type === WindowItem.VideoMap ? qsTrId("video.windows.map") : qsTrId("video.windows.grid")
    }
    function createWindow() {
        var id = videoWindowsController.generateWindowID()
        if (id === -1)
            return
        var n = videoWindowsController.windowCount
        videoWindowsController.createWindowItem(id, Qt.rect(60 + 40 * n, 60 + 40 * n, 720, 520))
    }
    function addSelected(id) {
        var picked = tree ? tree.selectedItem() : null
        if (!picked)
            return
        // A device's channels may first have to be asked for: viewItemAdded follows.
        if (tree.selectedType === 3) {
            videoWindowsController.addDeviceChannels(id, picked)
        } else {
            videoWindowsController.addViewItem(id, picked)
            restartWindow(id)
        }
    }
    // An open window shows the tiles it has now: it connects them afresh.
    function restartWindow(id) {
        for (var i = 0; i < openWindows.count; ++i) {
            var w = openWindows.objectAt(i)
            if (w && w.windowId === id)
                w.restart()
        }
    }

    // The windows by ID: one shown per entry. Entries are added and removed one by one,
    // so the windows that stay keep running (a whole new list would reconnect them all).
    ListModel { id: shownWindows }
    function syncWindows(reset) {
        if (reset)
            shownWindows.clear()
        var ids = []
        for (var i = 0; i < videoWindowsController.windowCount; ++i)
            ids.push(videoWindowsController.indexToID(i))
        for (var j = shownWindows.count - 1; j >= 0; --j)
            if (ids.indexOf(shownWindows.get(j).wid) < 0)
                shownWindows.remove(j)
        for (var k = 0; k < ids.length; ++k) {
            var known = false
            for (var m = 0; m < shownWindows.count; ++m)
                known = known || shownWindows.get(m).wid === ids[k]
            if (!known)
                shownWindows.append({ wid: ids[k] })
        }
    }
    Component.onCompleted: syncWindows(true)

    Connections {
        target: videoWindowsController
        function onWindowCountChanged() { page.revision++; page.syncWindows(false) }
        function onResetConfig() { page.revision++; page.syncWindows(true) }
        function onWindowRemoved(windowID) { page.revision++ }
        function onViewItemAdded(windowID) { page.restartWindow(windowID) }
    }

    ConfirmPopup { id: confirm }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        RowLayout {
            Button {
                objectName: "newWindowButton"
                text: qsTrId("video.windows.new")
                enabled: !videoWindowsController.isFull
                onClicked: page.createWindow()
            }
            Label {
                objectName: "windowsCount"
                text: qsTrId("video.windows.count").arg(videoWindowsController.windowCount)
                Layout.fillWidth: true
            }
        }
        Repeater {
            model: videoWindowsController.windowCount
            delegate: Rectangle {
                id: row
                readonly property var item: page.windowAt(index)
                readonly property int number: item ? item.windowNumber : 0
                readonly property int windowId: (page.revision, videoWindowsController.indexToID(index))
                objectName: "windowRow:" + number
                Layout.fillWidth: true
                implicitHeight: rowLayout.implicitHeight + 12
                color: "#242d33"
                radius: 4
                ColumnLayout {
                    id: rowLayout
                    anchors.fill: parent
                    anchors.margins: 6
                    RowLayout {
                        Label {
                            objectName: "windowTitle:" + row.number
                            text: qsTrId("video.windows.title").arg(row.number)
                            font.bold: true
                        }
                        Label {
                            objectName: "windowInfo:" + row.number
                            text: row.item ? page.typeName(row.item.windowType) + ", "
                                             + qsTrId("video.windows.tiles").arg((row.item.view, row.item.size()))
                                           : ""
                            Layout.fillWidth: true
                        }
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 6
                        Button {
                            objectName: "windowAdd:" + row.number
                            text: qsTrId("video.windows.add_selected")
                            enabled: page.tree && page.tree.selectedType >= 3 && page.tree.selectedType <= 4
                            onClicked: page.addSelected(row.windowId)
                        }
                        Button {
                            objectName: "windowType:" + row.number
                            text: row.item && row.item.windowType === WindowItem.VideoMap
                                  ? qsTrId("video.windows.to_grid") : qsTrId("video.windows.to_map")
                            onClicked: {
                                row.item.windowType = row.item.windowType === WindowItem.VideoMap
                                        ? WindowItem.Splitter : WindowItem.VideoMap
                                videoWindowsController.windowUpdated()
                            }
                        }
                        Button {
                            objectName: "windowOpen:" + row.number
                            text: row.item && row.item.windowEnabled ? qsTrId("video.windows.close")
                                                                     : qsTrId("video.windows.open")
                            onClicked: videoWindowsController.enableWindowItem(row.windowId, !row.item.windowEnabled)
                        }
                        Button {
                            objectName: "windowMove:" + row.number
                            text: qsTrId("video.windows.move_next")
                            enabled: row.item && row.item.size() > 0 && videoWindowsController.windowCount > 1
                            onClicked: {
                                var next = videoWindowsController.indexToID(index + 1 < videoWindowsController.windowCount
                                                                            ? index + 1 : 0)
                                videoWindowsController.move(row.windowId, next, 0)
                                // Open grids show the tiles they have now.
                                var ids = [row.windowId, next]
                                for (var k = 0; k < ids.length; ++k) {
                                    var w = videoWindowsController.getWindowItem(ids[k])
                                    if (w && w.windowEnabled && w.windowType !== WindowItem.VideoMap)
                                        videoWindowsController.reconnectWindowView(ids[k])
                                }
                            }
                        }
                        Button {
                            objectName: "windowDelete:" + row.number
                            text: qsTrId("common.buttons.delete")
                            onClicked: {
                                var id = row.windowId
                                confirm.ask(qsTrId("devices.remove_item_request")
                                            .arg(qsTrId("video.windows.title").arg(row.number)), function() {
                                    videoWindowsController.enableWindowItem(id, false)
                                    videoWindowsController.deleteWindowItem(id)
                                })
                            }
                        }
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
    }

    // The open windows themselves.
    Instantiator {
        id: openWindows
        model: shownWindows
        delegate: VideoWindow {
            windowId: model.wid
            windowItem: (page.revision, videoWindowsController.getWindowItem(model.wid))
        }
    }
}
