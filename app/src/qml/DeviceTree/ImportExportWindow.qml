import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The import and export window: the checked folders and devices go to a file, and such
// a file comes back into the tree, through importExportDevicesController.
Popup {
    id: window
    property string pending: ""  // "export" or "import" while the controller answers
    property string exportedTo: ""
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: Math.min(640, Overlay.overlay ? Overlay.overlay.width - 40 : 640)
    height: Math.min(560, Overlay.overlay ? Overlay.overlay.height - 40 : 560)
    padding: 16
    background: Rectangle { color: "#2b3338"; radius: 6; border.color: mainController.readFromConfig("blueDarkThemeColor") }

    function show() {
        // The export starts from nothing ticked.
        importExportDeviceTreeViewModel.setAllChecked(false)
        exportResult.text = ""
        importResult.text = ""
        exportedTo = ""
        open()
    }

    function doExport() {
        pending = "export"
        importExportDevicesController.exportDevices(exportPath.text)
    }

    function doImport() {
        pending = "import"
        importExportDevicesController.importDevice(importPath.text, replaceBox.checked)
    }

    Connections {
        target: importExportDevicesController
        function onStatus(success) {
            var what = window.pending
            window.pending = ""
            if (what === "export") {
                exportResult.color = success ? "#70d070" : "#ff7070"
                exportResult.text = success ? qsTrId("devices.import_export.exported").arg(exportPath.text)
                                            : qsTrId("devices.import_export.save_error") + " " + exportPath.text
                window.exportedTo = success ? exportPath.text : ""
            } else if (what === "import") {
                if (success) {
                    window.close()
                } else {
                    importResult.color = "#ff7070"
                    importResult.text = qsTrId("devices.import_export.load_error") + " " + importPath.text
                }
            }
        }
    }

    function pickFile(field, forSaving) {
        var filter = qsTrId("devices.import_export.files") + " (*.vdt);;" + qsTrId("devices.import_export.all_files") + " (*)"
        var chosen = mainController.chooseFile(forSaving ? qsTrId("devices.import_export.export")
                                                         : qsTrId("devices.import_export.import"),
                                               field.text, filter, forSaving)
        if (chosen !== "")
            field.text = chosen
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            TabBar {
                id: tabs
                Layout.fillWidth: true
                TabButton { objectName: "exportTab"; text: qsTrId("devices.import_export.export") }
                TabButton { objectName: "importTab"; text: qsTrId("devices.import_export.import") }
            }
            Button { objectName: "importExportClose"; text: qsTrId("common.buttons.close"); onClicked: window.close() }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            ColumnLayout {
                spacing: 8
                Label { text: qsTrId("devices.import_export.choose"); color: "#c8d3d9" }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    color: "#20282d"
                    TreeView {
                        id: exportTree
                        anchors.fill: parent
                        model: importExportDeviceTreeViewModel
                        prefix: "export"
                        checkable: true
                        emptyText: qsTrId("app.main.no_devices")
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    TextField {
                        id: exportPath
                        objectName: "exportPath"
                        placeholderText: qsTrId("devices.import_export.file")
                        selectByMouse: true
                        Layout.fillWidth: true
                    }
                    Button { objectName: "exportBrowse"; text: "\u2026"; onClicked: window.pickFile(exportPath, true) }
                    Button {
                        objectName: "exportButton"
                        text: qsTrId("devices.import_export.export")
                        enabled: exportPath.text !== ""
                                 && (exportTree.revision, importExportDeviceTreeViewModel.isAnyChecked())
                        opacity: enabled ? 1 : 0.4
                        onClicked: window.doExport()
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        id: exportResult
                        objectName: "exportResult"
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "openFolderButton"
                        visible: window.exportedTo !== ""
                        text: qsTrId("devices.import_export.open_folder")
                        onClicked: importExportDevicesController.openFileFolder()
                    }
                }
            }

            ColumnLayout {
                spacing: 8
                Label { text: qsTrId("devices.import_export.import_hint"); color: "#c8d3d9"; wrapMode: Text.Wrap; Layout.fillWidth: true }
                RowLayout {
                    Layout.fillWidth: true
                    TextField {
                        id: importPath
                        objectName: "importPath"
                        placeholderText: qsTrId("devices.import_export.file")
                        selectByMouse: true
                        Layout.fillWidth: true
                    }
                    Button { objectName: "importBrowse"; text: "\u2026"; onClicked: window.pickFile(importPath, false) }
                }
                CheckBox {
                    id: replaceBox
                    objectName: "replaceTreeBox"
                    text: qsTrId("devices.import_export.replace")
                }
                Button {
                    objectName: "importButton"
                    text: qsTrId("devices.import_export.import")
                    enabled: importPath.text !== ""
                    opacity: enabled ? 1 : 0.4
                    onClicked: window.doImport()
                }
                Label {
                    id: importResult
                    objectName: "importResult"
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Item { Layout.fillHeight: true }
            }
        }
    }
}
