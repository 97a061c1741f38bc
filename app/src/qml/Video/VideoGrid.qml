import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import CameraErrors 1.0
import OpenGLVideoStreamView 1.0
import VideoStreamView 1.0

// The main window's grid of live tiles over its camera manager (window 0). What the
// tree connects (a device or a view, double-clicked or dropped here) fills the grid
// once the manager's set-up has ended; each tile makes its video item and shows the
// state its camera last reported.
Item {
    id: grid
    property var tree
    readonly property var manager: ffmpegCameraManagerWindowsList.getMainManager()
    readonly property var sizes: [1, 4, 9, 16, 25, 36, 64]
    property int tileCount: 4
    // Cameras of the last set-up; tiles beyond them stay empty.
    property int cameraCount: 0
    // The last message of each camera, by position (-1: none yet).
    property var states: []
    property int statesRevision: 0
    // 0: the OpenGL item draws the tiles, else the painted one.
    property int videoType: 0
    readonly property bool openGl: videoType === 0
    // Archive mode: the current tile plays the chosen day, the others stay live.
    property bool archive: false
    property int archivePosition: -1
    // The archive tile plays its cloud recording (a cloud camera that records to the
    // cloud), not the device's.
    property bool archiveCloud: false
    property date archiveDay: new Date()
    // The tile shown alone over the whole screen (-1: the grid).
    property int fullTile: -1
    readonly property bool fullScreen: fullTile >= 0
    // The camera whose sound plays (-1: none).
    property int soundPosition: -1
    readonly property int current: manager.currentChannel >= 0 && manager.currentChannel < cameraCount
                                   ? manager.currentChannel : -1

    // Alarms not looked at yet, by position: a tile shows its own until it is clicked or
    // made current.
    property var alarms: ({})
    property int alarmsRevision: 0
    function alarmOf(pos) { alarmsRevision; return alarms[pos] !== undefined ? alarms[pos] : -1 }
    function raiseAlarm(pos, type) {
        alarms[pos] = type
        alarmsRevision++
    }
    function clearAlarm(pos) {
        if (alarms[pos] === undefined)
            return
        delete alarms[pos]
        alarmsRevision++
    }

    // Compiled once for all the tiles (a source text per tile compiled each time anew).
    Component {
        id: glView
        OpenGLVideoStreamView { anchors.fill: parent }
    }
    Component {
        id: paintedView
        VideoStreamView { anchors.fill: parent }
    }

    function stateOf(pos) { statesRevision; return pos < states.length ? states[pos] : -1 }
    function setState(pos, id) {
        while (states.length <= pos)
            states.push(-1)
        states[pos] = id
        statesRevision++
    }
    function stateText(id) {
        switch (id) {
        case CameraErrors.CONNECTING: return qsTrId("video.grid.connecting")
        case CameraErrors.NO_CONNECTION: return qsTrId("video.grid.no_connection")
        case CameraErrors.NO_PLAYBACK: return qsTrId("video.grid.no_playback")
        case CameraErrors.STREAM_LOST: return qsTrId("video.grid.reconnecting")
        }
        return ""
    }
    function fitting(count) {
        for (var i = 0; i < sizes.length; ++i)
            if (sizes[i] >= count)
                return sizes[i]
        return sizes[sizes.length - 1]
    }

    // The grid's cameras after a set-up: each tile binds its view and starts live play.
    function start() {
        archive = false
        archivePosition = -1
        fullTile = -1
        soundPosition = -1
        cameraCount = Math.min(manager.getChannelsCount(), sizes[sizes.length - 1])
        states = []
        statesRevision++
        alarms = ({})
        alarmsRevision++
        if (cameraCount > tileCount)
            tileCount = fitting(cameraCount)
        bindAll()
    }
    function bindAll() {
        for (var i = 0; i < tileCount; ++i) {
            var tile = tiles.itemAt(i)
            if (!tile)
                continue
            // A tile left without a camera by the new set-up goes black, not frozen on
            // the last picture of the camera it had.
            if (i < cameraCount)
                tile.bind()
            else
                tile.unbind()
        }
    }
    function setTileCount(n) {
        if (n === tileCount)
            return
        // The tiles are made afresh (each unbinds its view as it goes); cameras left
        // without a tile stop.
        for (var i = n; i < tileCount && i < cameraCount; ++i)
            manager.stopLive(i)
        tileCount = n
        Qt.callLater(bindAll)
    }

    // The archive follows the current tile: the tile it leaves plays live again.
    // pos is the current tile (or -1), so the manager's flags are its own.
    function playArchive(pos) {
        if (archivePosition >= 0 && archivePosition !== pos) {
            if (archiveCloud)
                manager.stopCloudPlayback(archivePosition)
            else
                manager.stopPlayback(archivePosition)
            manager.playLive(archivePosition, tileCount <= 4)
        }
        archivePosition = pos
        archiveCloud = pos >= 0 && manager.isCurrentCameraCloud && manager.hasCloudArchive
        if (pos < 0)
            return
        if (archiveCloud) {
            manager.initCloudPlayback(pos, archiveDay, 0)
            manager.getCloudPlaybackMap(pos)
        } else {
            manager.initPlayback(pos, archiveDay, 0)
            manager.getPlaybackMap(pos)
        }
    }
    function setSound(on) {
        manager.switchSound(current, on)
        soundPosition = on ? current : -1
    }
    function toggleFull(pos) { fullTile = fullTile >= 0 ? -1 : pos }
    // Escape leaves a tile shown on the whole screen, as a double click on it does.
    Shortcut {
        sequence: "Escape"
        enabled: grid.fullScreen
        onActivated: grid.fullTile = -1
    }
    function setArchive(on) {
        if (on === archive)
            return
        archive = on
        if (on) {
            // The play first: it tells whether the month is the cloud's or the device's.
            playArchive(manager.currentChannel >= 0 && manager.currentChannel < cameraCount
                        ? manager.currentChannel : -1)
            archiveBar.askMonth()
        } else {
            playArchive(-1)
        }
    }

    Connections {
        target: grid.manager
        function onMessage(channel, messageID) {
            grid.setState(channel, messageID)
            // A new stream starts with the picture as it comes.
            if (channel === grid.current && messageID === CameraErrors.OK)
                pictureTools.readBack()
        }
        function onAlarm(index, type, eventJson) { grid.raiseAlarm(index, type) }
        function onCurrentChannelChanged(newChannelNo) {
            grid.clearAlarm(newChannelNo)
            pictureTools.readBack()
            if (grid.archive && newChannelNo >= 0 && newChannelNo < grid.cameraCount
                    && newChannelNo !== grid.archivePosition)
                grid.playArchive(newChannelNo)
        }
    }
    // An export has ended: the archive tile plays on.
    Connections {
        target: mainController
        function onResumeArchivePlayback() {
            if (grid.archive && grid.archivePosition >= 0)
                grid.manager.continuePlayback(grid.archivePosition)
        }
    }
    Connections {
        target: deviceController
        function onItemConnected(success, itemType, windowID) {
            if (windowID === 0)
                grid.start()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 4
            spacing: 4
            visible: !grid.fullScreen
            Repeater {
                model: grid.sizes
                Button {
                    objectName: "gridSize:" + modelData
                    text: modelData
                    checkable: true
                    checked: grid.tileCount === modelData
                    implicitWidth: 40
                    onClicked: grid.setTileCount(modelData)
                }
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "liveButton"
                text: qsTrId("video.grid.live")
                checkable: true
                checked: !grid.archive
                onClicked: grid.setArchive(false)
            }
            Button {
                objectName: "archiveButton"
                text: qsTrId("video.grid.archive")
                checkable: true
                checked: grid.archive
                enabled: grid.cameraCount > 0
                onClicked: grid.setArchive(true)
            }
        }
        // The current tile's tools.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            spacing: 4
            visible: !grid.fullScreen
            enabled: grid.current >= 0
            Item { Layout.fillWidth: true }
            // Brightness and contrast of the current tile's picture, in percent; the
            // labels show what the camera reads back.
            RowLayout {
                id: pictureTools
                spacing: 2
                property int brightnessRead: 50
                property int contrastRead: 50
                function readBack() {
                    brightnessRead = grid.manager.getBrightness()
                    contrastRead = grid.manager.getContrast()
                    brightnessSlider.value = brightnessRead
                    contrastSlider.value = contrastRead
                }
                // A sign, not a word: the row must not widen the grid's column.
                Label {
                    text: "\u2600"
                    ToolTip.visible: brightnessHover.hovered
                    ToolTip.text: qsTrId("video.grid.brightness")
                    HoverHandler { id: brightnessHover }
                }
                Slider {
                    id: brightnessSlider
                    objectName: "brightnessSlider"
                    from: 0; to: 100; stepSize: 1; value: 50
                    implicitWidth: 72
                    onMoved: {
                        grid.manager.setBrightness(Math.round(value))
                        pictureTools.brightnessRead = grid.manager.getBrightness()
                    }
                }
                Label { objectName: "brightnessValue"; text: pictureTools.brightnessRead; Layout.minimumWidth: 22 }
                // A sign, not a word: the row must not widen the grid's column.
                Label {
                    text: "\u25d0"
                    ToolTip.visible: contrastHover.hovered
                    ToolTip.text: qsTrId("video.grid.contrast")
                    HoverHandler { id: contrastHover }
                }
                Slider {
                    id: contrastSlider
                    objectName: "contrastSlider"
                    from: 0; to: 100; stepSize: 1; value: 50
                    implicitWidth: 72
                    onMoved: {
                        grid.manager.setContrast(Math.round(value))
                        pictureTools.contrastRead = grid.manager.getContrast()
                    }
                }
                Label { objectName: "contrastValue"; text: pictureTools.contrastRead; Layout.minimumWidth: 22 }
            }
            Button {
                objectName: "snapshotButton"
                text: qsTrId("video.grid.snapshot")
                // The video thread saves the next picture; nothing waits here.
                onClicked: grid.manager.getSnapshot(grid.current, mainConfig.snapshotsPath, false)
            }
            Button {
                objectName: "soundButton"
                text: qsTrId("video.grid.sound")
                checkable: true
                checked: grid.soundPosition >= 0 && grid.soundPosition === grid.current
                onClicked: grid.setSound(checked)
            }
            Button {
                objectName: "ptzButton"
                text: qsTrId("video.grid.ptz")
                onClicked: ptzPad.opened ? ptzPad.close() : ptzPad.open()
                PtzPad {
                    id: ptzPad
                    objectName: "ptzPad"
                    y: parent.height
                    x: parent.width - width
                }
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            DropArea {
                id: treeDrop
                anchors.fill: parent
                keys: ["tree", "views"]
                onDropped: {
                    var source = drop.source.sourceIndex
                    var keys = drop.keys
                    Qt.callLater(function() {
                        if (grid.tree)
                            grid.tree.connectIndex(source, keys.indexOf("views") >= 0)
                    })
                }
            }
            GridLayout {
                id: layout
                anchors.fill: parent
                columns: grid.fullScreen ? 1 : Math.round(Math.sqrt(grid.tileCount))
                rowSpacing: 1
                columnSpacing: 1
                Repeater {
                    id: tiles
                    model: grid.tileCount
                    Rectangle {
                        id: tile
                        readonly property int position: index
                        property var view: null
                        objectName: "mainTile:" + index
                        // The current tile (the test hook's picture shows it too).
                        readonly property bool checked: grid.manager.currentChannel === index
                                                        && index < grid.cameraCount
                        visible: !grid.fullScreen || grid.fullTile === index
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.preferredWidth: 1
                        Layout.preferredHeight: 1
                        color: "black"
                        border.color: checked ? "#2f9be0" : "#3b474e"
                        Item {
                            id: holder
                            anchors.fill: parent
                            anchors.margins: 1
                        }
                        function bind() {
                            if (!view) {
                                view = (grid.openGl ? glView : paintedView).createObject(holder)
                                view.objectName = "mainTileVideo:" + index
                                view.index = index
                            }
                            view.clean()
                            view.mouseEnabled = true
                            if (grid.openGl)
                                grid.manager.setVideoOutput(index, view)
                            else
                                grid.manager.setVideoOutput2(index, view)
                            grid.setState(index, CameraErrors.CONNECTING)
                            grid.manager.playLive(index, grid.tileCount <= 4)
                        }
                        function unbind() {
                            if (!view)
                                return
                            if (grid.openGl)
                                grid.manager.setVideoOutput(index, null)
                            else
                                grid.manager.setVideoOutput2(index, null)
                            view.destroy()
                            view = null
                        }
                        // The view goes with the tile: the camera lets go of it first.
                        Component.onDestruction: {
                            if (view)
                                grid.openGl ? grid.manager.setVideoOutput(index, null)
                                            : grid.manager.setVideoOutput2(index, null)
                        }
                        // A press makes the tile current and goes on to the view (zoom, pan),
                        // so the double click that shows the tile alone on the whole screen
                        // (and back) is told by the time between two presses.
                        MouseArea {
                            property real lastPress: 0
                            anchors.fill: parent
                            z: 2
                            onPressed: {
                                grid.clearAlarm(index)
                                if (index < grid.cameraCount && grid.manager.currentChannel !== index)
                                    grid.manager.currentChannel = index
                                const now = Date.now()
                                if (index < grid.cameraCount && now - lastPress <= Qt.styleHints.mouseDoubleClickInterval) {
                                    grid.toggleFull(index)
                                    lastPress = 0
                                } else {
                                    lastPress = now
                                }
                                mouse.accepted = false
                            }
                        }
                        // An alarm of the tile's camera not looked at yet.
                        Rectangle {
                            objectName: "mainTileAlarm:" + index
                            readonly property int alarmType: grid.alarmOf(index)
                            visible: alarmType >= 0
                            anchors.fill: parent
                            z: 1
                            color: "transparent"
                            border.color: "#e04f2f"
                            border.width: 3
                            Label {
                                objectName: "mainTileAlarmText:" + index
                                anchors.top: parent.top
                                anchors.left: parent.left
                                anchors.margins: 6
                                padding: 3
                                background: Rectangle { color: "#e04f2f"; radius: 2 }
                                color: "white"
                                font.pixelSize: 12
                                text: qsTrId("video.grid.alarm").arg(parent.alarmType)
                            }
                        }
                        // A stream that stopped: its last picture dimmed, so it is not taken for live.
                        Rectangle {
                            objectName: "mainTileLost:" + index
                            anchors.fill: parent
                            z: 1
                            visible: grid.stateOf(index) === CameraErrors.STREAM_LOST
                            color: "#99000000"
                            border.color: "#e04f2f"
                            border.width: 2
                        }
                        Label {
                            objectName: "mainTileState:" + index
                            anchors.centerIn: parent
                            z: 1
                            readonly property int camState: grid.stateOf(index)
                            readonly property bool lost: camState === CameraErrors.STREAM_LOST
                            visible: text !== ""
                            text: grid.stateText(camState)
                            color: lost ? "white" : (camState === CameraErrors.CONNECTING ? "#7d8b92" : "#e04f2f")
                            font.pixelSize: lost ? 16 : 14
                            font.bold: lost
                            padding: lost ? 8 : 0
                            background: Rectangle {
                                visible: parent.lost
                                color: "#e04f2f"
                                radius: 3
                            }
                        }
                    }
                }
            }
        }
        ArchiveBar {
            id: archiveBar
            objectName: "archiveBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 215
            visible: grid.archive && !grid.fullScreen
            manager: grid.manager
            exportFolder: mainConfig.snapshotsPath
            position: grid.archivePosition
            cloud: grid.archiveCloud
            day: grid.archiveDay
            onDayChosen: {
                grid.archiveDay = chosen
                grid.manager.currentMinutes = 0
                grid.playArchive(grid.archivePosition)
            }
        }
    }
}
