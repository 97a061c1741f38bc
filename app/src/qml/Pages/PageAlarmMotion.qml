import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import AlarmMotion 1.0 as AlarmMotion

// Motion detection per channel: switch, sensitivity, e-mail, record channels, and the
// grid, weekday periods and PTZ actions in panels of their own. Edits stay in memory
// until the save, which reads everything again. The device answers later: the page
// waits meanwhile and loads channel 0 when the settings come.
Item {
    id: page
    objectName: "pageAlarmMotion"
    property var controller: null
    property int channel: -1
    property bool motionEnabled: false
    property bool regionEnabled: false
    property bool scheduleOffered: false
    property bool ptzOffered: false
    property int sensitivity: 0
    property bool sendEmail: false
    property string panel: ""
    property int gridRows: 0
    property int gridColumns: 0

    function init(c) {
        controller = c
        read()
    }
    function read() {
        channel = -1
        panel = ""
        controller.getAlarmMotionSettings()
    }
    function role(r) { return alarmMotionSettingsModel.data(alarmMotionSettingsModel.index(channel, 0), r) }
    function loadChannel(n) {
        if (channel >= 0)
            writeBack()
        if (n >= alarmMotionSettingsModel.rowCount())
            return
        channel = n
        panel = ""
        motionEnabled = role(AlarmMotion.AlarmMotionRoles.MotionEnabledRole) === 1
        ptzOffered = role(AlarmMotion.AlarmMotionRoles.ActivePTZSettingsRole) === 1
        scheduleOffered = role(AlarmMotion.AlarmMotionRoles.AlarmScheduleRole) === 1
        sensitivity = role(AlarmMotion.AlarmMotionRoles.SensitivityRole)
        alarmMotionSettingsModel.getAlarmMotionRecord(n)
        sendEmail = role(AlarmMotion.AlarmMotionRoles.SendEmailEnableRole) === 1
        regionEnabled = role(AlarmMotion.AlarmMotionRoles.RegionEnabledRole) === 1
    }
    function writeBack() {
        var i = alarmMotionSettingsModel.index(channel, 0)
        alarmMotionSettingsModel.setData(i, motionEnabled, AlarmMotion.AlarmMotionRoles.MotionEnabledRole)
        alarmMotionSettingsModel.setData(i, sensitivity, AlarmMotion.AlarmMotionRoles.SensitivityRole)
        alarmMotionSettingsModel.setData(i, sendEmail, AlarmMotion.AlarmMotionRoles.SendEmailEnableRole)
        alarmMotionSettingsModel.setAlarmMotionPTZ(channel)
    }
    function openGrid() {
        alarmMotionSettingsModel.getAlarmMotionRegion(channel)
        gridRows = alarmMotionRegionModel.rowCount()
        gridColumns = alarmMotionRegionModel.columnCount()
        panel = "grid"
    }
    function save() {
        writeBack()
        if (controller.setAlarmMotionSettings())
            read()
    }

    Connections {
        target: page.controller
        function onSettingsRead(success) {
            if (success)
                page.loadChannel(0)
        }
    }
    PageWait { controller: page.controller; x: 16; y: 16 }

    // A narrow settings column scrolls.
    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        visible: !page.controller || !page.controller.readingSettings
        contentHeight: content.implicitHeight + 32
    ColumnLayout {
        id: content
        x: 16
        y: 16
        width: flick.width - 32
        spacing: 8
        Flow {
            Layout.fillWidth: true
            spacing: 8
            ComboBox {
                id: channelBox
                objectName: "motionChannel"
                width: 160
                model: alarmMotionSettingsModel.rowCount() > 0 ? alarmMotionSettingsModel : []
                textRole: "channelNumber"
                displayText: qsTrId("devices.settings.channel") + " " + (page.channel + 1)
                onActivated: page.loadChannel(index)
            }
            CheckBox {
                objectName: "motionEnabled"
                text: qsTrId("devices.settings.alarms.motion_detection")
                checked: page.motionEnabled
                onToggled: page.motionEnabled = checked
            }
            Column {
                Label { text: qsTrId("devices.settings.alarms.sensitivity") }
                ComboBox {
                    objectName: "motionSensitivity"
                    model: [0, 1, 2, 3, 4, 5].map(function (v) { return qsTrId("devices.settings.alarms.sensitivity." + v) })
                    currentIndex: page.sensitivity
                    onActivated: page.sensitivity = index
                }
            }
            CheckBox {
                objectName: "motionEmail"
                text: qsTrId("devices.settings.alarms.send_email")
                checked: page.sendEmail
                onToggled: page.sendEmail = checked
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Button {
                objectName: "motionGridButton"
                text: qsTrId("devices.settings.alarms.region")
                enabled: page.motionEnabled && page.regionEnabled
                onClicked: page.openGrid()
            }
            Button {
                objectName: "motionScheduleButton"
                text: qsTrId("devices.settings.alarms.schedule")
                visible: page.scheduleOffered
                onClicked: { alarmMotionSettingsModel.getAlarmMotionSchedule(page.channel); page.panel = "schedule" }
            }
            Button {
                objectName: "motionPtzButton"
                text: qsTrId("devices.settings.alarms.ptz")
                visible: page.ptzOffered
                onClicked: { alarmMotionSettingsModel.getAlarmMotionPTZ(page.channel); page.panel = "ptz" }
            }
            SaveButton {
                objectName: "motionSave"
                controller: page.controller
                onClicked: page.save()
            }
        }
        Label { text: qsTrId("devices.settings.alarms.record_channels"); visible: page.panel === "" }
        Flow {
            Layout.fillWidth: true
            visible: page.panel === ""
            spacing: 4
            Repeater {
                model: alarmMotionRecordModel
                CheckBox {
                    objectName: "motionRecord:" + index
                    text: model.channelNumber
                    checked: model.recordEnabled
                    onToggled: model.recordEnabled = checked
                }
            }
        }

        // The detection grid: a click toggles a cell.
        ColumnLayout {
            visible: page.panel === "grid"
            spacing: 6
            Grid {
                objectName: "motionGrid"
                columns: Math.max(1, page.gridColumns)
                spacing: 1
                Repeater {
                    model: page.panel === "grid" ? page.gridRows * page.gridColumns : 0
                    Rectangle {
                        property int r: Math.floor(index / page.gridColumns)
                        property int c: index % page.gridColumns
                        property bool on: false
                        objectName: "motionCell:" + r + ":" + c
                        // The cells shrink to fit a narrow column.
                        width: Math.max(6, Math.min(18, (flick.width - 32) / page.gridColumns - 1)); height: 14
                        color: on ? "#c0392b" : "#2c3e50"
                        function refresh() {
                            on = alarmMotionRegionModel.data(alarmMotionRegionModel.index(r, c), AlarmMotion.AlarmMotionRegionRoles.RegionRole) === true
                        }
                        Component.onCompleted: refresh()
                        Connections {
                            target: alarmMotionRegionModel
                            function onDataChanged() { refresh() }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: alarmMotionRegionModel.setData(alarmMotionRegionModel.index(r, c), !on,
                                                                      AlarmMotion.AlarmMotionRegionRoles.RegionRole)
                        }
                    }
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Button { objectName: "motionGridAll"; text: qsTrId("common.buttons.select_all"); onClicked: alarmMotionRegionModel.selectAll() }
                Button { objectName: "motionGridNone"; text: qsTrId("common.buttons.select_none"); onClicked: alarmMotionRegionModel.selectNone() }
                Button {
                    objectName: "motionGridOk"
                    text: qsTrId("common.buttons.ok")
                    onClicked: { alarmMotionSettingsModel.setAlarmMotionRegion(page.channel); page.panel = "" }
                }
                Button { objectName: "motionGridCancel"; text: qsTrId("common.buttons.cancel"); onClicked: page.panel = "" }
            }
        }

        // One period per weekday, Monday first.
        ColumnLayout {
            visible: page.panel === "schedule"
            spacing: 4
            Repeater {
                model: page.panel === "schedule" ? alarmMotionScheduleModel : null
                Flow {
                    id: dayRow
                    Layout.fillWidth: true
                    property int row: index
                    spacing: 6
                    Label { text: qsTrId("common.days." + ["monday", "tuesday", "wednesday", "thursday", "friday",
                                                         "saturday", "sunday"][Math.min(dayRow.row, 6)]); width: 100; height: 40; verticalAlignment: Text.AlignVCenter }
                    SpinBox { objectName: "motionBeginHour:" + dayRow.row; from: 0; to: 24; value: model.beginHour; onValueModified: model.beginHour = value }
                    SpinBox { objectName: "motionBeginMinute:" + dayRow.row; from: 0; to: 59; value: model.beginMinute; onValueModified: model.beginMinute = value }
                    SpinBox { objectName: "motionEndHour:" + dayRow.row; from: 0; to: 24; value: model.endHour; onValueModified: model.endHour = value }
                    SpinBox { objectName: "motionEndMinute:" + dayRow.row; from: 0; to: 59; value: model.endMinute; onValueModified: model.endMinute = value }
                }
            }
            Button {
                objectName: "motionScheduleOk"
                text: qsTrId("common.buttons.ok")
                onClicked: { alarmMotionSettingsModel.setAlarmMotionSchedule(page.channel); page.panel = "" }
            }
        }

        // What a PTZ camera does on motion, one row per channel.
        ColumnLayout {
            visible: page.panel === "ptz"
            spacing: 4
            Repeater {
                model: page.panel === "ptz" ? alarmMotionActivePTZModel : null
                Flow {
                    id: ptzRow
                    Layout.fillWidth: true
                    // The combo box's own "model" shadows the row's.
                    property var link: model
                    property int row: index
                    spacing: 6
                    Label { text: qsTrId("devices.settings.channel") + " " + (ptzRow.row + 1); width: 100; height: 40; verticalAlignment: Text.AlignVCenter }
                    ComboBox {
                        objectName: "motionPtzType:" + ptzRow.row
                        model: [qsTrId("devices.settings.alarms.ptz.none"), qsTrId("devices.settings.alarms.ptz.preset"),
                                qsTrId("devices.settings.alarms.ptz.tour"), qsTrId("devices.settings.alarms.ptz.pattern")]
                        currentIndex: ptzRow.link.ptzType
                        onActivated: ptzRow.link.ptzType = index
                    }
                    SpinBox { objectName: "motionPtzValue:" + ptzRow.row; from: 0; to: 255; value: ptzRow.link.ptzValue; onValueModified: ptzRow.link.ptzValue = value }
                }
            }
            Button {
                objectName: "motionPtzOk"
                text: qsTrId("common.buttons.ok")
                onClicked: { alarmMotionSettingsModel.setAlarmMotionPTZ(page.channel); page.panel = "" }
            }
        }
    }
}
}
