import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Dialog 1.0
import "DeviceTree"

// The user's device tree: folders, devices and views (and, on the views tab, the
// channels of the devices). Every action goes to the tree proxies.
Item {
    id: page
    property alias filterText: filterField.text
    readonly property var activeTree: tabs.currentIndex === 0 ? devicesTree : viewsTree
    readonly property var activeModel: activeTree.model
    // The kind of the highlighted row of the tab shown (0 when none). Indexes are asked
    // for afresh at each use: one held across a change of the proxy is no longer valid.
    readonly property int selectedType: (activeTree.revision, typeOf(activeModel.getHighlighted()))

    function typeOf(index) { return index.valid ? activeModel.item(index).type : 0 }
    // The room the page's fixed rows take whole (the tab row; the buttons wrap).
    readonly property real contentMinimumWidth: tabRow.implicitWidth + 2 * 8

    signal askChoice(string message, var context, var choices)
    signal waitRequested(string message)

    function logTree() {
        var names = []
        for (var i = 0; i < devicesTree.rows.length; ++i)
            names.push(devicesTree.rows[i].path)
        console.info("Device tree shown: " + names.join("|"))
    }

    // The selected item as its own class, which keeps its place in the tree.
    function typedItem(model, index, type) {
        if (type === 2)
            return model.itemAsFolder(index)
        if (type === 3)
            return model.itemAsDevice(index)
        if (type === 4)
            return model.itemAsView(index)
        return model.item(index)
    }

    // The highlighted device or view, for the video windows; null for anything else.
    function selectedItem() {
        if (selectedType !== 3 && selectedType !== 4)
            return null
        return typedItem(activeModel, activeModel.getHighlighted(), selectedType)
    }

    // The folder new items go to: the selected folder, else the top level.
    function targetFolder() {
        var index = deviceTreeModel.getHighlighted()
        if (index.valid && deviceTreeModel.item(index).type === 2)
            return index
        return deviceTreeModel.index(-1, 0)
    }

    function addFolder(name) {
        var base = ""
        var index = targetFolder()
        if (index.valid)
            base = deviceTreeModel.itemAsFolder(index).getPath()
        deviceTreeModel.insertFolder(deviceTreeManager.normalizePath(base + "/" + name))
    }

    function rename(name) {
        var selected = activeModel.getHighlighted()
        var it = typedItem(activeModel, selected, selectedType)
        it.name = name
        if (selectedType === 2)
            activeModel.setFolder(it, selected)
        else if (selectedType === 3)
            activeModel.setDevice(it, selected)
        else if (selectedType === 4)
            activeModel.setView(it, selected)
    }

    function askRemove() {
        var selected = activeModel.getHighlighted()
        var it = typedItem(activeModel, selected, selectedType)
        askChoice(qsTrId("devices.remove_item_request").arg(it.name !== "" ? it.name : activeTree.label(selected, it)),
                  { id: ContextId.DeviceTree_DeleteItem, data: it.getNumericPath() },
                  [{ id: ChoiceId.Delete, color: "#c04040", cancel: false },
                   { id: ChoiceId.Cancel, color: "", cancel: true }])
    }

    // The main window's answer to the question of askRemove.
    function removeConfirmed(numericPath) {
        var index = deviceTreeModel.indexByNumericPath(numericPath)
        if (index.valid)
            deviceTreeModel.removeItem(index)
    }

    // The row's kind is asked for afresh: a double click comes before the rows are built
    // again for its first click, and selectedType still names the row highlighted before.
    function connectSelected() {
        var index = activeModel.getHighlighted()
        var type = typeOf(index)
        if (type !== 3 && type !== 4)
            return
        waitRequested(qsTrId("devices.connecting"))
        activeModel.connectItem(index, 0)
    }

    // A row dropped on the main grid: a device or a view opens there.
    function connectIndex(index, fromViews) {
        var model = fromViews ? deviceTreeViewModel : deviceTreeModel
        if (!index || !index.valid || model !== activeModel)
            return
        var type = model.item(index).type
        if (type !== 3 && type !== 4)
            return
        waitRequested(qsTrId("devices.connecting"))
        model.connectItem(index, 0)
    }

    function move(sourceIndex, targetIndex, intoFolder, before) {
        var moved = deviceTreeModel.moveItem(sourceIndex, targetIndex, intoFolder, before)
        if (moved.valid) {
            // A folder that took the item is opened, so that the item stays in sight.
            var parentIndex = deviceTreeModel.parent(moved)
            if (parentIndex.valid)
                deviceTreeModel.setExpanded(parentIndex, true)
            devicesTree.rebuild()
        }
    }

    Timer {
        // Once the first rows are built.
        interval: 50
        running: true
        onTriggered: page.logTree()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        TextField {
            id: filterField
            objectName: "treeFilter"
            placeholderText: qsTrId("app.devicetree.filter")
            selectByMouse: true
            Layout.fillWidth: true
            onTextChanged: deviceTreeModel.setFilter(text)
        }

        Flow {
            Layout.fillWidth: true
            spacing: 4
            Button {
                objectName: "addFolderButton"
                text: qsTrId("app.devicetree.add_folder")
                onClicked: nameDialog.ask(qsTrId("app.devicetree.add_folder"), "", page.addFolder)
            }
            Button {
                objectName: "addDeviceButton"
                text: qsTrId("app.devicetree.add_device")
                onClicked: {
                    deviceDialog.model = deviceTreeModel
                    var folder = page.targetFolder()
                    deviceDialog.openForAdd(folder.valid ? deviceTreeModel.itemAsFolder(folder).getNumericPath() : "")
                }
            }
            Button {
                objectName: "editButton"
                text: qsTrId("app.devicetree.edit")
                enabled: page.selectedType === 3
                opacity: enabled ? 1 : 0.4
                onClicked: {
                    deviceDialog.model = page.activeModel
                    deviceDialog.openForEdit(page.activeModel.getHighlighted())
                }
            }
            Button {
                objectName: "renameButton"
                text: qsTrId("app.devicetree.rename")
                enabled: page.selectedType >= 2 && page.selectedType <= 4
                opacity: enabled ? 1 : 0.4
                onClicked: nameDialog.ask(qsTrId("app.devicetree.rename"),
                                          page.activeModel.item(page.activeModel.getHighlighted()).name, page.rename)
            }
            Button {
                objectName: "removeButton"
                text: qsTrId("common.buttons.delete")
                enabled: page.selectedType >= 2 && page.selectedType <= 4
                opacity: enabled ? 1 : 0.4
                onClicked: page.askRemove()
            }
            Button {
                objectName: "connectButton"
                text: qsTrId("app.devicetree.connect")
                enabled: page.selectedType === 3 || page.selectedType === 4
                opacity: enabled ? 1 : 0.4
                onClicked: page.connectSelected()
            }
        }

        RowLayout {
            id: tabRow
            Layout.fillWidth: true
            CheckBox {
                objectName: "checkAllBox"
                text: qsTrId("app.devicetree.check_all")
                visible: tabs.currentIndex === 0
                checked: (devicesTree.revision, devicesTree.rows.length > 0 && deviceTreeModel.isAllChecked())
                onToggled: deviceTreeModel.setAllChecked(checked)
            }
            Item { Layout.fillWidth: true }
            TabBar {
                id: tabs
                TabButton { objectName: "treeTabDevices"; text: qsTrId("app.devicetree.devices"); width: implicitWidth }
                TabButton { objectName: "treeTabViews"; text: qsTrId("app.devicetree.views"); width: implicitWidth }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "#20282d"
            StackLayout {
                anchors.fill: parent
                currentIndex: tabs.currentIndex
                TreeView {
                    id: devicesTree
                    objectName: "deviceTree"
                    model: deviceTreeModel
                    prefix: "tree"
                    checkable: true
                    draggable: true
                    emptyText: qsTrId("app.main.no_devices")
                    onActivated: page.connectSelected()
                    onMoveRequested: page.move(sourceIndex, targetIndex, intoFolder, before)
                }
                TreeView {
                    id: viewsTree
                    objectName: "viewsTree"
                    model: deviceTreeViewModel
                    prefix: "views"
                    loadChannels: true
                    emptyText: qsTrId("app.main.no_devices")
                    onActivated: page.connectSelected()
                }
            }
        }
    }

    NameDialog { id: nameDialog }
    DeviceEditDialog { id: deviceDialog }
}
