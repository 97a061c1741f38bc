import QtQuick 2.15
import QtQuick.Controls 2.15

// One tree over one of the tree proxies: the open branches as a flat list of rows,
// rebuilt after every change the proxy announces. Rows are named by the path of their
// labels (prefix + "Row:/Office/Gate"), the label being the name, or the address of a
// device without one.
Item {
    id: tree
    property var model
    property string prefix: "tree"
    property bool checkable: false
    property bool draggable: false
    // Devices open to their channel rows, loaded from the device (the views page).
    property bool loadChannels: false
    property string emptyText: ""
    property color accent: mainController.readFromConfig("blueDarkThemeColor")
    property var rows: []
    // Set from the moment the proxy's rows change until the rows are built again: the
    // indexes the rows hold are no longer valid then and must not be used.
    property bool stale: false
    // Bumped after each rebuild, for bindings on the proxy's state (selection, checks).
    property int revision: 0

    signal activated(var index)
    signal moveRequested(var sourceIndex, var targetIndex, bool intoFolder, bool before)

    readonly property var typeGlyph: ({ 2: "\u25A0", 3: "\u25CF", 4: "\u25A6", 5: "\u25CB", 6: "\u25CB",
                                        7: "\u25CB", 9: "\u25A0", 10: "\u25CF", 11: "\u25A6", 13: "\u25CB" })

    function rebuild() {
        var out = []
        if (model)
            walk(none(), 0, "", out)
        rows = out
        stale = false
        revision++
        if (pending)
            Qt.callLater(runPending)
    }

    // The invalid index: the top of the tree.
    function none() { return model.index(-1, 0) }

    function label(index, it) {
        if (it.name !== "")
            return it.name
        if (it.type === 3)
            return model.itemAsDevice(index).address
        if (it.type === 10)
            return model.itemAsDevice(index).connectionString
        return ""
    }

    function detail(index, type) {
        if (type === 3) {
            var d = model.itemAsDevice(index)
            return d.address + (d.mediaPort > 0 ? ":" + d.mediaPort : "")
        }
        if (type === 10)
            return model.itemAsDevice(index).connectionString
        return ""
    }

    function walk(parentIndex, depth, parentPath, out) {
        var count = model.rowCount(parentIndex)
        for (var r = 0; r < count; ++r) {
            var index = model.index(r, 0, parentIndex)
            var it = model.item(index)
            var name = label(index, it)
            var children = model.rowCount(index)
            var row = {
                index: index, depth: depth, path: parentPath + "/" + name, label: name,
                detail: it.name !== "" ? detail(index, it.type) : "", type: it.type,
                checked: it.checked, highlighted: it.highlighted, expanded: it.expanded && children > 0,
                expandable: children > 0 || (loadChannels && it.type === 3),
                loading: loadChannels && it.type === 3 && model.isLoadingChannels(index)
            }
            out.push(row)
            if (row.expanded)
                walk(index, depth + 1, row.path, out)
        }
    }

    // A device opened on the views page asks the device for its channels off the GUI
    // thread: the row shows that it is loading, and the answer brings the rows and opens
    // the branch. A row still loading takes no second ask.
    function toggle(row) {
        if (stale || row.loading)
            return
        if (!row.expanded && row.type === 3 && loadChannels) {
            model.clearChildren(row.index)
            model.updateDeviceChannels(row.index)
        } else {
            model.setExpanded(row.index, !row.expanded)
        }
        rebuild()
    }

    function dropOn(sourceIndex, row, y, height) {
        if (stale)
            return
        var folder = row.type === 2 || row.type === 9
        var into = folder && y > height / 4 && y < height * 3 / 4
        moveRequested(sourceIndex, row.index, into, y < height / 2)
    }

    // Rows are built again once the proxy's change is over (inside its signals the proxy
    // may still rearrange its indexes); changes that come many to an operation are
    // gathered into one rebuild.
    function invalidate() {
        stale = true
        Qt.callLater(rebuild)
    }

    // A row activated is the highlighted one: its first click may have gone to the rows
    // before they were built again, or waited for that rebuild behind the double click.
    function activate(index) {
        model.setHighlighted(index)
        activated(index)
    }

    // The row and time of the last single click (a double click is two on one row within
    // the system's interval).
    property var lastClick: ({ path: "", at: 0 })
    function secondClick(path) {
        var now = Date.now()
        var second = lastClick.path === path && now - lastClick.at <= Qt.styleHints.mouseDoubleClickInterval
        lastClick = second ? { path: "", at: 0 } : { path: path, at: now }
        return second
    }

    // An action on a row while the rows are stale waits for the rebuild and then finds
    // its row again by path, so that a click during a refresh is not lost.
    property var pending: null
    function act(row, action) {
        if (!stale) {
            action(row.index, row)
            return
        }
        pending = { path: row.path, action: action }
    }
    function runPending() {
        var job = pending
        pending = null
        if (!job)
            return
        for (var i = 0; i < rows.length; ++i)
            if (rows[i].path === job.path) {
                job.action(rows[i].index, rows[i])
                return
            }
    }

    Connections {
        target: tree.model
        function onModelAboutToBeReset() { tree.invalidate() }
        function onLayoutAboutToBeChanged() { tree.invalidate() }
        function onRowsAboutToBeInserted() { tree.invalidate() }
        function onRowsAboutToBeRemoved() { tree.invalidate() }
        function onRowsAboutToBeMoved() { tree.invalidate() }
        function onDataChanged() { Qt.callLater(tree.rebuild) }
        function onRowsInserted() { Qt.callLater(tree.rebuild) }
        function onRowsRemoved() { Qt.callLater(tree.rebuild) }
        function onRowsMoved() { Qt.callLater(tree.rebuild) }
        function onModelReset() { Qt.callLater(tree.rebuild) }
        function onLayoutChanged() { Qt.callLater(tree.rebuild) }
    }
    Component.onCompleted: rebuild()
    onModelChanged: Qt.callLater(rebuild)

    Label {
        anchors.centerIn: parent
        visible: tree.rows.length === 0 && tree.emptyText !== ""
        text: tree.emptyText
        color: "#8a989f"
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        clip: true
        Column {
            width: scroll.availableWidth
            Repeater {
                model: tree.rows
                delegate: Rectangle {
                    id: rowItem
                    readonly property var row: modelData
                    objectName: tree.prefix + "Row:" + row.path
                    width: parent ? parent.width : 0
                    height: 28
                    color: rowDrop.containsDrag ? "#33506070" : (row.highlighted ? tree.accent : "transparent")

                    MouseArea {
                        id: rowMouse
                        anchors.fill: parent
                        preventStealing: true
                        drag.target: tree.draggable ? ghost : null
                        drag.threshold: 6
                        // The drop point is the pointer, which runs ahead of the ghost by the threshold.
                        onPositionChanged: {
                            if (drag.active)
                                ghost.Drag.hotSpot = Qt.point(mouse.x - ghost.x, mouse.y - ghost.y)
                        }
                        // The first click highlights the row, which builds the rows anew: the
                        // second click of a double click then lands on a new row that never saw
                        // the first. The tree tells the double click by the row's path instead.
                        onClicked: {
                            if (tree.secondClick(row.path)) {
                                tree.act(row, function(index) { tree.activate(index) })
                                return
                            }
                            tree.act(row, function(index) { tree.model.setHighlighted(index) })
                        }
                        onDoubleClicked: {
                            tree.lastClick = { path: "", at: 0 }
                            tree.act(row, function(index) { tree.activate(index) })
                        }
                        onReleased: {
                            if (ghost.Drag.active)
                                ghost.Drag.drop()
                            ghost.x = 0
                            ghost.y = 0
                        }
                    }

                    Row {
                        x: 6 + row.depth * 18
                        height: parent.height
                        spacing: 4
                        Label {
                            objectName: tree.prefix + "Expand:" + row.path
                            width: 18
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.loading ? "\u2026" : (row.expandable ? (row.expanded ? "\u25BE" : "\u25B8") : "")
                            color: "white"
                            MouseArea {
                                anchors.fill: parent
                                enabled: row.expandable
                                onClicked: tree.act(row, function(index, current) { tree.toggle(current) })
                            }
                        }
                        CheckBox {
                            objectName: tree.prefix + "Check:" + row.path
                            visible: tree.checkable
                            anchors.verticalCenter: parent.verticalCenter
                            padding: 0
                            checkState: row.checked === 1 ? Qt.Checked
                                                          : (row.checked === 2 ? Qt.PartiallyChecked : Qt.Unchecked)
                            // The tree decides the state: a folder follows its contents.
                            nextCheckState: function() { return checkState }
                            onClicked: tree.act(row, function(index, current) {
                                tree.model.setChecked(index, current.checked !== 1)
                            })
                        }
                        Label {
                            objectName: tree.prefix + "Text:" + row.path
                            anchors.verticalCenter: parent.verticalCenter
                            color: "white"
                            font.pixelSize: 14
                            text: (tree.typeGlyph[row.type] || "\u2022") + " " + row.label
                        }
                        Label {
                            objectName: tree.prefix + "Detail:" + row.path
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.detail !== ""
                            color: "#8a989f"
                            font.pixelSize: 12
                            text: row.detail
                        }
                        Label {
                            objectName: tree.prefix + "Loading:" + row.path
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.loading
                            color: "#c8d3d9"
                            font.pixelSize: 12
                            font.italic: true
                            text: qsTrId("app.devicetree.loading_channels")
                        }
                    }

                    Rectangle {
                        id: ghost
                        property var sourceIndex: row.index
                        width: parent.width
                        height: parent.height
                        color: "#6040a0e0"
                        opacity: rowMouse.drag.active ? 0.8 : 0
                        Drag.active: rowMouse.drag.active
                        Drag.keys: [tree.prefix]
                    }

                    DropArea {
                        id: rowDrop
                        anchors.fill: parent
                        enabled: tree.draggable
                        keys: [tree.prefix]
                        onDropped: {
                            var source = drop.source.sourceIndex
                            var target = rowItem.row
                            var y = drop.y
                            Qt.callLater(function() { tree.dropOn(source, target, y, rowItem.height) })
                        }
                    }
                }
            }
            // Below the rows: a drop here moves the item to the top level.
            Rectangle {
                objectName: tree.prefix + "RootDrop"
                width: parent.width
                height: Math.max(40, scroll.availableHeight - tree.rows.length * 28)
                color: rootDrop.containsDrag ? "#33506070" : "transparent"
                DropArea {
                    id: rootDrop
                    anchors.fill: parent
                    enabled: tree.draggable
                    keys: [tree.prefix]
                    onDropped: {
                        var source = drop.source.sourceIndex
                        Qt.callLater(function() {
                            if (!tree.stale)
                                tree.moveRequested(source, tree.none(), true, false)
                        })
                    }
                }
            }
        }
    }
}
