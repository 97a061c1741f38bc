#pragma once
// The object behind a device's user-management page: reads the device's users, groups
// and rights once per visit, feeds the four list models and carries out additions,
// changes and deletions as tasks on the global thread pool through the VSDK user calls,
// behind the wait overlay the user cannot cancel. The tasks write the record only while
// that overlay covers the page, so the GUI-thread readers never run beside them.
#include "UserManager/UserListModels.h"
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <QFutureSynchronizer>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class QQmlContext;

class UserManager : public QObject {
    Q_OBJECT
public:
    enum eUM {
        eUM_CanAddUser = 1,
        eUM_CanChangeGroup = 16,
        eUM_CanDeleteUser = 256,
        eUM_CanChangleUserName = 4096,
    };
    Q_ENUM(eUM)

    // ui: the main window's channel of the page's waits and messages.
    explicit UserManager(UiChannel &ui, QObject *parent = nullptr);
    explicit UserManager(QObject *parent = nullptr) : UserManager(UiChannel::program(), parent) {}
    ~UserManager() override;

    // Reads the device (the record and the capabilities); runs on a worker thread. The
    // answer lands on the GUI thread, which closes the wait.
    void fill(VSDK_LoginId loginId);
    // The login id of the device whose settings are open: a read of another is dropped.
    void setCurrentLogin(std::function<VSDK_LoginId()> current) { m_current = std::move(current); }
    void registerContextProperties(QQmlContext *context);

    // The pause of every task before it starts (editUser: twice) and after a modify.
    static void setTaskPauseMs(int ms);
    // Waits for the tasks still running.
    void waitForTasks() { m_tasks.waitForFinished(); }

    GroupsListModel &groups() { return m_groups; }
    UsersListModel &users() { return m_users; }
    RightsListModel &rights() { return m_rights; }
    RightsListModel &newRights() { return m_newRights; }
    int supportedFlags() const { return m_supported; }

signals:
    void supportedFlagsChanged();
    void userRenemed();

public slots:
    void onGroupSelected();
    void onUserSelected();

public:
    Q_INVOKABLE void onManagerFilled();
    Q_INVOKABLE bool canAddUser() const { return m_supported & eUM_CanAddUser; }
    Q_INVOKABLE bool canChangeGroup() const { return m_supported & eUM_CanChangeGroup; }
    Q_INVOKABLE bool canDeleteUser() const { return m_supported & eUM_CanDeleteUser; }
    Q_INVOKABLE bool canChangeUserName() const { return m_supported & eUM_CanChangleUserName; }
    Q_INVOKABLE QString getUserGroup(QString username) const;
    Q_INVOKABLE int getUserGroupIndx(QString username) const;
    Q_INVOKABLE void setGroupsFilter(QString sGroup);
    Q_INVOKABLE void setUsersFilter(QString sUser);
    Q_INVOKABLE void addUser(QString sUsername, QString sGroup);
    Q_INVOKABLE void addUserGroup(QString sUserName, QString sNEwGroup);
    Q_INVOKABLE void editUser(QString sCurrUserName, QString sUsername, QString sGroup, QString sPass,
                              bool bEnable = true);
    Q_INVOKABLE void editGroup(QString sCurrGroupName, QString sGroupName);
    Q_INVOKABLE void updateUserPerms(QString sUsername);
    Q_INVOKABLE void updateGroupPerms(QString sGroup);
    Q_INVOKABLE void deleteUser(QString sUsername);
    Q_INVOKABLE void deleteGroup(QString sGroup);
    Q_INVOKABLE void updateNewRights(int nGroupIndx = -1);

private:
    void showText(const QString &text) { ui.showMessage(text, Dialog::Context()); }
    void showId(const char *id) { showText(qtTrId(id)); }
    void closeWait() { ui.closeWait(); }
    void startTask(int pauses, std::function<void()> body);
    void applyRead(VSDK_LoginId loginId, const VSDK_UserPermissionsManager &read, int supported);
    VSDK_UserInfo *findUser(const std::string &name);
    VSDK_GroupInfo *findGroup(const std::string &name);
    void showUsersOf(const std::string &group, const QByteArray &filter);
    void runAddUser(const std::string &name, const std::string &group);
    void runAddUserGroup(const std::string &name, const std::string &group);
    void runEditUser(const std::string &current, const std::string &name, const std::string &group,
                     const std::string &password, bool enable);

    UiChannel &ui;
    GroupsListModel m_groups;
    UsersListModel m_users;
    RightsListModel m_rights;
    RightsListModel m_newRights;
    VSDK_UserPermissionsManager m_record;
    std::atomic<VSDK_LoginId> m_loginId{0};
    int m_supported = 0;
    std::function<VSDK_LoginId()> m_current;
    QFutureSynchronizer<void> m_tasks;
};
