import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The settings column of the connected device: its menu ("settingsTreeModel") on the
// left, the page of the chosen entry on the right, opened with the settings controller.
// The menu is read afresh after every change of the model: indexes do not outlive a reset.
Item {
    id: page
    property var rows: []
    property bool loaded: false
    // A device is connected: the column is shown (hidden again at its disconnection).
    property bool connected: false
    // The live video page asks for the main grid.
    signal liveVideoWanted()
    // PageId -> page file; ids without a page show PageEmpty.
    readonly property var pageFiles: ({ 0: "PageEmpty", 3: "PageCloudInformation", 6: "PageService",
                                        7: "PageChangePassword", 21: "PageVideoParam",
                                        8: "PageUserManagement",
                                        9: "PageDatabaseUser",
                                        4: "PageMaintenance", 5: "PageNetworkSettings", 12: "PageWifiSettings",
                                        13: "PageTimeSettings", 14: "PageStorageManagement",
                                        // recording, motion, camera names, operating mode, log
                                        18: "PageRecordSettings", 20: "PageAlarmMotion", 15: "PageVideoOverlay",
                                        19: "PageOperatingModeSettings", 23: "PageLogs" })

    // A row's text as the menu shows it.
    function rowText(row) {
        // The mark stays with the first word when a row wraps.
        return (row.section ? (row.expanded ? "\u25be\u00a0" : "\u25b8\u00a0") : "    ") + qsTrId(row.name)
    }
    // The menu is as wide as its widest row, folded or not (so it keeps its width as
    // sections open), up to two fifths of the column; a row wider than that wraps between words.
    property real menuWidth: 220
    TextMetrics { id: rowMetrics }
    function measure() {
        var m = settingsTreeModel
        var widest = 0
        for (var i = 0; i < m.getSettingsSectionCount(); ++i) {
            var si = m.numberAsIndex(i)
            rowMetrics.font.bold = true
            rowMetrics.text = rowText({ section: true, expanded: false, name: m.item(si).name })
            widest = Math.max(widest, rowMetrics.advanceWidth)
            rowMetrics.font.bold = false
            for (var j = 0; j < m.rowCount(si); ++j) {
                rowMetrics.text = rowText({ section: false, name: m.item(m.index(j, 0, si)).name })
                widest = Math.max(widest, rowMetrics.advanceWidth)
            }
        }
        // The delegate's paddings (12 each side) and a pixel of rounding.
        menuWidth = Math.ceil(widest) + 2 * 12 + 2
    }

    function rebuild() {
        measure()
        var out = []
        var m = settingsTreeModel
        for (var i = 0; i < m.getSettingsSectionCount(); ++i) {
            var si = m.numberAsIndex(i)
            var s = m.item(si)
            out.push({ section: true, index: si, name: s.name, expanded: s.expanded, highlighted: false, pageId: 0 })
            if (!s.expanded)
                continue
            for (var j = 0; j < m.rowCount(si); ++j) {
                var ei = m.index(j, 0, si)
                var e = m.item(ei)
                out.push({ section: false, index: ei, name: e.name, expanded: false,
                           highlighted: e.highlighted, pageId: e.settingsPageId })
            }
        }
        rows = out
    }

    function openPage(pageId) {
        var file = pageFiles[pageId] !== undefined ? pageFiles[pageId] : "PageEmpty"
        // What the page left asked of the device is not shown on the next one.
        settingsController.leavePage()
        pageLoader.setSource("qrc:/qml/Pages/" + file + ".qml")
        if (pageLoader.item && pageLoader.item.init)
            pageLoader.item.init(settingsController)
        if (pageLoader.item && pageLoader.item.liveVideoWanted)
            pageLoader.item.liveVideoWanted.connect(page.liveVideoWanted)
    }

    // IP channels of a recorder: their pages, and the channel list's switch between its
    // table and its editor (which learns whether the entry is new).
    Component.onCompleted: {
        // The device's live video, and the cloud account's password (opened from the
        // accounts page, never from this menu).
        pageFiles[1] = "PageVideo"
        pageFiles[24] = "PageCloudChangePassword"
        pageFiles[16] = "DigitalChannels/PageDigitalChannel"
        pageFiles[17] = "DigitalChannels/PageEditDigitChannel"
        pageFiles[22] = "PageDigitalChannelConnection"
    }
    Connections {
        target: modelChannelList
        function onShowPage(pageId, data) {
            page.openPage(pageId)
            if (pageLoader.item && pageLoader.item.openedWith)
                pageLoader.item.openedWith(data)
        }
    }

    Connections {
        target: settingsController
        function onDeviceChanged() {
            page.loaded = true
            page.connected = true
            page.rebuild()
            var h = settingsTreeModel.getHighlighted()
            page.openPage(h.valid ? settingsTreeModel.item(h).settingsPageId : 0)
        }
    }
    // A disconnection hides the column; its menu stays until the next connection.
    Connections {
        target: settingsController
        function onDeviceCleared() {
            page.connected = false
            page.openPage(0)
        }
    }
    Connections {
        target: page.loaded ? settingsTreeModel : null
        function onDataChanged() { page.rebuild() }
        function onResetSettings() { page.rebuild() }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: page.connected
        ListView {
            id: menu
            objectName: "settingsMenu"
            Layout.preferredWidth: Math.min(page.menuWidth, Math.max(160, page.width * 0.4))
            Layout.fillHeight: true
            clip: true
            model: page.rows
            delegate: ItemDelegate {
                width: menu.width
                objectName: modelData.section ? "settingsSection:" + modelData.name
                                              : "settingsEntry:" + modelData.pageId
                id: menuRow
                text: page.rowText(modelData)
                font.bold: modelData.section
                highlighted: modelData.highlighted
                contentItem: Label {
                    text: menuRow.text
                    font: menuRow.font
                    wrapMode: Text.WordWrap
                    verticalAlignment: Text.AlignVCenter
                    color: menuRow.highlighted ? menuRow.palette.highlightedText : menuRow.palette.text
                }
                onClicked: {
                    if (modelData.section) {
                        settingsTreeModel.switchExpanded(modelData.index)
                    } else {
                        // The highlight rebuilds the rows, this delegate included.
                        var owner = page
                        var id = modelData.pageId
                        settingsTreeModel.setHighlighted(modelData.index)
                        owner.openPage(id)
                    }
                }
            }
        }
        Rectangle { width: 1; Layout.fillHeight: true; color: "#46535a" }
        // A page taller than the column (its implicitHeight) scrolls instead of being cut;
        // drags stay with the page's own controls, the bar and the wheel scroll.
        Flickable {
            id: pageScroll
            objectName: "settingsPageScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            interactive: false
            contentWidth: width
            contentHeight: pageLoader.height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: pageScroll.contentHeight > pageScroll.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            WheelHandler {
                onWheel: {
                    var most = Math.max(0, pageScroll.contentHeight - pageScroll.height)
                    pageScroll.contentY = Math.max(0, Math.min(most, pageScroll.contentY - event.angleDelta.y))
                }
            }
            Loader {
                id: pageLoader
                objectName: "settingsPageLoader"
                width: pageScroll.width
                height: Math.max(pageScroll.height, item && item.implicitHeight > 0 ? item.implicitHeight : 0)
                source: "qrc:/qml/Pages/PageEmpty.qml"
                onSourceChanged: pageScroll.contentY = 0
            }
        }
    }
}
