import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import VSDKDeviceSettings 1.0

// One entry per device the wizard added ("swShowDevicesQrcodeModel"), named by its MAC
// address; its QR code, which carries the device's credentials, is drawn only while the
// user asks for it and never written out as text.
ScrollView {
    id: codes
    // The device named by the MAC address at the end of its code.
    function deviceOf(code) {
        var parts = ("" + code).split(";")
        return parts.length > 0 ? parts[parts.length - 1] : ""
    }
    clip: true
    contentWidth: availableWidth
    ColumnLayout {
        width: codes.availableWidth
        spacing: 8
        Repeater {
            model: swShowDevicesQrcodeModel
            delegate: ColumnLayout {
                id: entry
                property bool shown: false
                spacing: 4
                RowLayout {
                    Label {
                        objectName: "wizardQrDevice:" + index
                        color: "white"
                        text: codes.deviceOf(model.qrCode)
                    }
                    Button {
                        objectName: "wizardQrShow:" + index
                        text: entry.shown ? qsTrId("wizards.smartwizard.qr_hide")
                                      : qsTrId("wizards.smartwizard.qr_show")
                        onClicked: entry.shown = !entry.shown
                    }
                }
                QrCodeView {
                    objectName: "wizardQr:" + index
                    visible: entry.shown
                    text: entry.shown ? model.qrCode : ""
                    Layout.preferredWidth: 200
                    Layout.preferredHeight: 200
                }
            }
        }
    }
}
