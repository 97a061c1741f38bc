import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The device log of a time range, newest first, and its export.
Item {
    id: page
    // Taller than the settings column: the column scrolls.
    implicitHeight: pageBody.implicitHeight + 2 * 16
    objectName: "pageLogs"
    property var controller: null

    function init(c) {
        controller = c
        var start = new Date()
        start.setDate(start.getDate() - 3)
        start.setHours(0, 0, 0, 0)
        var now = new Date()
        fromDate.text = Qt.formatDate(start, "dd.MM.yyyy")
        toDate.text = Qt.formatDate(now, "dd.MM.yyyy")
        toTime.text = Qt.formatTime(now, "hh:mm")
        controller.getLogsInfo(start, now, false)
    }
    function search() {
        var start = Date.fromLocaleString(Qt.locale(), fromDate.text + " " + fromTime.text, "dd.MM.yyyy hh:mm")
        var end = Date.fromLocaleString(Qt.locale(), toDate.text + " " + toTime.text, "dd.MM.yyyy hh:mm")
        if (isNaN(start.getTime()) || isNaN(end.getTime()))
            return
        controller.getLogsInfo(start, end, skipSystem.checked)
    }

    ColumnLayout {
        id: pageBody
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        Flow {
            Layout.fillWidth: true
            spacing: 6
            // The start and the end of the search, each with its label.
            Column {
                Label { text: qsTrId("devices.settings.log.from") }
                Row {
                    spacing: 6
                    TextField { id: fromDate; objectName: "logsFromDate"; placeholderText: "dd.MM.yyyy"; inputMask: "99.99.9999" }
                    TextField { id: fromTime; objectName: "logsFromTime"; placeholderText: "hh:mm"; inputMask: "99:99"; text: "00:00"; width: 80 }
                }
            }
            Column {
                Label { text: qsTrId("devices.settings.log.to") }
                Row {
                    spacing: 6
                    TextField { id: toDate; objectName: "logsToDate"; placeholderText: "dd.MM.yyyy"; inputMask: "99.99.9999" }
                    TextField { id: toTime; objectName: "logsToTime"; placeholderText: "hh:mm"; inputMask: "99:99"; text: "23:59"; width: 80 }
                }
            }
            CheckBox { id: skipSystem; objectName: "logsSkipSystem"; text: qsTrId("devices.settings.log.search.skip_system_events") }
            Button { objectName: "logsSearch"; text: qsTrId("common.buttons.search"); onClicked: page.search() }
            Button {
                objectName: "logsSave"
                text: qsTrId("common.buttons.save")
                enabled: table.count > 0
                onClicked: page.controller.exportLogs()
            }
        }
        ListView {
            id: table
            objectName: "logsTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: logsTableModel
            // Time, source, event, description; a narrow column wraps them.
            delegate: Flow {
                objectName: "logRow:" + index
                width: table.width
                spacing: 12
                bottomPadding: 6
                Label { objectName: "logTime:" + index; text: model.time; font.bold: true }
                Label { objectName: "logSource:" + index; text: model.userName }
                Label { objectName: "logType:" + index; text: model.type }
                Label { objectName: "logInfo:" + index; text: model.info }
            }
        }
    }
}
