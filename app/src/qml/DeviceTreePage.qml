import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQml.Models 2.15
import QtQuick.Window 2.15

// The user's device tree (folders, devices, views) and the LAN search list beside it.
Item {
    id: page
    property int added: 0

    function itemName(idx) {
        var it = deviceTreeModel.item(idx)
        return it.name
    }

    function logTree() {
        var names = []
        deviceTreeModel.qmlForEach(function(idx) { names.push(page.itemName(idx)); return true })
        console.info("Device tree shown: " + names.join("|"))
    }

    function logButton(button) {
        // Screen coordinates, for the test that drives the running client.
        var p = button.mapToItem(null, button.width / 2, button.height / 2)
        var w = button.Window.window
        console.info("Button " + button.objectName + " at " + Math.round(p.x + (w ? w.x : 0)) + ","
                     + Math.round(p.y + (w ? w.y : 0)))
    }

    Component.onCompleted: logTree()

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        ColumnLayout {
            Layout.preferredWidth: 420
            Layout.fillHeight: true
            RowLayout {
                TextField {
                    id: nameField
                    objectName: "treeItemName"
                    placeholderText: qsTrId("app.devicetree.name")
                    Layout.fillWidth: true
                }
                Button {
                    id: addFolderButton
                    objectName: "addFolderButton"
                    text: qsTrId("app.devicetree.add_folder")
                    Component.onCompleted: page.logButton(addFolderButton)
                    onClicked: {
                        var name = nameField.text !== "" ? nameField.text : "Folder " + (++page.added)
                        var idx = deviceTreeModel.insertFolder(deviceTreeManager.normalizePath(name))
                        console.info("Folder added: " + name + " " + idx.valid)
                    }
                }
                Button {
                    id: addDeviceButton
                    objectName: "addDeviceButton"
                    text: qsTrId("app.devicetree.add_device")
                    Component.onCompleted: page.logButton(addDeviceButton)
                    onClicked: {
                        var device = deviceTreeManager.createDevice()
                        device.name = nameField.text !== "" ? nameField.text : "Camera " + (++page.added)
                        device.address = "127.0.0.1"
                        device.mediaPort = 34567
                        var idx = deviceTreeModel.appendDevice(device)
                        console.info("Device added: " + device.name + " " + idx.valid)
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: "#20282d"
                ScrollView {
                    anchors.fill: parent
                    clip: true
                    Loader {
                        sourceComponent: branch
                        property var branchRoot: undefined
                        property int depth: 0
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            RowLayout {
                Button {
                    objectName: "searchButton"
                    text: qsTrId("app.devicetree.search")
                    onClicked: deviceTreeSearchModel.startSearch([])
                }
                Label {
                    id: searchState
                    color: "#c8d3d9"
                }
            }
            Connections {
                target: deviceTreeSearchModel
                function onSearchFinished(complete, deviceCount) {
                    searchState.text = qsTrId("app.devicetree.found").arg(deviceCount)
                }
            }
            ListView {
                objectName: "searchList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: DelegateModel {
                    id: searchRows
                    model: deviceTreeSearchModel
                    delegate: Label {
                        color: "white"
                        text: {
                            var d = deviceTreeSearchModel.itemAsDevice(searchRows.modelIndex(index))
                            return d.address + (d.mediaPort > 0 ? ":" + d.mediaPort : "")
                        }
                    }
                }
            }
        }
    }

    // One level of the tree; a row with children opens the next level below it.
    Component {
        id: branch
        Column {
            Repeater {
                model: DelegateModel {
                    id: rows
                    model: deviceTreeModel
                    rootIndex: branchRoot === undefined ? rows.rootIndex : branchRoot
                    delegate: Column {
                        readonly property var rowIndex: rows.modelIndex(index)
                        readonly property int rowDepth: depth
                        Label {
                            x: depth * 16
                            color: "white"
                            font.pixelSize: 15
                            text: {
                                var it = deviceTreeModel.item(rowIndex)
                                return (it.type === 2 ? "\u25B8 " : "\u2022 ") + it.name
                            }
                        }
                        Loader {
                            active: deviceTreeModel.rowCount(rowIndex) > 0
                            sourceComponent: branch
                            property var branchRoot: rowIndex
                            property int depth: rowDepth + 1
                        }
                    }
                }
            }
        }
    }
}
