/*
 * Keeps one copy of a device's users, groups and rights, m_record, and turns page actions into
 * device calls. A read goes from fill on a worker through applyRead to onManagerFilled, which
 * loads the list models; their selection signals lead back to onGroupSelected and onUserSelected,
 * which narrow the lists from the record. A change passes through startTask and looks its target
 * up in the record. Accepted additions and deletions are followed by a fresh fill, while edits
 * write the record themselves and restore it when the device refuses.
 */
#include "UserManager/UserManager.h"

#include "Utils/DeviceSettings.h"
#include "Utils/Dialog.h"
#include "vsdk/api/VSDK.h"

#include <QQmlContext>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>

namespace {

// Atomic because setTaskPauseMs may write it while pool threads read it in pause.
std::atomic<int> g_pauseMs{1000};

const char kError[] = "devices.settings.user_management.notifications.error";
const char kUserExists[] = "user.credentials.errors.user_already_exist";
const char kGroupNotEmpty[] = "devices.settings.user_management.notifications.cannot_delete_non_empty_group";
// Shown as they stand: no message ids of their own.
const char kGroupExists[] = "TR - A group with that name already exists";
const char kLogInAgain[] = "TR - The main user information has been modified, please log in again";

void pause(int times = 1) {
    QThread::msleep(static_cast<unsigned long>(g_pauseMs.load() * times));
}

std::string bytes(const QString &text) {
    return text.toUtf8().toStdString();
}

QByteArray qbytes(const std::string &text) {
    return QByteArray(text.data(), int(text.size()));
}

NameList names(const std::vector<std::string> &list) {
    NameList out;
    for (const std::string &s : list)
        out.append(qbytes(s));
    return out;
}

std::vector<std::string> strings(const NameList &list) {
    std::vector<std::string> out;
    for (const QByteArray &b : list)
        out.push_back(b.toStdString());
    return out;
}

// Compares as QString so that letter case is folded for whole characters, not for single UTF-8
// bytes.
bool sameIgnoringCase(const std::string &a, const std::string &b) {
    return QString::fromUtf8(a.c_str()).compare(QString::fromUtf8(b.c_str()), Qt::CaseInsensitive) == 0;
}

std::string upper(const std::string &s) {
    return QString::fromUtf8(s.c_str()).toUpper().toUtf8().toStdString();
}

} // namespace

// Both signals are handled directly on the GUI thread, so a setSelectedIndex call returns only
// after the dependent lists have been refilled.
UserManager::UserManager(UiChannel &ui, QObject *parent) : QObject(parent), ui(ui) {
    connect(&m_groups, &GroupsListModel::selectedIndxChanged, this, &UserManager::onGroupSelected);
    connect(&m_users, &UsersListModel::selectedIndxChanged, this, &UserManager::onUserSelected);
}

// The tasks capture this and use the record and the models, so they must end before any member is
// destroyed.
UserManager::~UserManager() {
    m_tasks.waitForFinished();
}

// A negative value becomes 0; cast to unsigned in pause it would turn into an enormous sleep.
void UserManager::setTaskPauseMs(int ms) {
    g_pauseMs = std::max(0, ms);
}

// The context takes no ownership: the models are members of this object, which must outlive their
// use from QML.
void UserManager::registerContextProperties(QQmlContext *context) {
    if (!context)
        return;
    context->setContextProperty(QStringLiteral("groupsListModel"), &m_groups);
    context->setContextProperty(QStringLiteral("usersListModel"), &m_users);
    context->setContextProperty(QStringLiteral("rightsListModel"), &m_rights);
    context->setContextProperty(QStringLiteral("newRightsListModel"), &m_newRights);
    context->setContextProperty(QStringLiteral("userManager"), this);
}

// --- reading --------------------------------------------------------------------------

