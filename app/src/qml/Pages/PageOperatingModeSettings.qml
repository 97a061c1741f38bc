import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import HVRModeModel 1.0 as HVRModeModel

// The recorder's operating modes; the manager restarts the device itself when the new
// mode needs it, so the page never asks for a reboot of its own. The modes come from the
// device later: the page waits meanwhile.
Item {
    id: page
    // Taller than the settings column: the column scrolls.
    implicitHeight: pageBody.implicitHeight + 2 * 16
    objectName: "pageOperatingModeSettings"
    property var controller: null
    property bool loaded: false
    property int current: 0
    property int columns: 0

    function init(c) {
        controller = c
        loaded = false
        controller.getOperatingModeSettings()
    }
    Connections {
        target: page.controller
        function onSettingsRead(success) {
            page.loaded = success
            if (success) {
                page.columns = hvrModel.getColumnCount()
                page.current = hvrModel.getCurrecnMode()
            }
        }
    }
    PageWait { controller: page.controller; x: 16; y: 16 }
    function choose(row) {
        hvrModel.setData(hvrModel.index(row, 0), true, HVRModeModel.HVRModeRoles.CheckedRole)
        current = row
    }

    ColumnLayout {
        id: pageBody
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        visible: page.loaded
        RowLayout {
            spacing: 4
            Label { text: ""; Layout.preferredWidth: 40 }
            Repeater {
                model: page.columns
                Label {
                    objectName: "modeHeader:" + index
                    Layout.preferredWidth: 100
                    text: hvrModel.headerData(0, Qt.Horizontal, 259 + index)
                    font.bold: true
                }
            }
        }
        Repeater {
            model: page.loaded ? hvrModel : null
            delegate: RowLayout {
                property int row: index
                spacing: 4
                RadioButton {
                    objectName: "modeRow:" + row
                    Layout.preferredWidth: 40
                    checked: row === page.current
                    onClicked: page.choose(row)
                }
                Repeater {
                    model: page.columns
                    Label {
                        objectName: "modeCell:" + row + ":" + index
                        Layout.preferredWidth: 100
                        text: hvrModel.data(hvrModel.index(row, 0), 259 + index)
                    }
                }
            }
        }
        Label {
            objectName: "modeMaxPlay"
            text: qsTrId("devices.settings.operating_mode.max_play_channels") + ": "
                  + (hvrModel.rowCount() > page.current
                     ? hvrModel.data(hvrModel.index(page.current, 0), HVRModeModel.HVRModeRoles.MaxPlayChannelRole) : "")
        }
        SaveButton {
            objectName: "modeSave"
            controller: page.controller
            onClicked: page.controller.setOperatingModeSettings()
        }
        Item { Layout.fillHeight: true }
    }
}
