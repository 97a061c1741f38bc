import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import OperatingModeModel 1.0

// The operating modes of the checked hybrid recorder ("hvrModeModel", set by
// "smartWizardOperatingModeModel".registerTypes() right before this opens): one row per
// mode with its channel counts by format, the current mode checked. Apply, or closing
// the window, writes the checked mode through "smartWizardController".
Window {
    id: dialog
    objectName: "operatingModeDialog"
    width: 720
    height: 360
    title: qsTrId("wizards.smartwizard.operating_mode")
    color: "#2b3338"
    property bool applied: false
    readonly property int formats: hvrModeModel.getColumnCount()
    readonly property int cellRole: OperatingModeRoles.HeaderNameRole

    function apply() {
        if (applied)
            return
        applied = true
        close()
        smartWizardController.setOperatingMode()
        destroy()
    }

    onClosing: apply()

    ButtonGroup { id: modes }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6

        RowLayout {
            spacing: 6
            Label {
                text: qsTrId("wizards.smartwizard.mode")
                color: "white"
                elide: Text.ElideRight
                Layout.preferredWidth: 90
                Layout.maximumWidth: 90
            }
            Repeater {
                model: dialog.formats
                Label {
                    objectName: "modeHeader:" + index
                    text: hvrModeModel.headerData(0, Qt.Horizontal, dialog.cellRole + index)
                    color: "white"
                    elide: Text.ElideRight
                    Layout.preferredWidth: 90
                    Layout.maximumWidth: 90
                }
            }
            Label { text: qsTrId("wizards.smartwizard.playback_channels"); color: "white" }
        }

        ListView {
            id: modeList
            objectName: "modeList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: hvrModeModel
            delegate: RowLayout {
                id: modeRow
                readonly property int modeIndex: index
                spacing: 6
                RadioButton {
                    objectName: "modeRow:" + modeRow.modeIndex
                    checked: model.checked
                    ButtonGroup.group: modes
                    Layout.preferredWidth: 50
                    onClicked: hvrModeModel.setData(hvrModeModel.index(modeRow.modeIndex, 0), true,
                                                    OperatingModeRoles.CheckedRole)
                }
                Label { text: "" + (modeRow.modeIndex + 1); color: "white"; Layout.preferredWidth: 34 }
                Repeater {
                    model: dialog.formats
                    Label {
                        objectName: "modeCell:" + modeRow.modeIndex + ":" + index
                        text: hvrModeModel.data(hvrModeModel.index(modeRow.modeIndex, 0), dialog.cellRole + index)
                        color: "white"
                        Layout.preferredWidth: 90
                    }
                }
                Label {
                    text: hvrModeModel.data(hvrModeModel.index(modeRow.modeIndex, 0),
                                            OperatingModeRoles.MaxPlayChannelRole)
                    color: "white"
                }
            }
        }

        Button {
            objectName: "modeApply"
            text: qsTrId("wizards.smartwizard.apply")
            onClicked: dialog.apply()
        }
    }
}