void UserManager::fill(VSDK_LoginId loginId) {
    if (loginId == 0) {
        showId(kError);
        closeWait();
        return;
    }
    VSDK_UserPermissionsManager read;
    // A refused read still shows what the backend left, but no longer without a word.
    VSDK_Result result;
    if (!VSDK_FillUserPermissionsManager(loginId, &read, &result))
        showId(kError);
    // The capability answers wait for the layer's lock like any device call: asked here,
    // in the device's order, never from the GUI thread.
    static const struct {
        int capability;
        int flag;
    } capabilities[] = {
        {10, eUM_CanAddUser}, {8, eUM_CanChangeGroup}, {11, eUM_CanDeleteUser}, {9, eUM_CanChangleUserName}};
    // Ors one bit per supported capability: if only 10 and 11 are supported, the result is 1 | 256
    // = 257, so canAddUser and canDeleteUser answer true and the other two false.
    int supported = 0;
    for (const auto &c : capabilities)
        if (VSDK_getSupported(loginId, c.capability))
            supported |= c.flag;
    // The record is captured by value because the local one is gone by the time the queued call
    // runs.
    QMetaObject::invokeMethod(
        this, [this, loginId, read, supported] { applyRead(loginId, read, supported); },
        Qt::QueuedConnection);
}

// Without a m_current callback every read is accepted. A dropped read still closes the wait, and
// m_loginId keeps the device that the change tasks address.
void UserManager::applyRead(VSDK_LoginId loginId, const VSDK_UserPermissionsManager &read, int supported) {
    // The page of an earlier connection: its lists stay as they are.
    if (m_current && m_current() != loginId) {
        closeWait();
        return;
    }
    m_record = read;
    m_loginId = loginId;
    m_supported = supported;
    closeWait();
    onManagerFilled();
}

void UserManager::onManagerFilled() {
    // Asked before setAllGroups replaces the names this index refers to.
    const int remembered = m_groups.getIndexFromAllGroups();
    NameList all;
    for (const VSDK_GroupInfo &g : m_record.groups)
        all.append(qbytes(g.name));
    m_groups.setGroups(all);
    m_groups.setAllGroups(all);
    if (remembered != m_groups.selectedIndex())
        m_groups.setSelectedIndex(remembered);
    // Names and flags are filled in one pass, so position i means the same user in both.
    NameList users;
    std::vector<bool> enabled;
    for (const VSDK_UserInfo &u : m_record.users) {
        users.append(qbytes(u.name));
        enabled.push_back(u.enabled);
    }
    m_users.setUsers(users);
    m_users.setEnabledFlags(enabled);
    m_rights.setRights(names(m_record.allRights));
    m_newRights.setRights(names(m_record.allRights));
    m_newRights.checkAll();
    // The flags were read with the record, on the worker.
    emit supportedFlagsChanged();
}

// --- selection, filters and queries ---------------------------------------------------

VSDK_UserInfo *UserManager::findUser(const std::string &name) {
    for (VSDK_UserInfo &u : m_record.users)
        if (u.name == name)
            return &u;
    return nullptr;
}

VSDK_GroupInfo *UserManager::findGroup(const std::string &name) {
    for (VSDK_GroupInfo &g : m_record.groups)
        if (g.name == name)
            return &g;
    return nullptr;
}

// The filter is a case-sensitive byte search within the name; an empty one matches every user of
// the group.
void UserManager::showUsersOf(const std::string &group, const QByteArray &filter) {
    NameList shown;
    std::vector<bool> enabled;
    for (const VSDK_UserInfo &u : m_record.users) {
        if (u.groupName != group || !qbytes(u.name).contains(filter))
            continue;
        shown.append(qbytes(u.name));
        enabled.push_back(u.enabled);
    }
    m_users.setUsers(shown);
    m_users.setEnabledFlags(enabled);
}

