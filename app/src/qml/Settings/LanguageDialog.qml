import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The language choice: the languages of appLanguageModel, the chosen one highlighted and
// the one shown now marked.
// Apply stores the chosen code; a changed one takes effect with a restart, which the
// main window offers.
Popup {
    id: dialog
    property string chosen: ""
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 320
    height: Math.min(520, Overlay.overlay ? Overlay.overlay.height - 40 : 520)
    padding: 16
    background: Rectangle { color: "#2b3338"; radius: 6; border.color: mainController.readFromConfig("blueDarkThemeColor") }

    signal restartWanted()

    function show() {
        chosen = mainConfig.language
        open()
    }

    function apply() {
        var previous = mainConfig.language
        mainConfig.language = chosen
        close()
        if (chosen !== previous)
            restartWanted()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        Label { text: qsTrId("app.settings.language"); color: "white"; font.bold: true }
        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: appLanguageModel
            delegate: Rectangle {
                objectName: "language:" + shortName
                width: list.width
                height: 30
                color: shortName === dialog.chosen ? mainController.readFromConfig("blueDarkThemeColor") : "transparent"
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 8
                    spacing: 8
                    Image {
                        source: "qrc" + imageSource
                        width: 24
                        height: 16
                        fillMode: Image.PreserveAspectFit
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label { text: longName; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                }
                // The language the client shows now, whichever row is chosen.
                Label {
                    objectName: "languageMark:" + shortName
                    visible: shortName === mainConfig.language
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u2713 " + qsTrId("app.settings.language_current")
                    color: "white"
                }
                MouseArea { anchors.fill: parent; onClicked: dialog.chosen = shortName }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button { objectName: "languageCancel"; text: qsTrId("common.buttons.cancel"); onClicked: dialog.close() }
            Button { objectName: "languageApply"; text: qsTrId("common.buttons.apply"); onClicked: dialog.apply() }
        }
    }
}
