import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The device tree of the chosen cloud account (camera groups, devices, view presets),
// filled by the cloud accounts manager; read-only here but for opening its items.
// A camera group opens in place; the path bar leads back (HOME, BACK, a segment). The
// group's list comes from the cloud later: meanwhile the tree says that it is loading
// and the rest of the window goes on answering; a cloud that refused says why.
Item {
    id: page
    signal waitRequested(string message)
    property var pathNames: []

    Connections {
        target: mainController
        function onUpdatePathCtl(path) { page.pathNames = path === "" ? [] : path.split(" / ") }
    }

    function connectSelected() {
        var index = cloudTreeModel.getHighlighted()
        if (!index.valid)
            return
        var type = cloudTreeModel.item(index).type
        if (type === 9) {
            cloudManager.initCloudFolder(index)
            return
        }
        if (type !== 10 && type !== 11)
            return
        waitRequested(qsTrId("devices.connecting"))
        cloudTreeModel.connectItem(index, 0)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            TextField {
                objectName: "cloudFilter"
                placeholderText: qsTrId("app.devicetree.filter")
                selectByMouse: true
                Layout.fillWidth: true
                onTextChanged: cloudTreeModel.setFilter(text)
            }
            Button {
                objectName: "cloudConnectButton"
                text: qsTrId("app.devicetree.connect")
                onClicked: page.connectSelected()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "cloudHomeButton"
                text: "HOME"
                onClicked: cloudManager.navigateToPath("HOME")
            }
            Button {
                objectName: "cloudBackButton"
                text: "BACK"
                enabled: page.pathNames.length > 0
                onClicked: cloudManager.navigateToPath("BACK")
            }
            Repeater {
                model: page.pathNames
                // A segment sends its own text: the name, one blank and " / ".
                Button {
                    objectName: "cloudPath:" + modelData
                    flat: true
                    text: modelData + " / "
                    onClicked: cloudManager.navigateToPath(modelData + "  / ")
                }
            }
            Item { Layout.fillWidth: true }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "#20282d"
            TreeView {
                id: cloudTree
                anchors.fill: parent
                model: cloudTreeModel
                prefix: "cloud"
                emptyText: cloudManager.treeLoading || cloudManager.treeError !== "" ? ""
                                                                                     : qsTrId("app.cloud.no_account")
                onActivated: page.connectSelected()
            }
            Label {
                objectName: "cloudLoading"
                anchors.centerIn: parent
                visible: cloudManager.treeLoading
                text: qsTrId("common.messages.please_wait")
                color: "#c8d3d9"
                font.italic: true
            }
            Label {
                objectName: "cloudRefusal"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 16)
                visible: !cloudManager.treeLoading && cloudManager.treeError !== "" && cloudTree.rows.length === 0
                text: cloudManager.treeError
                color: "#ff7070"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
