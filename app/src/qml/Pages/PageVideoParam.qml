import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Image parameters of one channel: the options the channel offers, written back as
// one object with the keys shown. The device answers later: the page waits meanwhile.
Item {
    id: page
    // Taller than the settings column: the column scrolls.
    implicitHeight: pageBody.implicitHeight + 2 * 16
    objectName: "pageVideoParam"
    property var controller: null
    property var options: ({})
    readonly property var flags: ["AutoIris", "BLCMode", "PictureFlip", "PictureMirror", "SwapIR"]

    function init(c) {
        controller = c
        var count = Math.max(1, c.device.channelCount)
        var labels = []
        for (var i = 1; i <= count; ++i)
            labels.push(qsTrId("devices.settings.channel") + " " + i)
        channel.model = labels
        load()
    }
    function load() {
        options = {}
        controller.readVideoParams(channel.currentIndex)
    }
    function show(text) {
        try { options = JSON.parse(text) } catch (e) { options = {} }
        if (options.DayNightMode !== undefined) {
            var values = options.DayNightMode.availableValues || []
            var current = options.DayNightMode.value ? options.DayNightMode.value.id : undefined
            for (var i = 0; i < values.length; ++i)
                if (values[i].id === current)
                    dayNight.currentIndex = i
        }
    }
    function save() {
        var out = {}
        for (var i = 0; i < flags.length; ++i)
            if (options[flags[i]] !== undefined)
                out[flags[i]] = { value: options[flags[i]].value }
        if (options.DayNightMode !== undefined) {
            var values = options.DayNightMode.availableValues || []
            var chosen = values[dayNight.currentIndex]
            if (chosen)
                out.DayNightMode = { value: chosen.name }
        }
        return controller.writeVideoParams(channel.currentIndex, JSON.stringify(out))
    }
    Connections {
        target: page.controller
        function onSettingsRead(success) { page.show(success ? page.controller.videoParams() : "") }
    }

    ColumnLayout {
        id: pageBody
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        Label { text: qsTrId("devices.settings.channel") }
        ComboBox { id: channel; objectName: "videoParamChannel"; onActivated: page.load() }
        Repeater {
            model: page.flags
            CheckBox {
                objectName: "videoParam:" + modelData
                visible: page.options[modelData] !== undefined
                text: qsTrId("devices.settings.video_parameters." + modelData)
                checked: visible && page.options[modelData].value === true
                onToggled: page.options[modelData].value = checked
            }
        }
        ComboBox {
            id: dayNight
            objectName: "videoParam:DayNightMode"
            visible: page.options.DayNightMode !== undefined
            model: visible ? page.options.DayNightMode.availableValues.map(function (v) { return v.name }) : []
        }
        PageWait { controller: page.controller }
        SaveButton {
            objectName: "videoParamSave"
            controller: page.controller
            visible: !page.controller || !page.controller.readingSettings
            onClicked: page.save()
        }
        Item { Layout.fillHeight: true }
    }
}
