import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The dialogs the wizard's stages open over the device page: static addresses (filled
// from getSystemConfig), the new password, the time (filled from getLocalSystemTime,
// zones by the 34 codes of the VSDK layer) and the recording mode. Each confirms with one
// call of "smartWizardController"; none can be dismissed, since the stage's rows wait for
// it. The recorder's operating mode and IP channels have windows of their own.
Item {
    id: dialogs
    anchors.fill: parent
    // The one dialog shown, by id name; empty: none.
    property string shown: ""
    visible: shown !== ""

    // UTC offsets of the time-zone codes 0..33 of the VSDK layer.
    readonly property var zoneOffsets: ["-12:00", "-11:00", "-10:00", "-09:00", "-08:00", "-07:00", "-06:00",
        "-05:00", "-04:30", "-04:00", "-03:30", "-03:00", "-02:00", "-01:00", "+00:00", "+01:00", "+02:00",
        "+03:00", "+03:30", "+04:00", "+04:30", "+05:00", "+05:30", "+05:45", "+06:00", "+06:30", "+07:00",
        "+08:00", "+09:00", "+09:30", "+10:00", "+11:00", "+12:00", "+13:00"]

    function openStaticIp() {
        var c = smartWizardController.getSystemConfig()
        ipGateway.text = c.length > 0 ? c[0] : ""
        ipMask.text = c.length > 1 ? c[1] : ""
        ipDns1.text = c.length > 2 ? c[2] : ""
        ipDns2.text = c.length > 3 ? c[3] : ""
        ipFirst.text = c.length > 4 ? c[4] : ""
        ipLast.text = c.length > 5 ? c[5] : ""
        shown = "staticIp"
    }
    function openPassword() {
        newPassword.text = ""
        repeatPassword.text = ""
        shown = "password"
    }
    function openTime() {
        var now = smartWizardController.getLocalSystemTime()
        timeZone.currentIndex = now[0]
        timeDate.text = now[1]
        timeClock.text = now[2]
        shown = "time"
    }
    function openWriteMode() { shown = "writeMode" }

    Rectangle { anchors.fill: parent; color: "#a0000000"; MouseArea { anchors.fill: parent } }

    component Frame: Rectangle {
        anchors.centerIn: parent
        width: 420
        height: content.implicitHeight + 24
        color: "#2b3338"
        border.color: "#55626b"
        default property alias body: content.data
        ColumnLayout { id: content; anchors.fill: parent; anchors.margins: 12; spacing: 6 }
    }
    component Field: RowLayout {
        property alias label: name.text
        property alias text: input.text
        property alias field: input
        Layout.fillWidth: true
        Label { id: name; color: "white"; Layout.preferredWidth: 150 }
        TextField { id: input; Layout.fillWidth: true }
    }

    Frame {
        id: staticIp
        visible: dialogs.shown === "staticIp"
        objectName: "wizardStaticIpDialog"
        Label { color: "white"; text: qsTrId("wizards.smartwizard.stages.static_ip") }
        Field { id: ipFirst; label: qsTrId("wizards.smartwizard.range_start"); field.objectName: "wizardIpFirst" }
        Field { id: ipLast; label: qsTrId("wizards.smartwizard.range_end"); field.objectName: "wizardIpLast" }
        Field { id: ipGateway; label: qsTrId("devices.settings.network.gateway"); field.objectName: "wizardIpGateway" }
        Field { id: ipMask; label: qsTrId("devices.settings.network.netmask"); field.objectName: "wizardIpMask" }
        Field { id: ipDns1; label: qsTrId("devices.settings.network.dns1"); field.objectName: "wizardIpDns1" }
        Field { id: ipDns2; label: qsTrId("devices.settings.network.dns2"); field.objectName: "wizardIpDns2" }
        Button {
            objectName: "wizardStaticIpApply"
            text: qsTrId("common.buttons.apply")
            Layout.alignment: Qt.AlignRight
            onClicked: {
                dialogs.shown = ""
                smartWizardController.setStaticIP([ipFirst.text, ipLast.text, ipGateway.text, ipMask.text,
                                                   ipDns1.text, ipDns2.text])
            }
        }
    }

    Frame {
        id: password
        visible: dialogs.shown === "password"
        objectName: "wizardPasswordDialog"
        Label { color: "white"; text: qsTrId("wizards.smartwizard.stages.new_password") }
        Field { id: newPassword; label: qsTrId("devices.add_device.password"); field.objectName: "wizardNewPassword"
                field.echoMode: TextInput.Password }
        Field { id: repeatPassword; label: qsTrId("wizards.smartwizard.repeat_password")
                field.objectName: "wizardRepeatPassword"; field.echoMode: TextInput.Password }
        Label {
            objectName: "wizardPasswordMismatch"
            visible: newPassword.text !== repeatPassword.text
            color: "#f08c8c"
            text: qsTrId("wizards.smartwizard.passwords_differ")
        }
        Button {
            objectName: "wizardPasswordApply"
            text: qsTrId("common.buttons.apply")
            Layout.alignment: Qt.AlignRight
            enabled: newPassword.text.length > 0 && newPassword.text === repeatPassword.text
            onClicked: {
                dialogs.shown = ""
                smartWizardController.changePassword(newPassword.text)
            }
        }
    }

    Frame {
        id: time
        visible: dialogs.shown === "time"
        objectName: "wizardTimeDialog"
        Label { color: "white"; text: qsTrId("devices.settings.timezone.time_settings") }
        RowLayout {
            CheckBox { id: ntpOn; objectName: "wizardTimeNtp"; text: "NTP" }
            ComboBox { id: ntpServer; objectName: "wizardTimeNtpServer"; Layout.fillWidth: true
                       model: ["pool.ntp.org", "time.windows.com", "time.nist.gov"] }
        }
        RowLayout {
            Label { color: "white"; text: qsTrId("wizards.smartwizard.date"); Layout.preferredWidth: 150 }
            TextField { id: timeDate; objectName: "wizardTimeDate"; Layout.fillWidth: true
                        validator: RegExpValidator { regExp: /\d\d\.\d\d\.\d{4}/ } }
        }
        RowLayout {
            Label { color: "white"; text: qsTrId("wizards.smartwizard.time"); Layout.preferredWidth: 150 }
            TextField { id: timeClock; objectName: "wizardTimeClock"; Layout.fillWidth: true
                        validator: RegExpValidator { regExp: /\d\d:\d\d/ } }
        }
        CheckBox { id: dstOn; objectName: "wizardTimeDst"; text: qsTrId("wizards.smartwizard.daylight_saving") }
        ComboBox {
            id: timeZone
            objectName: "wizardTimeZone"
            Layout.fillWidth: true
            model: dialogs.zoneOffsets.map(function (o) { return "UTC" + o })
        }
        Button {
            objectName: "wizardTimeApply"
            text: qsTrId("common.buttons.apply")
            Layout.alignment: Qt.AlignRight
            enabled: timeDate.acceptableInput && timeClock.acceptableInput
            onClicked: {
                dialogs.shown = ""
                smartWizardController.setTimeSettings([ntpOn.checked, ntpServer.currentIndex, timeDate.text,
                                                       timeClock.text, dstOn.checked, timeZone.currentIndex])
            }
        }
    }

    Frame {
        id: writeMode
        visible: dialogs.shown === "writeMode"
        objectName: "wizardWriteModeDialog"
        RadioButton { id: allDay; objectName: "wizardWriteAllDay"; checked: true
                      text: qsTrId("wizards.smartwizard.stages.recording_settings.all_day_recording") }
        RadioButton { objectName: "wizardWriteMotion"
                      text: qsTrId("wizards.smartwizard.stages.recording_settings.only_motion") }
        Button {
            objectName: "wizardWriteModeApply"
            text: qsTrId("common.buttons.apply")
            Layout.alignment: Qt.AlignRight
            onClicked: {
                dialogs.shown = ""
                smartWizardController.setWriteMode(allDay.checked)
            }
        }
    }
}