void UserManager::onGroupSelected() {
    // Cleared before the lookup, so a selection that is not in the record leaves no users of the
    // previous group on show.
    m_users.setUsers({});
    const VSDK_GroupInfo *group = findGroup(bytes(m_groups.getSelectedName()));
    if (!group)
        return;
    showUsersOf(group->name, QByteArray());
    m_rights.setRights(names(m_record.allRights));
    // Rows of m_rights follow the order of allRights, so an offset there is also the row: with
    // rights A, B, C and a group holding only C, the offset is 2 and row 2 is ticked. A group
    // right missing from allRights has no row and is skipped.
    const auto &all = m_record.allRights;
    for (const std::string &right : group->rights) {
        const auto it = std::find(all.begin(), all.end(), right);
        if (it != all.end())
            m_rights.check(int(it - all.begin()), true);
    }
    m_rights.refresh();
}

void UserManager::onUserSelected() {
    const VSDK_UserInfo *user = findUser(bytes(m_users.getSelectedName()));
    if (!user)
        return;
    const VSDK_GroupInfo *group = findGroup(bytes(m_groups.getSelectedName()));
    if (!group)
        return;
    // A user is offered only the rights of the selected group.
    m_rights.setRights(names(group->rights));
    // Here the rows follow the group's rights instead, so offsets are taken in that list. A right
    // the user holds outside the group gets no row.
    for (const std::string &right : user->rights) {
        const auto it = std::find(group->rights.begin(), group->rights.end(), right);
        if (it != group->rights.end())
            m_rights.check(int(it - group->rights.begin()), true);
    }
    m_rights.refresh();
}

// Replaces only the shown groups; the full list given to setAllGroups stays as it was.
void UserManager::setGroupsFilter(QString sGroup) {
    const QByteArray filter = sGroup.toUtf8();
    NameList shown;
    for (const VSDK_GroupInfo &g : m_record.groups)
        if (qbytes(g.name).contains(filter))
            shown.append(qbytes(g.name));
    m_groups.setGroups(shown);
}

void UserManager::setUsersFilter(QString sUser) {
    showUsersOf(bytes(m_groups.getSelectedName()), sUser.toUtf8());
}

// The index counts in m_record.groups, not in the filtered list. With two groups, 0 and 1 pick a
// group, a negative value picks all rights, and 2 leaves the list and its ticks untouched.
void UserManager::updateNewRights(int nGroupIndx) {
    if (nGroupIndx < 0)
        m_newRights.setRights(names(m_record.allRights));
    else if (size_t(nGroupIndx) < m_record.groups.size())
        m_newRights.setRights(names(m_record.groups[size_t(nGroupIndx)].rights));
    else
        return;
    m_newRights.checkAll();
}

QString UserManager::getUserGroup(QString username) const {
    if (username.isEmpty())
        return QString();
    const std::string name = bytes(username);
    for (const VSDK_UserInfo &u : m_record.users)
        if (u.name == name)
            return QString::fromUtf8(u.groupName.c_str());
    return QString();
}

// Gives a position in m_record.groups, the numbering updateNewRights takes. An empty name, an
// unknown user and a group absent from the record all give -1, which updateNewRights reads as all
// rights.
int UserManager::getUserGroupIndx(QString username) const {
    if (username.isEmpty())
        return -1;
    const std::string name = bytes(username);
    for (const VSDK_UserInfo &u : m_record.users) {
        if (u.name != name)
            continue;
        for (size_t i = 0; i < m_record.groups.size(); ++i)
            if (m_record.groups[i].name == u.groupName)
                return int(i);
        return -1;
    }
    return -1;
}

// --- change tasks ---------------------------------------------------------------------

void UserManager::startTask(int pauses, std::function<void()> body) {
    // Shown before the task is queued, so that a body finishing quickly cannot close a wait that
    // is not up yet. Each body must see to closing it on every way out.
    ui.showUncanceledWait(QString(), QString());
    m_tasks.addFuture(QtConcurrent::run([pauses, body = std::move(body)] {
        pause(pauses);
        body();
    }));
}

