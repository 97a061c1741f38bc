import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The LAN search: found devices with address, port, MAC and kind, their reachability
// and login tests, and the checked ones added to the device tree. The tests and the
// add ask the devices off the GUI thread: a row waiting for its device says so, and its
// answer fills it in when it comes.
Item {
    id: page
    property var rows: []
    // The devices on their way to the tree, by key: the numeric path of the folder each
    // goes to ("" for the top level), kept until the device's kind and count come in.
    property var adding: ({})
    property bool searching: false
    property int revision: 0
    // Which tests the user ran on which row (the device keeps only the last results).
    property var tested: ({})
    // The rows' indexes are not valid from a change of the list until it is rebuilt.
    property bool stale: false
    property var pending: null
    // An action on a row while the list is stale runs on the same row once it is rebuilt.
    function act(row, action) {
        if (!stale) {
            action(row)
            return
        }
        pending = { key: row.key, action: action }
    }
    function runPending() {
        var job = pending
        pending = null
        for (var i = 0; job && i < rows.length; ++i)
            if (rows[i].key === job.key) {
                job.action(rows[i])
                return
            }
    }
    function invalidate() {
        stale = true
        Qt.callLater(rebuild)
    }

    function rebuild() {
        var out = []
        var count = deviceTreeSearchModel.rowCount()
        for (var r = 0; r < count; ++r) {
            var index = deviceTreeSearchModel.index(r, 0)
            var d = deviceTreeSearchModel.itemAsDevice(index)
            if (!d.isValid())
                continue
            out.push({ index: index, device: d, key: d.address, checked: d.checked,
                       waiting: deviceTreeSearchModel.isTesting(index) || deviceTreeSearchModel.isLoadingChannels(index) })
        }
        rows = out
        stale = false
        revision++
        if (pending)
            Qt.callLater(runPending)
    }

    function kindText(kind) {
        if (kind === 1)
            return qsTrId("devices.kind.recorder")
        if (kind === 2)
            return qsTrId("devices.kind.camera")
        return qsTrId("devices.kind.unknown")
    }

    function stateText(row) {
        if (row.waiting)
            return qsTrId("common.messages.please_wait")
        var seen = tested[row.key] || {}
        var parts = []
        if (seen.conn)
            parts.push(row.device.connValid ? qsTrId("devices.search.reachable") : qsTrId("devices.search.unreachable"))
        if (seen.login && row.device.login === "" && row.device.password === "")
            parts.push(qsTrId("devices.search.no_credentials")) // nothing was tried
        else if (seen.login)
            parts.push(row.device.loginValid ? qsTrId("devices.search.login_ok") : qsTrId("devices.search.login_refused"))
        return parts.join(", ")
    }

    function markTested(key, what) {
        var all = tested
        var seen = all[key] || {}
        seen[what] = true
        all[key] = seen
        tested = all
    }

    function start() {
        var creds = loginField.text !== "" || passwordField.text !== "" ? [[loginField.text, passwordField.text]] : []
        tested = {}
        adding = {}
        searching = true
        stateLabel.text = qsTrId("devices.search.searching")
        deviceTreeSearchModel.startSearch(creds)
    }

    // The tests return at once; their answers come as changes of the rows.
    function testAll(what) {
        for (var i = 0; i < rows.length; ++i)
            markTested(rows[i].key, what)
        if (what === "conn")
            deviceTreeSearchModel.testConnectionAll()
        else
            deviceTreeSearchModel.testLoginAll()
        Qt.callLater(page.rebuild)
    }

    function testOne(row, what) {
        markTested(row.key, what)
        if (what === "conn")
            deviceTreeSearchModel.testConnection(row.index)
        else
            deviceTreeSearchModel.testLogin(row.index)
        Qt.callLater(page.rebuild)
    }

    // The checked devices go to the selected folder of the tree (or its top level), each
    // once its kind and channel count have come from the device, and leave the list.
    function addChecked() {
        if (stale) {
            Qt.callLater(addChecked)
            return
        }
        var target = deviceTreeModel.getHighlighted()
        var folder = target.valid && deviceTreeModel.item(target).type === 2
                     ? deviceTreeModel.itemAsFolder(target).getNumericPath() : ""
        var all = adding
        var asked = []
        for (var i = 0; i < rows.length; ++i) {
            if (rows[i].checked === 0 || all[rows[i].key] !== undefined)
                continue
            all[rows[i].key] = folder
            asked.push(rows[i].index)
        }
        adding = all
        for (var j = 0; j < asked.length; ++j)
            deviceTreeSearchModel.getDeviceChannelsCount(asked[j])
        Qt.callLater(page.rebuild)
    }

    function addAnswered(index) {
        var d = deviceTreeSearchModel.itemAsDevice(index)
        if (!d.isValid() || adding[d.address] === undefined)
            return
        var all = adding
        var folder = all[d.address]
        delete all[d.address]
        adding = all
        // The folder chosen, unless it went meanwhile.
        var target = deviceTreeModel.index(-1, 0)
        if (folder !== "") {
            var chosen = deviceTreeModel.indexByNumericPath(folder)
            if (chosen.valid && deviceTreeModel.item(chosen).type === 2)
                target = chosen
        }
        var added = deviceTreeModel.appendDevice(d, target)
        if (added.valid)
            deviceTreeModel.setChecked(added, false)
        deviceTreeSearchModel.removeItem(index)
    }

    Connections {
        target: deviceTreeSearchModel
        function onSearchFinished(complete, deviceCount) {
            page.searching = false
            // Not a finished scan: the user must not read it as "nothing on the network".
            stateLabel.text = complete ? qsTrId("app.devicetree.found").arg(deviceCount)
                                       : qsTrId("devices.search.not_run")
        }
        function onChannelsCountRefreshed(index, answered) {
            if (index.valid)
                page.addAnswered(index)
        }
        function onModelAboutToBeReset() { page.invalidate() }
        function onLayoutAboutToBeChanged() { page.invalidate() }
        function onRowsAboutToBeInserted() { page.invalidate() }
        function onRowsAboutToBeRemoved() { page.invalidate() }
        function onDataChanged() { Qt.callLater(page.rebuild) }
        function onRowsInserted() { Qt.callLater(page.rebuild) }
        function onRowsRemoved() { Qt.callLater(page.rebuild) }
        function onModelReset() { Qt.callLater(page.rebuild) }
        function onLayoutChanged() { Qt.callLater(page.rebuild) }
    }
    Component.onCompleted: rebuild()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: loginField
                objectName: "searchLogin"
                placeholderText: qsTrId("devices.add_device.user")
                selectByMouse: true
                Layout.preferredWidth: 140
            }
            TextField {
                id: passwordField
                objectName: "searchPassword"
                placeholderText: qsTrId("devices.add_device.password")
                echoMode: TextInput.Password
                selectByMouse: true
                Layout.preferredWidth: 140
            }
            Button {
                objectName: "searchButton"
                text: qsTrId("app.devicetree.search")
                enabled: !page.searching
                opacity: enabled ? 1 : 0.4
                onClicked: page.start()
            }
            Button {
                objectName: "stopSearchButton"
                text: qsTrId("devices.search.stop")
                enabled: page.searching
                opacity: enabled ? 1 : 0.4
                onClicked: deviceTreeSearchModel.stopSearch()
            }
        }
        Label {
            id: stateLabel
            objectName: "searchStateLabel"
            color: "#c8d3d9"
            Layout.fillWidth: true
            elide: Text.ElideRight
        }

        Flow {
            Layout.fillWidth: true
            spacing: 4
            CheckBox {
                objectName: "searchCheckAll"
                text: qsTrId("app.devicetree.check_all")
                checked: (page.revision, page.rows.length > 0 && deviceTreeSearchModel.isAllChecked())
                onToggled: deviceTreeSearchModel.setAllChecked(checked)
            }
            Button {
                objectName: "testConnectionAllButton"
                text: qsTrId("devices.search.test_connection_all")
                enabled: page.rows.length > 0
                opacity: enabled ? 1 : 0.4
                onClicked: page.testAll("conn")
            }
            Button {
                objectName: "testLoginAllButton"
                text: qsTrId("devices.search.test_login_all")
                enabled: page.rows.length > 0
                opacity: enabled ? 1 : 0.4
                onClicked: page.testAll("login")
            }
            Button {
                objectName: "addToTreeButton"
                text: qsTrId("devices.search.add_to_tree")
                enabled: (page.revision, page.rows.length > 0 && deviceTreeSearchModel.isAnyChecked())
                opacity: enabled ? 1 : 0.4
                onClicked: page.addChecked()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "#20282d"
            ListView {
                id: list
                anchors.fill: parent
                clip: true
                model: page.rows
                delegate: Rectangle {
                    readonly property var row: modelData
                    objectName: "searchRow:" + row.key
                    width: list.width
                    height: 44
                    color: index % 2 ? "#242d33" : "transparent"
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6
                        CheckBox {
                            objectName: "searchCheck:" + row.key
                            checked: row.checked !== 0
                            nextCheckState: function() { return checkState }
                            onClicked: page.act(row, function(current) {
                                deviceTreeSearchModel.setChecked(current.index, current.checked === 0)
                            })
                        }
                        ColumnLayout {
                            spacing: 0
                            Layout.fillWidth: true
                            Label {
                                objectName: "searchText:" + row.key
                                color: "white"
                                text: row.device.address + (row.device.mediaPort > 0 ? ":" + row.device.mediaPort : "")
                                      + "  " + page.kindText(row.device.deviceType)
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                            }
                            RowLayout {
                                spacing: 12
                                Label {
                                    objectName: "searchMac:" + row.key
                                    color: "#c8d3d9"
                                    font.pixelSize: 12
                                    text: row.device.hwid
                                }
                                Label {
                                    objectName: "searchState:" + row.key
                                    color: "#c8d3d9"
                                    font.pixelSize: 12
                                    text: (page.revision, page.stateText(row))
                                    Layout.fillWidth: true
                                    elide: Text.ElideRight
                                }
                            }
                        }
                        ToolButton {
                            objectName: "searchPing:" + row.key
                            text: qsTrId("devices.search.test_connection")
                            onClicked: page.act(row, function(current) { page.testOne(current, "conn") })
                        }
                        ToolButton {
                            objectName: "searchLoginTest:" + row.key
                            text: qsTrId("devices.search.test_login")
                            onClicked: page.act(row, function(current) { page.testOne(current, "login") })
                        }
                    }
                }
            }
        }
    }
}
