import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The device's groups, the users of the chosen group and the rights of the chosen
// group or user, with the user manager's additions, changes and deletions. Opening
// the page reads the device (the controller shows the wait until it is read).
Item {
    id: page
    objectName: "pageUserManagement"
    property var controller: null
    property bool canAdd: false
    property bool canChangeGroup: false
    property bool canDelete: false
    property bool canRename: false
    // Rights shown for a user (true) or for the group (false).
    property bool userRights: false

    function init(c) {
        controller = c
        controller.FillUserManager()
    }
    function selectGroup(row) {
        groupsListModel.selectedIndex = row
        usersListModel.selectedIndex = -1
        userRights = false
    }
    function selectUser(row) {
        usersListModel.selectedIndex = row
        userGroup.model = groupsListModel.getAllGroupsNames()
        userGroup.currentIndex = userManager.getUserGroupIndx(usersListModel.getSelectedName())
        userName.text = usersListModel.getSelectedName()
        userEnabled.checked = usersListModel.getEnabled()
        canRename = userManager.canChangeUserName()
        userRights = true
    }

    Connections {
        target: userManager
        function onSupportedFlagsChanged() {
            page.canChangeGroup = userManager.canChangeGroup()
            page.canAdd = userManager.canAddUser()
            page.canDelete = userManager.canDeleteUser()
            newGroup.model = groupsListModel.getAllGroupsNames()
            // A new user starts with every right of the group offered first.
            userManager.updateNewRights(newGroup.currentIndex)
            groupsListModel.selectedIndex = 0
            usersListModel.selectedIndex = 0
            groupsFilter.text = ""
            usersFilter.text = ""
        }
        function onUserRenemed() {
            groupsListModel.selectedIndex = groupsListModel.selectedIndex
            usersListModel.selectedIndex = usersListModel.selectedIndex
            groupsListModel.redraw()
        }
    }

    // Narrow settings column: the lists side by side on top, the forms and the rights
    // below, scrolled.
    ScrollView {
        id: scroller
        anchors.fill: parent
        anchors.margins: 12
        clip: true
        contentWidth: availableWidth
        ColumnLayout {
            width: scroller.availableWidth
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Label { text: qsTrId("devices.settings.user_management.groups") }
                    TextField {
                        id: groupsFilter
                        objectName: "groupsFilter"
                        placeholderText: qsTrId("devices.settings.user_management.filter_groups")
                        selectByMouse: true
                        Layout.fillWidth: true
                        onTextChanged: {
                            userManager.setGroupsFilter(text)
                            groupsListModel.selectedIndex = groups.count > 0 ? 0 : -1
                        }
                    }
                    ListView {
                        id: groups
                        Layout.fillWidth: true
                        Layout.preferredHeight: 150
                        clip: true
                        model: groupsListModel
                        delegate: ItemDelegate {
                            width: groups.width
                            objectName: "userGroupRow:" + model.display
                            text: model.display
                            highlighted: index === groupsListModel.selectedIndex
                            onClicked: page.selectGroup(index)
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Label { text: qsTrId("devices.settings.user_management.users") }
                    TextField {
                        id: usersFilter
                        objectName: "usersFilter"
                        placeholderText: qsTrId("devices.settings.user_management.filter_users")
                        selectByMouse: true
                        Layout.fillWidth: true
                        onTextChanged: userManager.setUsersFilter(text)
                    }
                    ListView {
                        id: users
                        Layout.fillWidth: true
                        Layout.preferredHeight: 150
                        clip: true
                        model: usersListModel
                        delegate: ItemDelegate {
                            width: users.width
                            objectName: "userRow:" + model.display
                            text: model.display
                            highlighted: page.userRights && index === usersListModel.selectedIndex
                            onClicked: page.selectUser(index)
                        }
                    }
                }
            }
            Label { text: qsTrId("devices.settings.user_management.group_name") }
            TextField {
                id: groupName
                objectName: "groupNameField"
                placeholderText: qsTrId("devices.settings.user_management.new_group_name")
                selectByMouse: true
                Layout.fillWidth: true
            }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "renameGroupButton"
                    text: qsTrId("common.buttons.rename")
                    enabled: page.canChangeGroup && groupName.text !== ""
                    onClicked: userManager.editGroup(groupsListModel.getSelectedName(), groupName.text)
                }
                Button {
                    objectName: "deleteGroupButton"
                    text: qsTrId("common.buttons.delete")
                    enabled: page.canDelete
                    onClicked: userManager.deleteGroup(groupsListModel.getSelectedName())
                }
            }
            Label { text: qsTrId("devices.settings.user_management.rights") }
            ListView {
                id: rights
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(contentHeight, 240)
                clip: true
                model: rightsListModel
                delegate: CheckDelegate {
                    width: rights.width
                    objectName: "userRightRow:" + model.display
                    text: model.display
                    checked: rightsListModel.getCheckState(index) === Qt.Checked
                    onToggled: rightsListModel.check(index, checked)
                }
            }
            Button {
                objectName: "saveRightsButton"
                text: qsTrId("common.buttons.save")
                onClicked: page.userRights ? userManager.updateUserPerms(usersListModel.getSelectedName())
                                           : userManager.updateGroupPerms(groupsListModel.getSelectedName())
            }
            Label { text: qsTrId("devices.settings.user_management.user_name"); font.bold: true }
            TextField {
                id: userName
                objectName: "userNameField"
                placeholderText: qsTrId("devices.settings.user_management.user_name")
                selectByMouse: true
                Layout.fillWidth: true
                enabled: page.canRename
            }
            Label { text: qsTrId("devices.settings.user_management.group") }
            ComboBox {
                id: userGroup
                objectName: "userGroupChoice"
                Layout.fillWidth: true
            }
            Label { text: qsTrId("devices.settings.user_management.password") }
            TextField {
                id: userPassword
                objectName: "userPasswordField"
                placeholderText: qsTrId("devices.settings.user_management.password_unchanged")
                Layout.fillWidth: true
                echoMode: TextInput.Password
            }
            Flow {
                Layout.fillWidth: true
                spacing: 6
                CheckBox { id: userEnabled; objectName: "userEnabled"; text: qsTrId("devices.settings.user_management.enabled") }
                Button {
                    objectName: "editUserButton"
                    text: qsTrId("common.buttons.save")
                    enabled: page.userRights && userName.text !== ""
                    onClicked: {
                        userManager.editUser(usersListModel.getSelectedName(), userName.text,
                                             userGroup.currentText, userPassword.text, userEnabled.checked)
                        userPassword.text = ""
                    }
                }
                Button {
                    objectName: "deleteUserButton"
                    text: qsTrId("common.buttons.delete")
                    enabled: page.canDelete && page.userRights
                    onClicked: userManager.deleteUser(usersListModel.getSelectedName())
                }
            }
            Label { text: qsTrId("devices.settings.user_management.add_user"); font.bold: true }
            TextField {
                id: newUser
                objectName: "newUserField"
                placeholderText: qsTrId("devices.settings.user_management.new_user_name")
                selectByMouse: true
                Layout.fillWidth: true
            }
            Label { text: qsTrId("devices.settings.user_management.group") }
            ComboBox {
                id: newGroup
                objectName: "newUserGroup"
                Layout.fillWidth: true
                enabled: newGroupName.text === ""
                onActivated: userManager.updateNewRights(index)
                delegate: ItemDelegate {
                    objectName: "newUserGroupItem:" + modelData
                    width: newGroup.width
                    text: modelData
                    highlighted: newGroup.highlightedIndex === index
                }
            }
            TextField {
                id: newGroupName
                objectName: "newGroupField"
                placeholderText: qsTrId("devices.settings.user_management.new_group_optional")
                selectByMouse: true
                Layout.fillWidth: true
                // A new group may take any right; a user of a group only the group's.
                readonly property bool forNewGroup: text !== ""
                onForNewGroupChanged: forNewGroup ? userManager.updateNewRights()
                                                  : userManager.updateNewRights(newGroup.currentIndex)
            }
            Label { text: qsTrId("devices.settings.user_management.new_rights") }
            ListView {
                id: newRights
                objectName: "newRightsList"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(contentHeight, 240)
                clip: true
                model: newRightsListModel
                delegate: CheckDelegate {
                    width: newRights.width
                    objectName: "newRightRow:" + model.display
                    text: model.display
                    checked: newRightsListModel.getCheckState(index) === Qt.Checked
                    onToggled: newRightsListModel.check(index, checked)
                }
            }
            Button {
                objectName: "addUserButton"
                text: qsTrId("common.buttons.add")
                enabled: page.canAdd && newUser.text !== ""
                onClicked: {
                    if (newGroupName.text !== "")
                        userManager.addUserGroup(newUser.text, newGroupName.text)
                    else
                        userManager.addUser(newUser.text, newGroup.currentText)
                    newUser.text = ""
                    newGroupName.text = ""
                }
            }
        }
    }
}
