import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import SmartWizardDeviceEnum 1.0

// The device page's stage sequence over the checked rows ("smartWizardController"):
// the stage list with each stage's state, the Next button, and what entering a stage
// calls. A stage ends when no checked row is in progress; when every row is ready the
// next one starts by itself, otherwise the page waits for Next. The dialogs a stage
// opens are in WizardStageDialogs.
ColumnLayout {
    id: panel
    property var dialogs
    // Entered by the page; 0 while devices are searched and chosen.
    property int index: 0
    // "", "running", "done" or "failed" per stage.
    property var states: []
    // A stage counts as ended only after one of its rows was seen in progress.
    property bool sawPending: false
    // The start page's choice: a recorder with its cameras, or cameras only.
    property bool recorderMode: true
    signal finished()

    readonly property var stageNames: ["SEARCH", "FIRMWARE UPGRADE", "RESET SETTINGS", "OPERATING MODE", "STATIC IP",
        "CHANGE PASSWORD", "SET TIME", "FORMAT STORAGE", "GET DIGITAL SETTINGS", "WRITE MODE", "MOTION SET",
        "ADD DEVICE"]

    function stageShown(k) {
        // The recorder's stages are listed only in the mode recorder with cameras.
        return (k !== 3 && k !== 8) || recorderMode
    }
    function setState(k, value) {
        var s = states.slice()
        s[k] = value
        states = s
    }
    function stateText(value) {
        switch (value) {
        case "running": return qsTrId("wizards.smartwizard.stage_running")
        case "done": return qsTrId("wizards.smartwizard.stage_done")
        case "failed": return qsTrId("wizards.smartwizard.stage_failed")
        default: return ""
        }
    }
    function reset() {
        index = 0
        states = []
        sawPending = false
        smartWizardController.stageIndex = 0
    }

    function enter(k) {
        sawPending = false
        setState(k, "running")
        var c = smartWizardController
        switch (k) {
        case 1: c.showOnlyChecked(true); c.upgradeFirmware(); break
        case 2: c.setItemStatus(SmartWizardDeviceEnum.RESETTING); c.resetDevice(); break
        case 3: c.setItemStatus(SmartWizardDeviceEnum.GET_OPERATION_MODE); c.getOperatingMode(); break
        case 4: c.setItemStatus(SmartWizardDeviceEnum.APPLYING_STATIC_IP); dialogs.openStaticIp(); break
        case 5: c.setItemStatus(SmartWizardDeviceEnum.CHANGING_PASSWORD); dialogs.openPassword(); break
        case 6: c.setItemStatus(SmartWizardDeviceEnum.SETING_TIME); dialogs.openTime(); break
        case 7: c.setItemStatus(SmartWizardDeviceEnum.FORMAT_STORAGE); c.formatStorage(); break
        case 8: c.setItemStatus(SmartWizardDeviceEnum.GET_DIGITAL_SETTINGS); c.getDigitalChannels(); break
        case 9: c.setItemStatus(SmartWizardDeviceEnum.SET_WRITE_MODE); dialogs.openWriteMode(); break
        case 10: c.setItemStatus(SmartWizardDeviceEnum.GET_MOTION_SETTINGS); c.setMotionSettings(); break
        case 11: c.addDeviceToTree(); setState(11, "done"); panel.finished(); break
        }
    }
    function advance() {
        if (index >= 11)
            return
        if (index === 0)
            smartWizardController.showOnlyChecked(true)
        enter(index + 1)
        index = index + 1
        smartWizardController.stageIndex = index
    }

    Connections {
        target: smartWizardController
        function onPendingChanged() {
            if (panel.index < 1 || panel.index > 10)
                return
            if (smartWizardController.pending) {
                panel.sawPending = true
                return
            }
            if (!panel.sawPending)
                return
            panel.sawPending = false
            panel.setState(panel.index, smartWizardController.isItemErrors() ? "failed" : "done")
            if (smartWizardController.isAllItemStatusOk())
                autoAdvance.start()
        }
        function onSetCurrentStateInprogress(stage) {
            var k = panel.stageNames.indexOf(stage)
            if (k >= 0)
                panel.setState(k, "running")
        }
    }
    // Out of the signal's own delivery: the next stage's calls change the rows again.
    Timer { id: autoAdvance; interval: 0; onTriggered: panel.advance() }

    Flow {
        Layout.fillWidth: true
        spacing: 6
        Repeater {
            model: panel.stageNames.length
            delegate: Rectangle {
                visible: panel.stageShown(index)
                objectName: "wizardStage:" + index
                property string state: panel.states[index] || ""
                width: stageLabel.implicitWidth + 12
                height: 24
                radius: 3
                color: index === panel.index ? "#3d6f94" : "#20282d"
                border.color: state === "failed" ? "#f08c8c" : state === "done" ? "#8fd18f" : "#55626b"
                Label {
                    id: stageLabel
                    objectName: "wizardStageText:" + index
                    anchors.centerIn: parent
                    color: "white"
                    text: panel.stageNames[index] + (parent.state ? " - " + panel.stateText(parent.state) : "")
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Label {
            objectName: "wizardStageName"
            color: "white"
            text: panel.stageNames[panel.index]
            Layout.fillWidth: true
        }
        Button {
            objectName: "wizardNextButton"
            text: qsTrId("common.buttons.wizard_next")
            visible: panel.index < 11
            enabled: !smartWizardController.pending && !smartWizardController.searching
                     && smartWizardController.hasChecked
                     && (!panel.recorderMode || smartWizardController.dvrChecked)
            onClicked: panel.advance()
        }
    }
}