void UserManager::addUser(QString sUsername, QString sGroup) {
    // The texts are converted here and captured by value, so the task does not depend on the
    // caller's strings.
    startTask(1, [this, name = bytes(sUsername), group = bytes(sGroup)] { runAddUser(name, group); });
}

void UserManager::runAddUser(const std::string &name, const std::string &group) {
    // This early exit closes the wait itself; the path below leaves that to fill.
    if (findUser(name)) {
        showId(kUserExists);
        closeWait();
        return;
    }
    VSDK_UserInfo user;
    user.name = name;
    user.groupName = group;
    user.rights = strings(m_newRights.tickedRights());
    user.enabled = false;
    if (!VSDK_AddUser(m_loginId, &user, nullptr))
        showId(kError);
    // Runs after a refusal too. The new user is not put into the record by hand but arrives with
    // this read, made directly since the task is already on a worker.
    fill(m_loginId);
}

void UserManager::addUserGroup(QString sUserName, QString sNEwGroup) {
    startTask(1, [this, name = bytes(sUserName), group = bytes(sNEwGroup)] { runAddUserGroup(name, group); });
}

void UserManager::runAddUserGroup(const std::string &name, const std::string &groupName) {
    if (findUser(name)) {
        showId(kUserExists);
        closeWait();
        return;
    }
    // Both names are checked before the first device call, so a clash on either leaves the device
    // unchanged.
    if (findGroup(groupName)) {
        showText(QString::fromLatin1(kGroupExists));
        closeWait();
        return;
    }
    VSDK_GroupInfo group;
    group.name = groupName;
    group.rights = strings(m_newRights.tickedRights());
    // The group goes first because the user refers to it by name. If it is refused, no user is
    // sent and nothing is read again.
    if (!VSDK_AddGroup(m_loginId, &group, nullptr)) {
        showId(kError);
        closeWait();
        return;
    }
    VSDK_UserInfo user;
    user.name = name;
    user.groupName = groupName;
    user.rights = group.rights;
    user.enabled = false;
    if (!VSDK_AddUser(m_loginId, &user, nullptr))
        showId(kError);
    fill(m_loginId);
}

void UserManager::deleteUser(QString sUsername) {
    startTask(1, [this, name = bytes(sUsername)] {
        const VSDK_UserInfo *stored = findUser(name);
        if (!stored) {
            closeWait();
            return;
        }
        // The call works on a copy, so the record stays as read until fill replaces it.
        VSDK_UserInfo copy = *stored;
        if (!VSDK_DeleteUser(m_loginId, &copy, nullptr))
            showId(kError);
        fill(m_loginId);
    });
}

void UserManager::deleteGroup(QString sGroup) {
    startTask(1, [this, name = bytes(sGroup)] {
        const VSDK_GroupInfo *stored = findGroup(name);
        if (!stored) {
            closeWait();
            return;
        }
        // Decided from the record, not by asking the device: one user whose group name matches
        // exactly is enough to refuse.
        const bool used = std::any_of(m_record.users.begin(), m_record.users.end(),
                                      [&name](const VSDK_UserInfo &u) { return u.groupName == name; });
        if (used) {
            showId(kGroupNotEmpty);
            closeWait();
            return;
        }
        VSDK_GroupInfo copy = *stored;
        if (!VSDK_DeleteGroup(m_loginId, &copy, nullptr))
            showId(kError);
        fill(m_loginId);
    });
}

void UserManager::updateUserPerms(QString sUsername) {
    startTask(1, [this, name = bytes(sUsername)] {
        VSDK_UserInfo *stored = findUser(name);
        if (!stored) {
            closeWait();
            return;
        }
        // A full copy, not a reference: it has to survive the change below to undo it on refusal.
        const VSDK_UserInfo kept = *stored;
        // The ticked names replace the whole set, so rights that the list did not offer are not
        // carried over.
        stored->rights = strings(m_rights.tickedRights());
        if (!VSDK_ModifyUser(m_loginId, name, std::string(), stored, nullptr)) {
            *stored = kept;
            showId(kError);
        }
        pause();
        closeWait();
    });
}

