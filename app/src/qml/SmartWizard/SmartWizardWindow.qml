import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import SmartWizardDeviceEnum 1.0

// The set-up wizard's device list: the LAN search with the typed credentials, one row
// per found device with the outcome of its logins, the choice of devices and their
// addition to the device tree with one QR code each ("smartWizardController",
// "proxySmartWizardDeviceModel", "swShowDevicesQrcodeModel").
Window {
    id: wizard
    objectName: "smartWizardWindow"
    width: 760
    height: 520
    title: qsTrId("wizards.smartwizard.title")
    color: "#2b3338"
    property int qrCount: 0

    // Over the middle of the main window it opens from, and whole on that screen (the
    // window system would put it wherever it likes).
    function placeOverMain() {
        var main = transientParent
        if (!main)
            return
        var left = Screen.virtualX, top = Screen.virtualY
        var w = Screen.desktopAvailableWidth, h = Screen.desktopAvailableHeight
        x = Math.max(left, Math.min(main.x + Math.round((main.width - width) / 2), left + w - width))
        y = Math.max(top, Math.min(main.y + Math.round((main.height - height) / 2), top + h - height))
    }

    function open() {
        qrCount = 0
        if (!visible)
            placeOverMain()
        stagePanel.reset()
        finalPage.visible = false
        startPage.visible = true
        mainController.initSmartWizard()
        smartWizardController.setIsShowDVR(true)
        smartWizardController.clean()
        smartWizardController.showOnlyChecked(false)
        show()
        raise()
        smartWizardController.search(wizardLogin.text, wizardPassword.text)
    }

    function statusText(status) {
        switch (status) {
        case SmartWizardDeviceEnum.NO_ERRORS: return qsTrId("devices.firmware.stages.ready")
        case SmartWizardDeviceEnum.WAITING: return qsTrId("devices.firmware.stages.waiting")
        case SmartWizardDeviceEnum.CONNECTION_TIMEOUT: return qsTrId("connection.errors.connection_error")
        case SmartWizardDeviceEnum.WRONG_LOGIN_OR_PASSWORD: return qsTrId("connection.errors.bad_credentials")
        case SmartWizardDeviceEnum.REBOOTING: return qsTrId("wizards.smartwizard.status.rebooting")
        case SmartWizardDeviceEnum.STORAGE_NOT_FOUND: return qsTrId("wizards.smartwizard.status.storage_not_found")
        case SmartWizardDeviceEnum.WRITE_CONFIG_ERROR: return qsTrId("devices.settings.config.write_config_error")
        case SmartWizardDeviceEnum.NOT_SUPPORTED: return qsTrId("wizards.smartwizard.status.not_supported")
        case SmartWizardDeviceEnum.FIRMWARE_NOT_FOUND: return qsTrId("wizards.smartwizard.status.firmware_not_found")
        case SmartWizardDeviceEnum.FIRMWARE_SERVICE_IS_NOT_REACHABLE:
            return qsTrId("wizards.smartwizard.status.firmware_service")
        case SmartWizardDeviceEnum.FIRMWARE_FAILED: return qsTrId("wizards.smartwizard.status.firmware_failed")
        case SmartWizardDeviceEnum.FIRMWARE_DOWNLOADING:
        case SmartWizardDeviceEnum.FIRMWARE_UPLOADING:
        case SmartWizardDeviceEnum.FIRMWARE_UPGRADING: return qsTrId("wizards.smartwizard.status.firmware_running")
        default: return "" + status
        }
    }

    function kindText(kind) {
        if (kind === 1 || kind === 5)
            return qsTrId("devices.kind.recorder")
        if (kind >= 2 && kind <= 4)
            return qsTrId("devices.kind.camera")
        return qsTrId("devices.kind.unknown")
    }

    readonly property bool idle: !smartWizardController.searching && !smartWizardController.pending

    onClosing: {
        close.accepted = false
        deviceDialog.close()
        // The QR codes carry credentials: none stays shown once the wizard is closed.
        finalPage.visible = false
        previewWindow.close()
        smartWizardController.closeSmartWizard()
        hide()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: wizardLogin
                objectName: "wizardLogin"
                placeholderText: qsTrId("devices.add_device.user")
                Layout.preferredWidth: 180
            }
            TextField {
                id: wizardPassword
                objectName: "wizardPassword"
                placeholderText: qsTrId("devices.add_device.password")
                echoMode: TextInput.Password
                Layout.preferredWidth: 180
            }
            Button {
                objectName: "wizardSearchButton"
                text: qsTrId("app.devicetree.search")
                enabled: !smartWizardController.searching
                onClicked: {
                    smartWizardController.showOnlyChecked(false)
                    smartWizardController.search(wizardLogin.text, wizardPassword.text)
                }
            }
            Label {
                objectName: "wizardState"
                Layout.fillWidth: true
                color: "white"
                text: smartWizardController.searching ? qsTrId("devices.search.searching")
                      : smartWizardController.pending ? qsTrId("devices.firmware.stages.waiting")
                      : qsTrId("app.devicetree.found").arg(wizardList.count)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "wizardSelectAll"
                text: qsTrId("app.devicetree.check_all")
                enabled: wizard.idle
                onClicked: smartWizardController.selectAll(true)
            }
            Button {
                objectName: "wizardSortIp"
                text: "IP"
                onClicked: smartWizardController.sort(SmartWizardDeviceEnum.IpRole, Qt.AscendingOrder)
            }
            Button {
                objectName: "wizardSortStatus"
                text: qsTrId("wizards.smartwizard.status")
                onClicked: smartWizardController.sort(SmartWizardDeviceEnum.StatusRole, Qt.AscendingOrder)
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "wizardAddButton"
                text: qsTrId("devices.search.add_to_tree")
                enabled: wizard.idle && smartWizardController.hasChecked
                onClicked: {
                    smartWizardController.addDeviceToTree()
                    wizard.qrCount = swShowDevicesQrcodeModel.rowCount()
                }
            }
        }

        ListView {
            id: wizardList
            objectName: "wizardList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: proxySmartWizardDeviceModel
            delegate: Rectangle {
                objectName: "wizardRow:" + model.ip
                width: wizardList.width
                height: 34
                color: index % 2 ? "#242d33" : "#1c2327"
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 6
                    spacing: 10
                    CheckBox {
                        objectName: "wizardCheck:" + model.ip
                        checked: model.checked
                        enabled: wizard.idle
                        onClicked: smartWizardController.select(index, checked)
                    }
                    Label { objectName: "wizardIp:" + model.ip; text: model.ip; color: "white"; Layout.preferredWidth: 120 }
                    Label { objectName: "wizardMac:" + model.ip; text: model.mac; color: "white"; Layout.preferredWidth: 175 }
                    Label { text: wizard.kindText(model.deviceType); color: "white"; Layout.preferredWidth: 90 }
                    Label {
                        objectName: "wizardStatus:" + model.ip
                        text: wizard.statusText(model.status)
                        color: model.status === SmartWizardDeviceEnum.NO_ERRORS ? "#8fd18f"
                               : model.status === SmartWizardDeviceEnum.WAITING ? "white" : "#f08c8c"
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "wizardSettings:" + model.ip
                        text: qsTrId("wizards.smartwizard.device_settings")
                        enabled: wizard.idle
                        onClicked: deviceDialog.openFor(index)
                    }
                    Button {
                        objectName: "wizardPreview:" + model.ip
                        visible: model.status === SmartWizardDeviceEnum.NO_ERRORS
                        text: qsTrId("wizards.smartwizard.preview")
                        onClicked: previewWindow.open(index, model.deviceType)
                    }
                }
            }
        }

        WizardStagePanel {
            id: stagePanel
            objectName: "wizardStagePanel"
            Layout.fillWidth: true
            dialogs: stageDialogs
            onFinished: {
                wizard.qrCount = swShowDevicesQrcodeModel.rowCount()
                finalPage.visible = true
            }
        }

        // One QR code per added device; the codes carry the credentials, so the page
        // shows only how many there are.
        Label {
            objectName: "wizardQrCount"
            visible: wizard.qrCount > 0
            color: "white"
            text: qsTrId("wizards.smartwizard.qr_codes") + " " + wizard.qrCount
        }
    }

    // The preview window of a row and the stage dialogs, opened when the controller's
    // reads have succeeded; the mode dialog's module exists only once registerTypes ran.
    WizardPreviewWindow { id: previewWindow }

    Connections {
        target: smartWizardController
        function onShowDialogOperationMode() {
            smartWizardOperatingModeModel.registerTypes()
            Qt.createComponent("OperatingModeDialog.qml").createObject(wizard).show()
        }
        function onShowDialogDigitalChannels() {
            Qt.createComponent("DigitalChannelsDialog.qml").createObject(wizard).show()
        }
    }
    WizardStageDialogs { id: stageDialogs }
    WizardDeviceDialog { id: deviceDialog }
    WizardStartPage { id: startPage; visible: false; onChosen: stagePanel.recorderMode = recorder }
    WizardFinalPage { id: finalPage; visible: false; stagePanel: stagePanel; qrCount: wizard.qrCount }
}
