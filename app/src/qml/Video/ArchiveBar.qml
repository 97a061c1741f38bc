import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The archive of the grid's current tile: a month of days, those with records marked
// as the manager answers its date checks; the 24 hours of the chosen day with the
// recorded spans and the grid's playback minute; the play controls.
Pane {
    id: bar
    property QtObject manager: null
    // The tile whose archive plays (-1: none).
    property int position: -1
    // The day that plays; the month shown starts at its first day.
    property date day: new Date()
    property date month: new Date(day.getFullYear(), day.getMonth(), 1)
    property var marks: ({})
    property int marksRevision: 0
    property var spans: []
    // Where exports are written (the manager's saved path).
    property string exportFolder: ""
    // The tile plays its cloud recording: the cloud commands steer it, and a day is
    // marked once its cloud timeline shows a record (the cloud has no per-day check).
    property bool cloud: false
    signal dayChosen(date chosen)

    padding: 4
    background: Rectangle { color: "#1c2327" }

    function key(d) { return Qt.formatDate(d, "yyyy-MM-dd") }
    function marked(d) { marksRevision; return marks[key(d)] === true }
    function sameDay(a, b) { return key(a) === key(b) }
    // The cell's day: the grid starts on the Monday on or before the first.
    function cellDay(index) {
        var offset = (month.getDay() + 6) % 7
        return new Date(month.getFullYear(), month.getMonth(), 1 - offset + index)
    }
    // Asks for every day of the shown month up to today; the answers mark the cells.
    function askMonth() {
        if (!manager || cloud)
            return
        var today = new Date()
        for (var d = new Date(month); d.getMonth() === month.getMonth() && d <= today;
             d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1))
            manager.checkArchiveDateAsync(d)
    }
    function showMonth(step) {
        month = new Date(month.getFullYear(), month.getMonth() + step, 1)
        askMonth()
    }
    // Minutes of the day from "hh:mm" (-1: not a time).
    function minutesOf(text) {
        var m = /^\s*(\d{1,2}):(\d{2})\s*$/.exec(text)
        if (!m || +m[1] > 23 || +m[2] > 59)
            return -1
        return +m[1] * 60 + +m[2]
    }
    readonly property int exportFrom: minutesOf(exportFromField.text)
    readonly property int exportTo: minutesOf(exportToField.text)
    readonly property bool exportValid: exportFrom >= 0 && exportTo >= exportFrom
    // The current tile's range of the chosen day; the device writes whole minutes.
    function startExport() {
        if (!exportValid || position < 0)
            return
        var y = day.getFullYear(), mo = day.getMonth(), d = day.getDate()
        manager.setSavedPath(exportFolder)
        if (cloud) {
            // The cloud cuts at seconds: the range ends with its last minute.
            manager.exportCloudArchive(new Date(y, mo, d, Math.floor(exportFrom / 60), exportFrom % 60, 0),
                                       new Date(y, mo, d, Math.floor(exportTo / 60), exportTo % 60, 59),
                                       exportFormat.currentIndex, false)
            return
        }
        manager.exportArchive(new Date(y, mo, d, Math.floor(exportFrom / 60), exportFrom % 60, 0),
                              new Date(y, mo, d, Math.floor(exportTo / 60), exportTo % 60, 0),
                              exportFormat.currentIndex, false)
    }
    function slower() { cloud ? manager.slowDownCloudPlayback(position) : manager.slowDownPlayback(position) }
    function pause() { cloud ? manager.pauseCloudPlayback(position) : manager.pausePlayback(position) }
    function play() { cloud ? manager.continueCloudPlayback(position) : manager.continuePlayback(position) }
    function faster() { cloud ? manager.fastUpCloudPlayback(position) : manager.fastUpPlayback(position) }
    function seek(minute) {
        manager.currentMinutes = minute
        if (cloud)
            manager.setPositionCloudPlayback(position, minute, true)
        else
            manager.setPositionPlayback(position, minute, true)
    }
    function clock(minutes) {
        var h = Math.floor(minutes / 60), m = minutes % 60
        return (h < 10 ? "0" : "") + h + ":" + (m < 10 ? "0" : "") + m
    }

    // The marks of one archive are not the other's.
    onCloudChanged: {
        marks = ({})
        marksRevision++
        if (visible)
            askMonth()
    }

    Connections {
        target: bar.manager
        function onArchiveDateChecked(date, result) {
            bar.marks[bar.key(date)] = result
            bar.marksRevision++
        }
        function onPlayBackMapReady(playbackMap) {
            if (!bar.cloud) {
                bar.spans = playbackMap
                return
            }
            // The cloud's timeline has a slice for every part of the day, the empty ones
            // of type 0.
            var recorded = []
            for (var i = 0; i < playbackMap.length; ++i)
                if (playbackMap[i].recordType !== 0)
                    recorded.push(playbackMap[i])
            bar.spans = recorded
            if (recorded.length > 0) {
                bar.marks[bar.key(bar.day)] = true
                bar.marksRevision++
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 8
        ColumnLayout {
            Layout.preferredWidth: 7 * 29
            Layout.maximumWidth: 7 * 29
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                Button { objectName: "archivePrevMonth"; text: "<"; implicitWidth: 28; horizontalPadding: 4; onClicked: bar.showMonth(-1) }
                Label {
                    objectName: "archiveMonth"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: Qt.formatDate(bar.month, "MMMM yyyy")
                }
                Button { objectName: "archiveNextMonth"; text: ">"; implicitWidth: 28; horizontalPadding: 4; onClicked: bar.showMonth(1) }
            }
            GridLayout {
                columns: 7
                rowSpacing: 1
                columnSpacing: 1
                Repeater {
                    model: 7
                    Label {
                        Layout.preferredWidth: 28
                        horizontalAlignment: Text.AlignHCenter
                        color: "#7d8b92"
                        font.pixelSize: 10
                        text: Qt.locale().dayName((index + 1) % 7, Locale.ShortFormat).substring(0, 2)
                    }
                }
                Repeater {
                    model: 42
                    Item {
                        readonly property date cell: bar.cellDay(index)
                        readonly property bool inMonth: cell.getMonth() === bar.month.getMonth()
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 20
                        Button {
                            objectName: "archiveDay:" + bar.key(parent.cell)
                            anchors.fill: parent
                            visible: parent.inMonth
                            checkable: true
                            background: Rectangle { color: parent.checked ? "#2f9be0" : "transparent"; radius: 2 }
                            checked: bar.sameDay(parent.cell, bar.day)
                            text: parent.cell.getDate()
                            font.bold: bar.marked(parent.cell)
                            padding: 0
                            onClicked: bar.dayChosen(parent.cell)
                        }
                        // Days with records.
                        Rectangle {
                            objectName: "archiveMark:" + bar.key(parent.cell)
                            visible: parent.inMonth && bar.marked(parent.cell)
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.bottom: parent.bottom
                            width: 14
                            height: 3
                            color: "#2f9be0"
                        }
                    }
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 120
            Layout.preferredWidth: 1
            spacing: 4
            Item { Layout.fillHeight: true }
            Label {
                objectName: "archiveSource"
                text: bar.cloud ? qsTrId("video.archive.cloud") : qsTrId("video.archive.device")
                color: bar.cloud ? "#2f9be0" : "#7d8b92"
            }
            Label {
                objectName: "archiveTime"
                text: Qt.formatDate(bar.day, "yyyy-MM-dd") + "  "
                      + (bar.manager ? bar.clock(bar.manager.currentMinutes) : "")
            }
            // The hours of the day, above the timeline.
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 16
                Repeater {
                    model: 5
                    Label {
                        x: index / 4 * parent.width - (index === 4 ? width : index === 0 ? 0 : width / 2)
                        text: bar.clock(index * 360)
                        color: "#7d8b92"
                        font.pixelSize: 10
                    }
                }
            }
            Rectangle {
                id: timeline
                objectName: "archiveTimeline"
                Layout.fillWidth: true
                Layout.preferredHeight: 36
                color: "#242d33"
                border.color: "#3b474e"
                Repeater {
                    model: bar.spans
                    Rectangle {
                        objectName: "archiveSpan:" + index
                        x: modelData.beginMinute / 1440 * timeline.width
                        width: Math.max(1, (modelData.endMinute - modelData.beginMinute + 1) / 1440 * timeline.width)
                        height: timeline.height
                        color: modelData.recordType === 1 ? "#2f9be0" : "#e0a52f"
                        opacity: 0.7
                    }
                }
                Rectangle {
                    objectName: "archiveCursor"
                    visible: bar.position >= 0
                    x: bar.manager ? bar.manager.currentMinutes / 1440 * timeline.width : 0
                    width: 2
                    height: timeline.height
                    color: "white"
                }
                // A click plays the tile from that minute of the day.
                MouseArea {
                    anchors.fill: parent
                    enabled: bar.position >= 0
                    onClicked: bar.seek(Math.max(0, Math.min(1439, Math.floor(mouse.x / width * 1440))))
                }
            }
            RowLayout {
                Layout.fillWidth: true
                enabled: bar.position >= 0
                Button { objectName: "archiveSlower"; Layout.fillWidth: true; Layout.preferredWidth: 1; Layout.minimumWidth: 30; text: "\u25c0\u25c0"; ToolTip.visible: hovered; ToolTip.text: qsTrId("video.archive.slower"); onClicked: bar.slower() }
                Button { objectName: "archivePause"; Layout.fillWidth: true; Layout.preferredWidth: 1; Layout.minimumWidth: 30; text: "\u275a\u275a"; ToolTip.visible: hovered; ToolTip.text: qsTrId("video.archive.pause"); onClicked: bar.pause() }
                Button { objectName: "archivePlay"; Layout.fillWidth: true; Layout.preferredWidth: 1; Layout.minimumWidth: 30; text: "\u25b6"; ToolTip.visible: hovered; ToolTip.text: qsTrId("video.archive.play"); onClicked: bar.play() }
                Button { objectName: "archiveFaster"; Layout.fillWidth: true; Layout.preferredWidth: 1; Layout.minimumWidth: 30; text: "\u25b6\u25b6"; ToolTip.visible: hovered; ToolTip.text: qsTrId("video.archive.faster"); onClicked: bar.faster() }
            }
            // Export of a range of the chosen day. Held in a plain item so that its
            // width never widens the timeline's column.
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: exportRow.implicitHeight
                clip: true
                RowLayout {
                    id: exportRow
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: bar.position >= 0
                    spacing: 4
                    Label { text: qsTrId("video.archive.export_range") }
                    // Room for a whole time of day in the fields' own font.
                    TextMetrics { id: timeMetrics; font: exportFromField.font; text: "00:00" }
                    TextField {
                        id: exportFromField
                        objectName: "archiveExportFrom"
                        text: "00:00"
                        selectByMouse: true
                        implicitWidth: Math.ceil(timeMetrics.advanceWidth) + leftPadding + rightPadding + 2
                        color: bar.exportFrom >= 0 ? palette.text : "#e04f2f"
                    }
                    Label { text: "\u2013" }
                    TextField {
                        id: exportToField
                        objectName: "archiveExportTo"
                        text: "00:00"
                        selectByMouse: true
                        implicitWidth: Math.ceil(timeMetrics.advanceWidth) + leftPadding + rightPadding + 2
                        color: bar.exportTo >= 0 && bar.exportTo >= bar.exportFrom ? palette.text : "#e04f2f"
                    }
                    ComboBox {
                        id: exportFormat
                        objectName: "archiveExportFormat"
                        // The index is the export's file type: 0 AVI, 1 MOV.
                        model: ["AVI", "MOV"]
                        implicitWidth: 80
                    }
                    Button {
                        objectName: "archiveExportButton"
                        text: qsTrId("video.archive.export")
                        enabled: bar.exportValid
                        onClicked: bar.startExport()
                    }
                }
            }
            Item { Layout.fillHeight: true }
        }
    }
}
