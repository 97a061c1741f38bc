import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The person database of a face terminal: one page of the white or the VIP list as a
// table with a check box per row, the page buttons, and the form that adds or edits a
// person. Everything goes through "userDatabase" and the settings controller.
Item {
    id: page
    objectName: "pageDatabaseUser"
    property var controller: null
    // 0 white list, 1 VIP list (the device's person types 2 and 3).
    property int listChoice: 0
    property int currentPage: 1
    property int pages: 0
    property var widths: []
    property int tableWidth: 0
    property int sortColumn: -1
    property bool ascending: true
    property bool editing: false
    property int checkedCount: 0
    // The form's photo: Base64 data of the device, or the path of a chosen file.
    property string photo: ""
    property bool photoIsFile: false

    function init(c) {
        controller = c
        load(1)
    }
    function load(pageNumber) {
        currentPage = pageNumber
        checkedCount = 0
        controller.getUserTable(pageNumber, listChoice + 2)
    }
    function measure() {
        var w = []
        var n = userDatabase.columnCount()
        for (var i = 0; i < n; ++i)
            w.push(i === 0 ? 40 : Math.max(userDatabase.columnWidth(i), 40))
        widths = w
        tableWidth = userDatabase.columnWidth(0) * n
        var sum = 0
        for (var j = 0; j < n; ++j)
            sum += w[j]
        tableWidth = Math.max(tableWidth, sum)
        table.forceLayout()
    }
    function rowClicked(row) {
        userDatabase.selectItem(row, formPanel.visible)
    }
    function sortBy(column) {
        ascending = sortColumn === column ? !ascending : true
        sortColumn = column
        userDatabase.sort(column, ascending ? Qt.AscendingOrder : Qt.DescendingOrder)
    }
    function readForm() {
        icField.text = userDatabase.personIC
        typeChoice.currentIndex = Math.max(0, userDatabase.personType - 2)
        nameField.text = userDatabase.personName
        cardField.text = userDatabase.personControlCard
        genderChoice.currentIndex = Math.max(0, Math.min(2, userDatabase.personGender))
        photo = userDatabase.personAvatar
        photoIsFile = false
        birthdayField.text = userDatabase.personBirthday
        idNumberField.text = userDatabase.personIDNumber
        phoneField.text = userDatabase.personPhoneNumber
        nationField.text = userDatabase.personNation
        cityField.text = userDatabase.personCity
        addressField.text = userDatabase.personAddress
        noteField.text = userDatabase.personNote
    }
    function clearForm() {
        var fields = [icField, nameField, cardField, birthdayField, idNumberField, phoneField, nationField,
                      cityField, addressField, noteField]
        for (var i = 0; i < fields.length; ++i)
            fields[i].text = ""
        typeChoice.currentIndex = listChoice
        genderChoice.currentIndex = 0
        photo = ""
        photoIsFile = false
    }
    function writeForm() {
        userDatabase.personIC = icField.text
        userDatabase.personType = typeChoice.currentIndex + 2
        userDatabase.personName = nameField.text
        userDatabase.personControlCard = cardField.text
        userDatabase.personGender = genderChoice.currentIndex
        userDatabase.personAvatar = photo
        userDatabase.personBirthday = birthdayField.text
        userDatabase.personCertType = ""
        userDatabase.personIDNumber = idNumberField.text
        userDatabase.personPhoneNumber = phoneField.text
        userDatabase.personNation = nationField.text
        userDatabase.personCity = cityField.text
        userDatabase.personAddress = addressField.text
        userDatabase.personNote = noteField.text
    }
    function choosePhoto(path) {
        if (userDatabase.validateImage(path)) {
            photo = path
            photoIsFile = true
        }
    }
    function save() {
        writeForm()
        if (editing)
            controller.editPersonInUserDatabase()
        else
            controller.addPersonToUserDatabase()
        formPanel.visible = false
        load(currentPage)
    }
    function deleteChecked() {
        controller.deletePersonFromUserDatabase()
        load(currentPage)
    }

    Connections {
        target: userDatabase
        function onDataChanged() {
            page.pages = userDatabase.numberOfPagesUsers
            page.measure()
        }
        function onSingleSelected(rowIndex) {
            page.checkedCount = 1
            userDatabase.detailedUserInformation(rowIndex)
            page.readForm()
        }
        function onMultipleSelected() { page.checkedCount = 2 }
        function onNotSelected() { page.checkedCount = 0 }
    }
    Component.onDestruction: userDatabase.clearUserDatabase()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ComboBox {
                id: listBox
                objectName: "personListChoice"
                model: [qsTrId("devices.settings.std.lists.white"), qsTrId("devices.settings.std.lists.vip")]
                onActivated: { page.listChoice = index; page.load(1) }
            }
            Button {
                objectName: "personAddButton"
                text: qsTrId("common.buttons.add")
                onClicked: { page.editing = false; page.clearForm(); formPanel.visible = true }
            }
            Button {
                objectName: "personEditButton"
                text: qsTrId("common.buttons.edit")
                enabled: page.checkedCount === 1
                onClicked: { page.editing = true; page.readForm(); formPanel.visible = true }
            }
            Button {
                objectName: "personDeleteButton"
                text: qsTrId("common.buttons.delete")
                enabled: page.checkedCount > 0
                onClicked: deleteConfirm.open()
            }
            Item { Layout.fillWidth: true }
        }
        Flickable {
            id: tableArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 200
            clip: true
            contentWidth: page.tableWidth
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            ScrollBar.horizontal: ScrollBar {}
            Column {
                Row {
                    Repeater {
                        model: page.widths.length
                        delegate: Rectangle {
                            objectName: "personHeader:" + index
                            width: page.widths[index]
                            height: 28
                            color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
                            border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4)
                            Label {
                                anchors.fill: parent
                                anchors.leftMargin: 4
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                                font.bold: true
                                text: userDatabase.headerData(index, Qt.Horizontal)
                                      + (page.sortColumn === index ? (page.ascending ? " ^" : " v") : "")
                            }
                            MouseArea { anchors.fill: parent; onClicked: page.sortBy(index) }
                        }
                    }
                }
                TableView {
                    id: table
                    width: page.tableWidth
                    height: tableArea.height - 28
                    clip: true
                    model: userDatabase
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    columnWidthProvider: function (c) { return page.widths.length > c ? page.widths[c] : 40 }
                    rowHeightProvider: function (r) { return 56 }
                    delegate: Rectangle {
                        objectName: "personCell:" + row + ":" + column
                        readonly property string text: model.type === "string" ? model.display : ""
                        implicitHeight: 56
                        color: row % 2 ? Qt.rgba(0.5, 0.5, 0.5, 0.1) : "transparent"
                        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
                        Label {
                            visible: model.type === "string"
                            anchors.fill: parent
                            anchors.leftMargin: 4
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            text: parent.text
                        }
                        CheckBox {
                            visible: model.type === "bool"
                            anchors.centerIn: parent
                            checked: model.type === "bool" && model.display === true
                        }
                        Image {
                            visible: model.type === "image"
                            anchors.fill: parent
                            anchors.margins: 2
                            fillMode: Image.PreserveAspectFit
                            asynchronous: true
                            source: model.type === "image" && model.display !== "" ? "data:image/png;base64," + model.display : ""
                        }
                        // Over the check box too: the table's check marks are the model's.
                        MouseArea { anchors.fill: parent; onClicked: page.rowClicked(row) }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            Repeater {
                model: page.pages
                delegate: Button {
                    objectName: "personPageButton:" + (index + 1)
                    text: index + 1
                    highlighted: index + 1 === page.currentPage
                    onClicked: page.load(index + 1)
                }
            }
            Item { Layout.fillWidth: true }
        }
        Pane {
            id: formPanel
            objectName: "personForm"
            visible: false
            Layout.fillWidth: true
            GridLayout {
                width: parent.width
                columns: 2
                columnSpacing: 8
                Label { text: qsTrId("devices.settings.std.ic") }
                TextField { id: icField; objectName: "personIcField"; Layout.fillWidth: true }
                Label { text: qsTrId("devices.settings.std.type") }
                ComboBox {
                    id: typeChoice
                    objectName: "personTypeChoice"
                    Layout.fillWidth: true
                    model: [qsTrId("devices.settings.std.lists.white"), qsTrId("devices.settings.std.lists.vip")]
                }
                Label { text: qsTrId("devices.settings.std.name") }
                TextField { id: nameField; objectName: "personNameField"; Layout.fillWidth: true }
                Label { text: qsTrId("devices.settings.std.accn") }
                TextField { id: cardField; objectName: "personCardField"; Layout.fillWidth: true; enabled: !page.editing }
                Label { text: qsTrId("devices.settings.std.gender") }
                ComboBox {
                    id: genderChoice
                    objectName: "personGenderChoice"
                    Layout.fillWidth: true
                    model: [qsTrId("user.gender.not_defined"), qsTrId("user.gender.male"), qsTrId("user.gender.female")]
                }
                Label { text: qsTrId("devices.settings.std.birthday") }
                TextField { id: birthdayField; objectName: "personBirthdayField"; Layout.fillWidth: true }
                Label { text: qsTrId("devices.settings.std.id_number") }
                TextField { id: idNumberField; objectName: "personIdNumberField"; Layout.fillWidth: true }
                Label { text: qsTrId("devices.settings.std.phone_number") }
                TextField { id: phoneField; objectName: "personPhoneField"; Layout.fillWidth: true }
                Label { text: qsTrId("devices.settings.std.nation") }
                TextField { id: nationField; objectName: "personNationField"; Layout.fillWidth: true }
                Label { text: qsTrId("devices.settings.std.city") }
                TextField { id: cityField; objectName: "personCityField"; Layout.fillWidth: true }
                Label { text: qsTrId("devices.settings.std.address") }
                TextField { id: addressField; objectName: "personAddressField"; Layout.fillWidth: true }
                Label { text: qsTrId("devices.settings.std.note") }
                TextField { id: noteField; objectName: "personNoteField"; Layout.fillWidth: true }
                Label { text: qsTrId("devices.settings.std.photo") }
                RowLayout {
                    Image {
                        objectName: "personPhoto"
                        Layout.preferredWidth: 80
                        Layout.preferredHeight: 80
                        fillMode: Image.PreserveAspectFit
                        source: page.photo === "" ? "" : page.photoIsFile ? "file:" + page.photo
                                                                             : "data:image/png;base64," + page.photo
                    }
                    Button {
                        objectName: "personPhotoButton"
                        text: qsTrId("devices.settings.std.photo")
                        onClicked: {
                            var chosen = mainController.chooseFile(qsTrId("devices.settings.std.photo"), "",
                                                                   "*.jpg", false)
                            if (chosen !== "")
                                page.choosePhoto(chosen)
                        }
                    }
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "personSaveButton"
                        text: qsTrId("common.buttons.save")
                        onClicked: page.save()
                    }
                    Button {
                        objectName: "personCancelButton"
                        text: qsTrId("common.buttons.cancel")
                        onClicked: formPanel.visible = false
                    }
                }
            }
        }
    }

    Dialog {
        id: deleteConfirm
        objectName: "personDeleteConfirm"
        anchors.centerIn: parent
        modal: true
        title: qsTrId("common.buttons.delete")
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: page.deleteChecked()
    }
}
