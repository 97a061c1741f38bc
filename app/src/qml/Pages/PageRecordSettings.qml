import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import RecordModel 1.0 as RecordModel

// Record mode and weekly schedule per channel, the last row for all cameras at once. The
// device answers later: the page waits meanwhile and fills in when the record comes.
Item {
    id: page
    objectName: "pageRecordSettings"
    property var controller: null
    property int channel: 0
    property int mode: 0
    property bool loaded: false

    function init(c) {
        controller = c
        loaded = false
        controller.getRecordSettings()
    }
    Connections {
        target: page.controller
        function onSettingsRead(success) {
            page.loaded = success
            if (success)
                page.selectChannel(0)
        }
    }
    function selectChannel(row) {
        channel = row
        mode = recordSettingsModel.data(recordSettingsModel.index(row, 0), RecordModel.RecordSettingsRoles.RecordModeRole)
        recordSettingsModel.setRecordSchedule(row)
        recordScheduleModel.setScheduleDay(0)
        recordScheduleModel.setScheduleDay(7)
        day.currentIndex = 7
    }
    function setMode(value) {
        recordSettingsModel.setData(recordSettingsModel.index(channel, 0), value, RecordModel.RecordSettingsRoles.RecordModeRole)
        recordSettingsModel.initAllRecordItem()
        mode = value
    }
    function edit(row, value, role) {
        recordScheduleModel.setData(recordScheduleModel.index(row, 0), value, role)
    }

    PageWait { controller: page.controller; x: 16; y: 16 }

    // A narrow settings column scrolls.
    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentHeight: content.implicitHeight + 32
    ColumnLayout {
        id: content
        x: 16
        y: 16
        width: flick.width - 32
        spacing: 12
        ListView {
            id: channels
            objectName: "recordChannels"
            orientation: ListView.Horizontal
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            clip: true
            model: page.loaded ? recordSettingsModel : null
            delegate: ItemDelegate {
                objectName: "recordChannel:" + index
                text: typeof model.channelNumber === "number"
                      ? qsTrId("devices.settings.channel") + " " + model.channelNumber : model.channelNumber
                highlighted: index === page.channel
                onClicked: page.selectChannel(index)
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: page.loaded
            spacing: 8
            Flow {
                Layout.fillWidth: true
                spacing: 8
            // Each field with its label: they wrap together.
            Column {
                Label { text: qsTrId("devices.settings.recording.mode") }
                ComboBox {
                    id: modeBox
                    objectName: "recordMode"
                    width: 220
                    model: [qsTrId("devices.settings.recording.disabled"), qsTrId("devices.settings.recording.manual"),
                            qsTrId("devices.settings.recording.schedule")]
                    currentIndex: page.mode
                    onActivated: page.setMode(index)
                }
            }
            Column {
                visible: page.mode === 2
                Label { text: qsTrId("devices.settings.recording.day") }
                ComboBox {
                    id: day
                    objectName: "recordDay"
                    width: 220
                    model: [qsTrId("common.days.monday"), qsTrId("common.days.tuesday"), qsTrId("common.days.wednesday"),
                            qsTrId("common.days.thursday"), qsTrId("common.days.friday"), qsTrId("common.days.saturday"),
                            qsTrId("common.days.sunday"), qsTrId("common.days.all")]
                    onActivated: recordScheduleModel.setScheduleDay(index)
                }
            }
            SaveButton {
                objectName: "recordSave"
                controller: page.controller
                onClicked: page.controller.setRecordSettings()
            }
            }
            Repeater {
                model: page.loaded && page.mode === 2 ? recordScheduleModel : null
                delegate: Flow {
                    Layout.fillWidth: true
                    id: periodRow
                    // The combo boxes' own "index" shadows the row's.
                    property int row: index
                    objectName: "recordPeriod:" + index
                    spacing: 6
                    bottomPadding: 6
                    Label { text: model.scheduleNumber; width: 70; height: 40; verticalAlignment: Text.AlignVCenter }
                    Row {
                        spacing: 6
                        Label { text: qsTrId("devices.settings.recording.from"); height: 40; verticalAlignment: Text.AlignVCenter }
                        SpinBox {
                            objectName: "recordBeginHour:" + index
                            width: 110
                            from: 0; to: 24; value: model.beginHour
                            onValueModified: {
                                page.edit(periodRow.row, value, RecordModel.RecordScheduleRoles.BeginHourRole)
                                if (value === 24)
                                    page.edit(periodRow.row, 0, RecordModel.RecordScheduleRoles.BeginMinuteRole)
                            }
                        }
                        ComboBox {
                            objectName: "recordBeginMinute:" + index
                            width: 76
                            model: ["00", "30"]
                            enabled: model.beginHour < 24
                            currentIndex: model.beginMinute === 30 ? 1 : 0
                            onActivated: page.edit(periodRow.row, index === 1 ? 30 : 0, RecordModel.RecordScheduleRoles.BeginMinuteRole)
                        }
                    }
                    Row {
                        spacing: 6
                        Label { text: qsTrId("devices.settings.recording.to"); height: 40; verticalAlignment: Text.AlignVCenter }
                        SpinBox {
                            objectName: "recordEndHour:" + index
                            width: 110
                            from: 0; to: 24; value: model.endHour
                            onValueModified: {
                                page.edit(periodRow.row, value, RecordModel.RecordScheduleRoles.EndHourRole)
                                if (value === 24)
                                    page.edit(periodRow.row, 0, RecordModel.RecordScheduleRoles.EndMinuteRole)
                            }
                        }
                        ComboBox {
                            objectName: "recordEndMinute:" + index
                            width: 76
                            model: ["00", "30"]
                            enabled: model.endHour < 24
                            currentIndex: model.endMinute === 30 ? 1 : 0
                            onActivated: page.edit(periodRow.row, index === 1 ? 30 : 0, RecordModel.RecordScheduleRoles.EndMinuteRole)
                        }
                    }
                    CheckBox {
                        objectName: "recordRegular:" + index
                        text: qsTrId("devices.settings.recording.regular")
                        checked: model.regularCheck
                        onToggled: page.edit(periodRow.row, checked, RecordModel.RecordScheduleRoles.RegularCheckRole)
                    }
                    CheckBox {
                        objectName: "recordMotion:" + index
                        text: qsTrId("devices.settings.recording.motion")
                        checked: model.motionCheck
                        onToggled: page.edit(periodRow.row, checked, RecordModel.RecordScheduleRoles.MotionCheckRole)
                    }
                    CheckBox {
                        objectName: "recordAlarm:" + index
                        text: qsTrId("devices.settings.recording.alarm")
                        checked: model.alarmCheck
                        onToggled: page.edit(periodRow.row, checked, RecordModel.RecordScheduleRoles.AlarmCheckRole)
                    }
                }
            }
        }
    }
}
}
