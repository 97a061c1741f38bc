import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import VideoStreamView 1.0
import WindowItem 1.0
import CameraErrors 1.0

// One extra video window, shown while its item is enabled: its tiles as a grid (the
// window's camera manager, through connectWindowView) or as markers on the map picture,
// each opening a small preview; the map's alarm log below.
Window {
    id: win
    property var windowItem
    property int windowId: -1
    readonly property bool isMap: windowItem ? windowItem.windowType === WindowItem.VideoMap : false
    readonly property bool shown: windowItem ? windowItem.windowEnabled : false
    // Bumped when the tiles change, so tile rows read the view afresh.
    property int tilesRevision: 0
    property bool running: false
    property bool runningAsMap: false
    property int connectedTiles: 0
    readonly property int number: windowItem ? windowItem.windowNumber : 0
    // The grid's camera manager (the window's own) and its cameras of the last set-up.
    readonly property var manager: ffmpegCameraManagerWindowsList.getManager(windowId)
    property int cameraCount: 0
    property var states: []
    property int statesRevision: 0

    function stateOf(pos) { statesRevision; return pos < states.length ? states[pos] : -1 }
    function setState(pos, id) {
        while (states.length <= pos)
            states.push(-1)
        states[pos] = id
        statesRevision++
    }
    // The grid's cameras after a set-up: each tile binds its view and plays live.
    function startGrid() {
        cameraCount = manager.getChannelsCount()
        states = []
        statesRevision++
        for (var i = 0; i < cameraCount; ++i)
            if (gridTiles.itemAt(i))
                gridTiles.itemAt(i).bind()
    }
    function stopGrid() {
        for (var i = 0; i < gridTiles.count; ++i)
            if (gridTiles.itemAt(i))
                gridTiles.itemAt(i).unbind()
        cameraCount = 0
    }

    title: qsTrId("video.windows.window_title").arg(number)
    color: "#1c2327"
    visible: shown
    width: 720
    height: 520

    function tileCount() { tilesRevision; return windowItem ? windowItem.size() : 0 }

    // Opening starts the window's connections, closing ends them.
    function start() {
        if (running || !windowItem)
            return
        running = true
        runningAsMap = isMap
        connectedTiles = 0
        var g = windowItem.windowGeometry
        if (g.width > 0 && g.height > 0) { x = g.x; y = g.y; width = g.width; height = g.height }
        if (windowItem.windowState === Window.Maximized || windowItem.windowState === Window.FullScreen)
            visibility = windowItem.windowState
        if (isMap)
            videoWindowsController.doLogins(windowId)
        else
            videoWindowsController.connectWindowView(windowId)
    }
    function stop() {
        if (!running)
            return
        running = false
        for (var i = 0; i < previews.count; ++i)
            if (previews.itemAt(i))
                previews.itemAt(i).close(false)
        if (runningAsMap) {
            videoWindowsController.closeConnections(windowId)
        } else {
            stopGrid()
            videoWindowsController.disconnectWindowView(windowId)
        }
    }
    // Its tiles changed while open: they connect afresh.
    function restart() {
        if (!running)
            return
        stop()
        start()
    }
    // Where and how the window was, for its next opening.
    function remember() {
        if (!running || !windowItem || width <= 0)
            return
        windowItem.windowGeometry = Qt.rect(x, y, width, height)
        if (visibility !== Window.Hidden)
            windowItem.windowState = visibility
    }
    onShownChanged: {
        if (!shown)
            remember()
        shown ? start() : stop()
    }
    // Grid and map connect differently: a type change while open starts afresh.
    onIsMapChanged: if (running) { stop(); start() }
    Component.onCompleted: if (shown) start()
    Component.onDestruction: stop()
    onClosing: {
        remember()
        videoWindowsController.enableWindowItem(windowId, false)
    }

    Connections {
        target: windowItem
        function onWindowViewChanged(windoView) { win.tilesRevision++ }
    }
    Connections {
        target: win.manager
        function onMessage(channel, messageID) { win.setState(channel, messageID) }
    }
    Connections {
        target: deviceController
        function onItemConnected(success, itemType, windowID) {
            if (windowID === win.windowId && win.running && !win.runningAsMap)
                win.startGrid()
        }
    }
    Connections {
        target: videoWindowsController
        // A tile whose preview was left open opens again once its camera is there.
        function onConnected(windowId, index) {
            if (windowId === win.windowId)
                win.connectedTiles++
            if (windowId === win.windowId && win.isMap && windowItem.getVideoWindowState(index)
                    && previews.itemAt(index))
                previews.itemAt(index).open()
        }
        function onWindowShowForeground(windowID) {
            if (windowID === win.windowId && win.visible) {
                win.raise()
                win.requestActivate()
            }
        }
        function onAlarm(windowId, index, alarmType, eventJson) {
            if (windowId !== win.windowId)
                return
            alarmModel.insert(0, { text: qsTrId("video.windows.alarm_entry")
                                        .arg(Qt.formatTime(new Date(), "hh:mm:ss"))
                                        .arg(videoWindowsController.getDeviceName(windowId, index))
                                        .arg(videoWindowsController.getCameraName(windowId, index))
                                        .arg(alarmType) })
            if (previews.itemAt(index))
                previews.itemAt(index).open()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // --- grid
        GridLayout {
            visible: !win.isMap
            Layout.fillWidth: true
            Layout.fillHeight: true
            columns: Math.max(1, Math.round(Math.sqrt(windowItem ? windowItem.view.viewType : 1)))
            Repeater {
                id: gridTiles
                model: win.isMap ? 0 : win.tileCount()
                Rectangle {
                    id: gridTile
                    property var view: null
                    objectName: "gridTile:" + win.number + ":" + index
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 1
                    color: "#000000"
                    border.color: "#3b474e"
                    Item {
                        id: holder
                        anchors.fill: parent
                        anchors.margins: 1
                    }
                    function bind() {
                        if (!view) {
                            view = Qt.createQmlObject('import OpenGLVideoStreamView 1.0; OpenGLVideoStreamView { anchors.fill: parent }', holder, "gridTileVideo")
                            view.objectName = "gridTileVideo:" + win.number + ":" + index
                            view.index = index
                        }
                        view.clean()
                        win.manager.setVideoOutput(index, view)
                        win.setState(index, CameraErrors.CONNECTING)
                        win.manager.playLive(index, win.tileCount() <= 4)
                    }
                    function unbind() {
                        if (!view)
                            return
                        win.manager.setVideoOutput(index, null)
                        view.destroy()
                        view = null
                    }
                    // The view goes with the tile: the camera lets go of it first.
                    Component.onDestruction: if (view) win.manager.setVideoOutput(index, null)
                    Label {
                        anchors.centerIn: parent
                        visible: !gridTile.view
                        text: qsTrId("video.windows.tile").arg(index + 1)
                        color: "#7d8b92"
                    }
                    Label {
                        objectName: "gridTileState:" + win.number + ":" + index
                        anchors.centerIn: parent
                        z: 1
                        readonly property int camState: win.stateOf(index)
                        visible: gridTile.view !== null && text !== ""
                        text: camState === CameraErrors.CONNECTING ? qsTrId("video.grid.connecting")
                            : camState === CameraErrors.NO_CONNECTION ? qsTrId("video.grid.no_connection")
                            : camState === CameraErrors.NO_PLAYBACK ? qsTrId("video.grid.no_playback")
                            : camState === CameraErrors.STREAM_LOST ? qsTrId("video.grid.reconnecting") : ""
                        readonly property bool lost: camState === CameraErrors.STREAM_LOST
                        color: lost ? "white" : (camState === CameraErrors.CONNECTING ? "#7d8b92" : "#e04f2f")
                        font.bold: lost
                        padding: lost ? 6 : 0
                        background: Rectangle {
                            visible: parent.lost
                            color: "#e04f2f"
                            radius: 3
                        }
                    }
                }
            }
        }

        // --- map
        Item {
            id: map
            visible: win.isMap
            Layout.fillWidth: true
            Layout.fillHeight: true
            Image {
                id: picture
                objectName: "mapPicture"
                anchors.fill: parent
                fillMode: Image.Stretch
                source: windowItem && windowItem.videoMapImageBase64 !== ""
                        ? "data:image/png;base64," + windowItem.videoMapImageBase64 : ""
            }
            Repeater {
                id: markers
                model: win.isMap ? win.tileCount() : 0
                Rectangle {
                    id: marker
                    objectName: "mapMarker:" + index
                    width: 26; height: 26; radius: 13
                    color: previews.itemAt(index) && previews.itemAt(index).visible ? "#2f9be0" : "#e04f2f"
                    border.color: "white"
                    x: (win.tilesRevision, windowItem.getChannelCoord(index).x) * map.width - width / 2
                    y: (win.tilesRevision, windowItem.getChannelCoord(index).y) * map.height - height / 2
                    Label { anchors.centerIn: parent; text: index + 1; color: "white" }
                    MouseArea {
                        anchors.fill: parent
                        drag.target: marker
                        onClicked: previews.itemAt(index).visible ? previews.itemAt(index).close(true)
                                                                  : previews.itemAt(index).open()
                        onReleased: if (drag.active) {
                            windowItem.setChannelCoord(index, Qt.point((marker.x + marker.width / 2) / map.width,
                                                                        (marker.y + marker.height / 2) / map.height))
                            videoWindowsController.windowUpdated()
                        }
                    }
                }
            }
            Repeater {
                id: previews
                model: win.isMap ? win.tileCount() : 0
                Rectangle {
                    id: preview
                    // The view below has an index of its own.
                    readonly property int tileIndex: index
                    objectName: "mapPreview:" + index
                    visible: false
                    color: "black"
                    border.color: "#2f9be0"
                    z: 2
                    function place() {
                        var r = windowItem.getVideoWindowRect(index)
                        var c = windowItem.getChannelCoord(index)
                        if (r.width > 0 && r.height > 0) {
                            x = r.x * map.width; y = r.y * map.height
                            width = r.width * map.width; height = r.height * map.height
                        } else {
                            // Beside its marker, on the side with room, never over it.
                            width = 240; height = 150
                            var mx = c.x * map.width, my = c.y * map.height
                            x = mx + 16 + width <= map.width ? mx + 16 : Math.max(0, mx - 16 - width)
                            y = my + 16 + height <= map.height ? my + 16 : Math.max(0, my - 16 - height)
                        }
                    }
                    function open() {
                        if (visible)
                            return
                        place()
                        visible = true
                        windowItem.setVideoWindowState(index, true)
                        videoWindowsController.playPreview(win.windowId, index, view, 1)
                    }
                    // remember: the closed state is kept for the next opening of the map
                    function close(remember) {
                        if (!visible)
                            return
                        visible = false
                        videoWindowsController.stopPreview(win.windowId, index)
                        if (remember) {
                            windowItem.setVideoWindowState(index, false)
                            windowItem.setVideoWindowRect(index, Qt.rect(x / map.width, y / map.height,
                                                                          width / map.width, height / map.height))
                            videoWindowsController.windowUpdated()
                        }
                    }
                    VideoStreamView {
                        id: view
                        objectName: "mapPreviewVideo:" + preview.tileIndex
                        anchors.fill: parent
                        anchors.margins: 2
                    }
                    Label {
                        objectName: "mapPreviewName:" + index
                        anchors.left: parent.left
                        anchors.top: parent.top
                        anchors.margins: 4
                        // Named once the tile's login has read the channel names.
                        readonly property string cameraName:
                            (win.connectedTiles, videoWindowsController.getCameraName(win.windowId, index))
                        text: cameraName !== "" ? cameraName : qsTrId("video.windows.tile").arg(index + 1)
                        color: "white"
                    }
                }
            }
        }

        // --- map picture and alarm log
        RowLayout {
            visible: win.isMap
            Layout.fillWidth: true
            Layout.margins: 6
            Label {
                objectName: "mapStatus"
                text: qsTrId("video.windows.connected").arg(win.connectedTiles)
                color: "white"
            }
            TextField {
                id: picturePath
                objectName: "mapPicturePath"
                placeholderText: qsTrId("video.windows.map_picture")
                selectByMouse: true
                Layout.fillWidth: true
            }
            Button {
                objectName: "mapPictureButton"
                text: qsTrId("video.windows.load_picture")
                onClicked: {
                    windowItem.setVideoMapImage(picturePath.text)
                    videoWindowsController.windowUpdated()
                }
            }
        }
        ListView {
            id: alarmLog
            objectName: "alarmLog"
            visible: win.isMap
            Layout.fillWidth: true
            Layout.preferredHeight: windowItem && windowItem.windowLogHeight > 0 ? windowItem.windowLogHeight : 110
            clip: true
            model: ListModel { id: alarmModel }
            delegate: Label {
                objectName: "alarmEntry:" + index
                text: model.text
                color: "#f0c040"
                leftPadding: 8
            }
        }
    }
}