void UserManager::updateGroupPerms(QString sGroup) {
    startTask(1, [this, name = bytes(sGroup)] {
        VSDK_GroupInfo *stored = findGroup(name);
        if (!stored) {
            closeWait();
            return;
        }
        const VSDK_GroupInfo kept = *stored;
        // Only the group's own entry changes; the rights stored with its users are left alone.
        stored->rights = strings(m_rights.tickedRights());
        if (!VSDK_ModifyGroup(m_loginId, name, stored, nullptr)) {
            *stored = kept;
            showId(kError);
        }
        pause();
        closeWait();
    });
}

void UserManager::editGroup(QString sCurrGroupName, QString sGroupName) {
    startTask(1, [this, current = bytes(sCurrGroupName), name = bytes(sGroupName)] {
        VSDK_GroupInfo *stored = findGroup(current);
        if (!stored) {
            closeWait();
            return;
        }
        const VSDK_GroupInfo kept = *stored;
        stored->name = name;
        // The old name is passed separately as the key, since stored already carries the new one.
        if (!VSDK_ModifyGroup(m_loginId, current, stored, nullptr)) {
            *stored = kept;
            showId(kError);
        }
        pause();
        closeWait();
    });
}

void UserManager::editUser(QString sCurrUserName, QString sUsername, QString sGroup, QString sPass,
                           bool bEnable) {
    startTask(2,
              [this, current = bytes(sCurrUserName), name = bytes(sUsername), group = bytes(sGroup),
               password = bytes(sPass), bEnable] { runEditUser(current, name, group, password, bEnable); });
}

void UserManager::runEditUser(const std::string &current, const std::string &name, const std::string &group,
                              const std::string &password, bool enable) {
    VSDK_UserInfo *stored = findUser(current);
    if (!stored) {
        closeWait();
        return;
    }
    // The add tasks compare exactly; a rename compares ignoring letter case.
    if (!sameIgnoringCase(current, name)) {
        const bool taken =
            std::any_of(m_record.users.begin(), m_record.users.end(),
                        [&name](const VSDK_UserInfo &u) { return sameIgnoringCase(u.name, name); });
        if (taken) {
            showId(kUserExists);
            closeWait();
            return;
        }
    }
    const VSDK_UserInfo kept = *stored;
    stored->groupName = group;
    stored->name = name;
    stored->enabled = enable;
    if (!VSDK_ModifyUser(m_loginId, current, password, stored, nullptr)) {
        *stored = kept;
        showId(kError);
    } else {
        // Without the add-user flag the group is named after its user in capitals, and the record
        // follows: renaming "bob" to "carl" turns group "BOB" into "CARL" and overrides the group
        // passed in.
        if (!(m_supported & eUM_CanAddUser)) {
            const std::string renamed = upper(name);
            stored->groupName = renamed;
            const std::string oldGroup = upper(current);
            for (VSDK_GroupInfo &g : m_record.groups) {
                if (g.name != oldGroup)
                    continue;
                g.name = renamed;
                // The list models belong to the GUI thread.
                QMetaObject::invokeMethod(
                    &m_groups, [this, renamed] { m_groups.renameSelected(qbytes(renamed)); },
                    Qt::QueuedConnection);
                break;
            }
        }
        const QString factory = Utils::factoryUserName();
        // Compares with the password held before the edit. Changing it for the factory user ends
        // the session, so this path returns without the pause and without userRenemed.
        if (!password.empty() && password != kept.password && QString::fromUtf8(name.c_str()) == factory) {
            showText(QString::fromLatin1(kLogInAgain));
            VSDK_logout(m_loginId, nullptr);
            closeWait();
            return;
        }
    }
    pause();
    closeWait();
    // Emitted on the pool thread, so automatic connections to objects of the GUI thread are
    // queued.
    emit userRenemed();
}
