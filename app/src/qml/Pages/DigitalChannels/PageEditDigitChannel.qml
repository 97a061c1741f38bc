import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// One IP channel of the recorder: the current entry of "modelChannelList" edited, or a
// free one filled; the recorder's own camera search ("digitSearchDeviceList") fills the
// fields from a found camera, and its address dialog proposes a free address (Auto IP).
Item {
    id: page
    objectName: "pageEditDigitChannel"
    property var controller: null
    property bool isNew: false
    property string error: ""
    function init(c) { controller = c }
    // The list's page switch says whether the entry is new.
    function openedWith(fresh) {
        isNew = fresh
        error = ""
        channel.value = modelChannelList.currentConfiguration + 1
        if (fresh) {
            configName.text = ""
            protocol.currentIndex = 0
            stream.currentIndex = 0
            address.text = ""
            port.text = "34567"
            userName.text = digitSearchDeviceList.factoryUserName()
            password.text = ""
        } else {
            configName.text = modelChannelList.digitConfigName()
            protocol.currentIndex = modelChannelList.digitConfigProtocol() !== 0 ? 1 : 0
            stream.currentIndex = modelChannelList.digitStreamType() === 1 ? 1 : 0
            address.text = modelChannelList.digitIpAdress()
            port.text = modelChannelList.digitPort()
            userName.text = modelChannelList.digitUserName()
            password.text = modelChannelList.digitPassword()
        }
    }
    function apply() {
        if (isNew) {
            if (!modelChannelList.addNewDevice(userName.text, password.text, address.text, protocol.currentIndex,
                                               parseInt(port.text) || 0, configName.text, stream.currentIndex)) {
                error = qsTrId("devices.settings.video_settings.digital_channels.wrong_address")
                return
            }
        } else {
            modelChannelList.currentConfiguration = channel.value - 1
            if (!modelChannelList.setDigitIpAdress(address.text)) {
                error = qsTrId("devices.settings.video_settings.digital_channels.wrong_address")
                return
            }
            modelChannelList.setDigitChannelEnable()
            modelChannelList.setDigitConfigName(configName.text)
            modelChannelList.setDigitConfigProtocol(protocol.currentIndex)
            modelChannelList.setDigitStreamType(stream.currentIndex)
            modelChannelList.setDigitPort(parseInt(port.text) || 0)
            modelChannelList.setDigitUserName(userName.text)
            modelChannelList.setDigitPassword(password.text)
        }
        error = ""
        modelChannelList.setDigitalChannelSettings()
    }
    function search() {
        if (found.count > 0) {
            digitSearchDeviceList.delete_pDigitDepiceList()
            digitSearchDeviceList.refreshModel()
        }
        digitSearchDeviceList.searchDeviceDeviceList()
    }
    function pick(r) {
        configName.text = digitSearchDeviceList.getDeviceName(r)
        address.text = digitSearchDeviceList.getIpAdress(r)
        mac = digitSearchDeviceList.getMacAdress(r)
        mask = digitSearchDeviceList.getSubmask(r)
        gateway = digitSearchDeviceList.getGateway(r)
        port.text = digitSearchDeviceList.getPort(r)
        kind = digitSearchDeviceList.getDeviceType(r)
        protocol.currentIndex = digitSearchDeviceList.getDeviceProtocol(r) !== 0 ? 1 : 0
        userName.text = digitSearchDeviceList.factoryUserName()
        password.text = digitSearchDeviceList.factoryPassword()
    }
    function openAddressDialog() {
        digitSearchDeviceList.newTempSettings()
        digitSearchDeviceList.tempIpAdress = address.text
        digitSearchDeviceList.tempSubmask = mask
        digitSearchDeviceList.tempGatwey = gateway
        digitSearchDeviceList.tempUserName = userName.text
        digitSearchDeviceList.tempPassword = password.text
        digitSearchDeviceList.tempMacAdress = mac
        digitSearchDeviceList.tempPort = parseInt(port.text) || 0
        addressDialog.open()
    }
    // What the found camera gave beside the fields shown.
    property string mac: ""
    property string mask: ""
    property string gateway: ""
    property int kind: 0

    Component.onDestruction: digitSearchDeviceList.delete_pDigitDepiceList()
    Connections {
        target: digitSearchDeviceList
        function onUpdateSettingsTemp() {
            address.text = digitSearchDeviceList.tempIpAdress
            page.mask = digitSearchDeviceList.tempSubmask
            page.gateway = digitSearchDeviceList.tempGatwey
            userName.text = digitSearchDeviceList.tempUserName
            password.text = digitSearchDeviceList.tempPassword
            page.mac = digitSearchDeviceList.tempMacAdress
            port.text = digitSearchDeviceList.tempPort
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        anchors.margins: 16
        clip: true
        contentWidth: availableWidth
        ColumnLayout {
            width: scroll.availableWidth
            spacing: 8
            GridLayout {
                columns: 2
                Layout.fillWidth: true
                Label { text: qsTrId("devices.settings.channel") }
                SpinBox {
                    id: channel
                    objectName: "ipChannelNumber"
                    from: 1
                    to: Math.max(1, modelChannelList.rowCount())
                    enabled: !page.isNew
                }
                Label { text: qsTrId("devices.settings.video_settings.digital_channels.name") }
                TextField { id: configName; objectName: "ipChannelName"; Layout.fillWidth: true }
                Label { text: qsTrId("devices.settings.video_settings.digital_channels.protocol") }
                ComboBox { id: protocol; objectName: "ipChannelProtocol"; model: [qsTrId("Native"), qsTrId("Onvif")] }
                Label { text: qsTrId("devices.settings.video_settings.digital_channels.stream") }
                ComboBox {
                    id: stream
                    objectName: "ipChannelStream"
                    Layout.fillWidth: true
                    model: [qsTrId("devices.settings.video_settings.digital_channels.main_stream"),
                            qsTrId("devices.settings.video_settings.digital_channels.sub_stream")]
                }
                Label { text: qsTrId("devices.settings.video_settings.digital_channels.ip_address") }
                RowLayout {
                    Layout.fillWidth: true
                    TextField { id: address; objectName: "ipChannelAddress"; Layout.fillWidth: true }
                    Button { objectName: "ipChannelNetwork"; text: "\u2026"; onClicked: page.openAddressDialog() }
                }
                Label { text: qsTrId("devices.settings.video_settings.digital_channels.port") }
                TextField {
                    id: port
                    objectName: "ipChannelPort"
                    Layout.fillWidth: true
                    validator: IntValidator { bottom: 0; top: 65535 }
                }
                Label { text: qsTrId("user.credentials.login") }
                TextField { id: userName; objectName: "ipChannelUser"; Layout.fillWidth: true }
                Label { text: qsTrId("user.credentials.password") }
                TextField {
                    id: password
                    objectName: "ipChannelPassword"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                }
            }
            Label {
                Layout.fillWidth: true
                objectName: "ipChannelError"
                visible: text !== ""
                text: page.error
                wrapMode: Text.Wrap
                color: "#ff8a80"
            }
            RowLayout {
                Button { objectName: "ipChannelApply"; text: qsTrId("common.buttons.apply"); onClicked: page.apply() }
                Button {
                    objectName: "ipChannelDelete"
                    text: qsTrId("common.buttons.delete")
                    enabled: !page.isNew
                    onClicked: {
                        modelChannelList.deleteDevice()
                        modelChannelList.setDigitalChannelSettings()
                    }
                }
                Button {
                    objectName: "ipChannelCancel"
                    text: qsTrId("common.buttons.cancel")
                    onClicked: modelChannelList.showNewPage(16, false)
                }
            }
            Button { objectName: "ipCameraSearch"; text: qsTrId("common.buttons.search"); onClicked: page.search() }
            ListView {
                id: found
                objectName: "ipCameraFound"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(40, count * 44)
                clip: true
                interactive: false
                model: digitSearchDeviceList
                delegate: ItemDelegate {
                    width: found.width
                    height: 44
                    objectName: "ipCameraFound:" + ipAdress
                    onClicked: page.pick(index)
                    ColumnLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        spacing: 0
                        Label { text: index1 + ". " + ipAdress + ":" + devicePort + "  " + protocol }
                        Label { text: macAdress; opacity: 0.8 }
                    }
                }
            }
        }
    }

    Dialog {
        id: addressDialog
        objectName: "ipAddressDialog"
        modal: true
        anchors.centerIn: parent
        title: qsTrId("devices.settings.video_settings.digital_channels.ip_address")
        function load() {
            dialogAddress.text = digitSearchDeviceList.tempIpAdress
            dialogMask.text = digitSearchDeviceList.tempSubmask
            dialogGateway.text = digitSearchDeviceList.tempGatwey
        }
        onOpened: load()
        Connections {
            target: digitSearchDeviceList
            function onUpdateDialogChangeIP() { addressDialog.load() }
        }
        GridLayout {
            columns: 2
            Label { text: qsTrId("devices.settings.video_settings.digital_channels.ip_address") }
            TextField { id: dialogAddress; objectName: "ipDialogAddress" }
            Label { text: qsTrId("devices.settings.networking.subnet_mask") }
            TextField { id: dialogMask; objectName: "ipDialogMask" }
            Label { text: qsTrId("devices.settings.networking.gateway") }
            TextField { id: dialogGateway; objectName: "ipDialogGateway" }
            Button {
                objectName: "ipDialogAutoIp"
                text: "Auto IP"
                onClicked: digitSearchDeviceList.findFreeIP()
            }
            Button {
                objectName: "ipDialogSave"
                text: qsTrId("common.buttons.save")
                onClicked: {
                    digitSearchDeviceList.tempIpAdress = dialogAddress.text
                    digitSearchDeviceList.tempSubmask = dialogMask.text
                    digitSearchDeviceList.tempGatwey = dialogGateway.text
                    digitSearchDeviceList.updateTempSettings()
                    addressDialog.close()
                }
            }
        }
    }
}
