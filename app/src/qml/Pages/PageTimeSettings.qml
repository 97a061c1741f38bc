import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The device clock ("timeSettings"): date, time, time zone, NTP and daylight saving.
Item {
    id: page
    objectName: "pageTimeSettings"
    property var controller: null
    function init(c) {
        controller = c
        timeSettings.getTimeSettings()
    }
    // One entry per time-zone code of the devices, in code order (GMT+03:30 is code 18).
    readonly property var zones: ["GMT-12:00", "GMT-11:00", "GMT-10:00", "GMT-09:00", "GMT-08:00", "GMT-07:00",
        "GMT-06:00", "GMT-05:00", "GMT-04:30", "GMT-04:00", "GMT-03:30", "GMT-03:00", "GMT-02:00", "GMT-01:00",
        "GMT", "GMT+01:00", "GMT+02:00", "GMT+03:00", "GMT+03:30", "GMT+04:00", "GMT+04:30", "GMT+05:00",
        "GMT+05:30", "GMT+05:45", "GMT+06:00", "GMT+06:30", "GMT+07:00", "GMT+08:00", "GMT+09:00", "GMT+09:30",
        "GMT+10:00", "GMT+11:00", "GMT+12:00", "GMT+13:00"]
    readonly property var ntpServers: ["pool.ntp.org", "time.windows.com", "time.nist.gov"]

    // A signal whose name begins with a capital has no handler name: connected by hand.
    function refreshNtp() { ntp.checked = timeSettings.isNTPenable }
    Component.onCompleted: timeSettings.NTPenableChanged.connect(refreshNtp)
    Component.onDestruction: timeSettings.NTPenableChanged.disconnect(refreshNtp)
    Connections {
        target: timeSettings
        function onSystemDateChanged() { date.text = timeSettings.systemDate }
        function onSystemTimeChanged() { time.text = timeSettings.systemTime }
        function onNtpServerNameChanged() { server.currentIndex = timeSettings.ntpServerName }
        function onIsDSTenableChanged() { dst.checked = timeSettings.isDSTenable }
        function onTimeZoneChanged() { zone.currentIndex = timeSettings.timeZone }
    }

    GridLayout {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 16
        columns: 2
        columnSpacing: 12
        rowSpacing: 8
        Label { text: qsTrId("devices.settings.timezone.time_zone") }
        ComboBox { id: zone; objectName: "timeZone"; model: page.zones; Layout.preferredWidth: 200 }
        Label { text: qsTrId("devices.settings.timezone.ntp") }
        Switch { id: ntp; objectName: "timeNtp" }
        Label { text: qsTrId("devices.settings.timezone.ntp_server") }
        ComboBox { id: server; objectName: "timeNtpServer"; model: page.ntpServers; enabled: ntp.checked; Layout.preferredWidth: 200 }
        Label { text: qsTrId("devices.settings.timezone.date") }
        TextField {
            id: date
            objectName: "timeDate"
            enabled: !ntp.checked
            validator: RegularExpressionValidator { regularExpression: /^(0[1-9]|[12][0-9]|3[01])\.(0[1-9]|1[0-2])\.\d{4}$/ }
        }
        Label { text: qsTrId("devices.settings.timezone.time") }
        TextField {
            id: time
            objectName: "timeTime"
            enabled: !ntp.checked
            validator: RegularExpressionValidator { regularExpression: /^([01][0-9]|2[0-3]):[0-5][0-9]$/ }
        }
        Label { text: qsTrId("devices.settings.timezone.dst") }
        Switch { id: dst; objectName: "timeDst" }
        Button {
            objectName: "timeDetect"
            text: qsTrId("devices.settings.timezone.detect")
            onClicked: {
                timeSettings.isNTPenable = ntp.checked
                timeSettings.getLocalSystemTime()
            }
        }
        Button {
            objectName: "timeSave"
            text: qsTrId("common.buttons.save")
            enabled: date.acceptableInput && time.acceptableInput
            onClicked: {
                timeSettings.isNTPenable = ntp.checked
                timeSettings.ntpServerName = server.currentIndex
                timeSettings.systemDate = date.text
                timeSettings.systemTime = time.text
                timeSettings.isDSTenable = dst.checked
                timeSettings.timeZone = zone.currentIndex
                timeSettings.setTimeSettings()
            }
        }
    }
}
