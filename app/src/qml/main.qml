import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import Dialog 1.0
import "Cloud"
import "DeviceTree"
import "Settings"
import "SmartWizard"
import "Video"

// The main window: shows what the UI channel asks for (messages, choices, dialogs,
// the wait overlay). The pages of the device tree, video, wizard and settings join
// it with their controllers.
ApplicationWindow {
    id: window
    readonly property string brandBlue: mainController.readFromConfig("blueDarkThemeColor")
    readonly property string darkGray: mainController.readFromConfig("darkGrayDarkThemeColor")
    readonly property string gray: mainController.readFromConfig("grayDarkThemeColor")
    readonly property string hovered: mainController.readFromConfig("hoveredDarkThemeColor")

    // A share of the screen's free area until the user has sized the window; never more
    // than the screen, so no title or button lies beyond its edge.
    width: Math.round(Screen.desktopAvailableWidth * 0.8)
    height: Math.round(Screen.desktopAvailableHeight * 0.85)
    minimumWidth: Math.min(Screen.desktopAvailableWidth, deviceTreePage.SplitView.minimumWidth
                                                         + videoSide.SplitView.minimumWidth + 6)
    minimumHeight: Math.min(Screen.desktopAvailableHeight, 480)
    visible: true
    color: darkGray
    // Light text on the dark theme, for every control and popup of the window.
    palette.window: darkGray
    palette.windowText: "white"
    palette.base: "#1c2327"
    palette.alternateBase: "#242d33"
    palette.text: "white"
    palette.button: "#3b474e"
    palette.buttonText: "white"
    palette.brightText: "white"
    palette.highlight: brandBlue
    palette.highlightedText: "white"
    palette.light: "#56636a"
    palette.midlight: "#46535a"
    palette.mid: "#7d8b92"
    palette.dark: "#161c1f"
    palette.shadow: "#000000"
    title: mainController.readFromConfig("projectNameCloud") + " " + mainController.version
           + (mainController.renderType > 0 ? " [render " + mainController.renderType + "]" : "")

    // Where the window was left, kept on the screen it fits; centred the first time.
    function placeWindow() {
        var g = mainConfig.windowGeometry
        var left = Screen.virtualX, top = Screen.virtualY
        var w = Screen.desktopAvailableWidth, h = Screen.desktopAvailableHeight
        if (g.width > 0 && g.height > 0) {
            width = Math.min(Math.max(g.width, minimumWidth), w)
            height = Math.min(Math.max(g.height, minimumHeight), h)
            x = Math.max(left, Math.min(g.x, left + w - width))
            y = Math.max(top, Math.min(g.y, top + h - height))
        } else {
            x = left + Math.round((w - width) / 2)
            y = top + Math.round((h - height) / 2)
        }
    }

    Component.onCompleted: {
        placeWindow()
        if (mainConfig.windowState === Window.Maximized || mainConfig.windowState === Window.FullScreen)
            showMaximized()
        console.info("Main window shown")
    }

    onClosing: {
        close.accepted = false
        mainConfig.windowGeometry = Qt.rect(x, y, width, height)
        mainConfig.deviceTreeWidth = mainSplit.treeWidth
        mainConfig.windowState = visibility
        Qt.exit(0)
    }

    header: ToolBar {
        visible: !videoGrid.fullScreen
        background: Rectangle { color: window.gray }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            Label {
                text: mainController.readFromConfig("projectNameCloud")
                color: "white"
                font.pixelSize: 18
                font.bold: true
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "importExportButton"
                text: qsTrId("devices.import_export.title")
                onClicked: importExportWindow.show()
            }
            ToolButton {
                objectName: "wizardButton"
                text: qsTrId("wizards.smartwizard.title")
                onClicked: smartWizardWindow.open()
            }
            ToolButton {
                objectName: "languageButton"
                text: qsTrId("app.settings.language")
                onClicked: languageDialog.show()
            }
            ToolButton {
                objectName: "updateButton"
                visible: mainController.appIsUpgradable
                text: qsTrId("common.buttons.update")
                onClicked: mainController.upgradeApp()
            }
            ToolButton {
                objectName: "setupToolButton"
                text: qsTrId("app.main.setup_tool")
                onClicked: mainController.startFwtool()
            }
        }
    }

    // The device tree beside the pages, split where the user drags it; the split is
    // kept in the configuration.
    SplitView {
        id: mainSplit
        objectName: "mainSplit"
        anchors.fill: parent
        orientation: Qt.Horizontal
        // The tree's width as the user left it (not while a tile fills the screen).
        property int treeWidth: mainConfig.deviceTreeWidth
        handle: Rectangle {
            objectName: "mainSplitHandle"
            implicitWidth: 6
            color: SplitHandle.pressed ? window.brandBlue : (SplitHandle.hovered ? window.hovered : window.gray)
        }
        DeviceTreePage {
            id: deviceTreePage
            objectName: "deviceTreePage"
            SplitView.minimumWidth: Math.max(220, deviceTreePage.contentMinimumWidth)
            // Never so wide that the pages beside it get less than their minimum (the
            // split does not take it back from the tree): their texts would run past the
            // window's edge.
            SplitView.preferredWidth: Math.max(SplitView.minimumWidth,
                                               Math.min(mainSplit.treeWidth > 0 ? mainSplit.treeWidth
                                                                                : Math.round(window.width * 0.28),
                                                        mainSplit.width - videoSide.SplitView.minimumWidth - 6))
            visible: !videoGrid.fullScreen
            onWidthChanged: if (visible && mainSplit.resizing) mainSplit.treeWidth = width
            onAskChoice: choicePopup.ask(message, context, choices)
            onWaitRequested: waitOverlay.open(message, "", true, true)
        }
        ColumnLayout {
            id: videoSide
            SplitView.fillWidth: true
            // Room for every tab's whole title.
            SplitView.minimumWidth: sideTabs.titlesWidth
            spacing: 0
            TabBar {
                id: sideTabs
                Layout.fillWidth: true
                visible: !videoGrid.fullScreen
                // The buttons without a width of their own share what the others leave
                // equally: each of them needs the widest of their titles' room.
                readonly property int titlesWidth: {
                    var widest = 0, own = 0, shared = 0
                    for (var i = 0; i < count; ++i) {
                        var button = itemAt(i)
                        if (button.ownWidth) {
                            own += button.implicitWidth
                        } else {
                            widest = Math.max(widest, button.implicitWidth)
                            ++shared
                        }
                    }
                    return Math.ceil(own + widest * shared) + spacing * Math.max(0, count - 1)
                }
                TabButton { objectName: "searchTab"; text: qsTrId("devices.search.title") }
                TabButton { objectName: "cloudTab"; text: qsTrId("app.cloud.title") }
                TabButton { objectName: "accountsTab"; text: qsTrId("app.cloud.accounts") }
                TabButton { objectName: "videoWindowsTab"; text: qsTrId("video.windows.tab") }
                // Only while a device is connected.
                TabButton {
                    objectName: "settingsTab"
                    readonly property bool ownWidth: true
                    text: qsTrId("devices.settings.title")
                    visible: settingsPage.connected
                    width: visible ? implicitWidth : 0
                }
                TabButton { objectName: "liveTab"; text: qsTrId("video.grid.tab") }
            }
            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: sideTabs.currentIndex
                SearchPage { objectName: "searchPage" }
                CloudTreePage {
                    objectName: "cloudPage"
                    onWaitRequested: waitOverlay.open(message, "", true, true)
                }
                CloudAccountsPage { objectName: "accountsPage" }
                VideoWindowsPage { objectName: "videoWindowsPage"; tree: deviceTreePage }
                SettingsPage {
                    id: settingsPage
                    objectName: "settingsPage"
                    onLiveVideoWanted: sideTabs.currentIndex = 5  // liveTab
                    onConnectedChanged: {
                        if (!connected && sideTabs.currentIndex === 4)
                            sideTabs.currentIndex = 5
                    }
                }
                VideoGrid {
                    id: videoGrid
                    objectName: "videoGrid"
                    tree: deviceTreePage
                    // A tile alone on the screen: the window goes full screen with it.
                    property int shownBefore: Window.Windowed
                    onFullScreenChanged: {
                        if (fullScreen) {
                            shownBefore = window.visibility
                            window.showFullScreen()
                        } else if (shownBefore === Window.Maximized) {
                            window.showMaximized()
                        } else {
                            window.showNormal()
                        }
                    }
                }
            }
        }
    }

    ImportExportWindow { id: importExportWindow }

    SmartWizardWindow { id: smartWizardWindow }

    LanguageDialog {
        id: languageDialog
        onRestartWanted: choicePopup.ask(qsTrId("app.settings.required_restart_request"),
                                         { id: ContextId.Settings_Restart, data: undefined },
                                         [{ id: ChoiceId.No, color: "", cancel: true },
                                          { id: ChoiceId.Yes, color: "", cancel: false }])
    }

    // --- the UI channel ---------------------------------------------------------

    Connections {
        target: mainController
        function onShowMessage(message, context) {
            console.info("Message shown: " + message)
            messagePopup.show(message)
        }
        function onShowChoice(message, context, choices) { choicePopup.ask(message, context, choices) }
        function onShowDialog(source, context) { dialogLoader.open(source, context) }
        function onShowWait(message, context, textColor, isCanselEnable) {
            waitOverlay.open(message, textColor, isCanselEnable, true)
            waitOverlay.context = context
        }
        function onShowUncanceledWait(message, textColor) {
            waitOverlay.open(message, textColor, false, false)
            waitOverlay.context = undefined
        }
        function onSetWaitMessage(message) { waitOverlay.text = message }
        function onCloseWait() { waitOverlay.visible = false }
    }

    // A connection that ended, well or not, ends its wait.
    Connections {
        target: deviceController
        function onItemConnected(success, itemType, windowID) {
            waitOverlay.visible = false
            // What the main grid now plays comes first: a connected device, cloud device
            // or view brings the grid to the front (the device's settings are a tab away).
            if (windowID === 0 && (itemType === 4 || success && (itemType === 3 || itemType === 10)))
                sideTabs.currentIndex = 5  // liveTab
        }
    }

    Popup {
        id: messagePopup
        objectName: "messagePopup"
        property alias text: messageText.text
        function show(message) { text = message; open() }
        anchors.centerIn: Overlay.overlay
        modal: true
        padding: 20
        background: Rectangle { objectName: "messageFrame"; color: window.gray; radius: 6; border.color: window.brandBlue }
        // Bound to the text: a popup sized by its implicit size kept the size of its
        // first, empty, text, and a long message ran out of its frame.
        width: Math.max(100, Math.min(messageText.implicitWidth, 420)) + leftPadding + rightPadding
        height: messageColumn.implicitHeight + topPadding + bottomPadding
        ColumnLayout {
            id: messageColumn
            spacing: 16
            Label { id: messageText; objectName: "messageText"; color: "white"; wrapMode: Text.Wrap; Layout.maximumWidth: 420 }
            Button {
                objectName: "messageOkButton"
                text: qsTrId("common.buttons.ok")
                Layout.alignment: Qt.AlignRight
                onClicked: messagePopup.close()
            }
        }
    }

    Popup {
        id: choicePopup
        objectName: "choicePopup"
        property var context
        property var choices: []
        property alias text: choiceText.text
        function ask(message, ctx, list) { text = message; context = ctx; choices = list; open() }
        function label(id) {
            switch (id) {
            case ChoiceId.Ok: return qsTrId("common.buttons.ok")
            case ChoiceId.Cancel: return qsTrId("common.buttons.cancel")
            case ChoiceId.Yes: return qsTrId("common.buttons.yes")
            case ChoiceId.No: return qsTrId("common.buttons.no")
            case ChoiceId.Delete: return qsTrId("common.buttons.delete")
            }
            return ""
        }
        function answer(id) {
            close()
            if (!context)
                return
            if (context.id === ContextId.DeviceTree_DeleteItem) {
                if (id === ChoiceId.Delete)
                    deviceTreePage.removeConfirmed(context.data)
            } else if (context.id === ContextId.Settings_Restart) {
                // The configuration, new language included, is saved as the run ends.
                if (id === ChoiceId.Yes)
                    Qt.exit(-100)
            } else if (context.id === ContextId.UpdateApp) {
                if (id === ChoiceId.Yes) {
                    Qt.openUrlExternally(context.data)
                    mainController.updateApp()
                } else {
                    mainController.dontUpdateApp()
                }
            }
        }
        closePolicy: Popup.CloseOnEscape
        anchors.centerIn: Overlay.overlay
        modal: true
        padding: 20
        background: Rectangle { objectName: "choiceFrame"; color: window.gray; radius: 6; border.color: window.brandBlue }
        ColumnLayout {
            spacing: 16
            Label { id: choiceText; objectName: "choiceText"; color: "white"; wrapMode: Text.Wrap; Layout.maximumWidth: 420 }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Repeater {
                    model: choicePopup.choices
                    Button {
                        objectName: "choice:" + ["", "Ok", "Cancel", "Yes", "No", "Delete"][modelData.id]
                        text: choicePopup.label(modelData.id)
                        palette.button: modelData.color ? modelData.color : window.brandBlue
                        onClicked: choicePopup.answer(modelData.id)
                    }
                }
            }
        }
    }

    Loader {
        id: dialogLoader
        property var context
        // Made afresh each time, also for the source shown last.
        function open(source, ctx) { context = ctx; setSource(""); setSource(source, { "context": ctx }) }
        anchors.centerIn: parent
    }

    Rectangle {
        id: waitOverlay
        objectName: "waitOverlay"
        property alias text: waitText.text
        property bool cancelable: false
        property var context
        function open(message, textColor, withCancel, takeFocus) {
            text = message
            waitText.color = textColor ? textColor : "white"
            cancelable = withCancel
            visible = true
            if (takeFocus)
                forceActiveFocus()
        }
        anchors.fill: parent
        visible: false
        color: "#b0000000"
        z: 100
        MouseArea { anchors.fill: parent; hoverEnabled: true }
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 16
            BusyIndicator { running: waitOverlay.visible; Layout.alignment: Qt.AlignHCenter }
            Label { id: waitText; objectName: "waitText"; Layout.alignment: Qt.AlignHCenter; font.pixelSize: 15 }
            Button {
                objectName: "waitCancelButton"
                visible: waitOverlay.cancelable
                text: qsTrId("common.buttons.cancel")
                Layout.alignment: Qt.AlignHCenter
                onClicked: {
                    waitOverlay.visible = false
                    // A cancelled export stops on the device too.
                    if (waitOverlay.context && waitOverlay.context.id === ContextId.Downloading)
                        ffmpegCameraManagerWindowsList.getMainManager().cancelDownload()
                }
            }
        }
    }
}
