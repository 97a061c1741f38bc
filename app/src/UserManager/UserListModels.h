#pragma once
// The three lists of the user-management page: the device's groups, the users of the
// chosen group, and rights with a check mark each. Names are kept as the UTF-8 bytes
// the device reported and become QStrings only when handed out. UserManager is their
// only writer; all calls come from the GUI thread except tickedRights and
// renameSelected, which its tasks call while the wait overlay covers the page.
#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QStringList>

#include <vector>

using NameList = QList<QByteArray>;

class GroupsListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndxChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    int selectedIndex() const { return m_selected; }
    // Takes every value below the row count (negative ones too) and always notifies.
    void setSelectedIndex(int index);

    Q_INVOKABLE QStringList getGroupsNames() const;
    Q_INVOKABLE QString getSelectedName() const;
    Q_INVOKABLE QStringList getAllGroupsNames() const;
    Q_INVOKABLE int getIndexFromAllGroups() const;
    Q_INVOKABLE void redraw();

    void setGroups(const NameList &names);
    void setAllGroups(const NameList &names) { m_all = names; }
    void renameSelected(const QByteArray &newName);

signals:
    void selectedIndxChanged();

private:
    NameList m_names;
    NameList m_all;
    int m_selected = 0;
};

class UsersListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndxChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);

    Q_INVOKABLE QString getSelectedName() const;
    Q_INVOKABLE bool getEnabled() const;

    void setUsers(const NameList &names);
    // A vector of its own length, tested by its own length.
    void setEnabledFlags(const std::vector<bool> &flags) { m_enabled = flags; }

signals:
    void selectedIndxChanged();

private:
    NameList m_names;
    std::vector<bool> m_enabled;
    int m_selected = 0;
};

class RightsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    Q_INVOKABLE void check(int nIndex, bool bCheck);
    Q_INVOKABLE Qt::CheckState getCheckState(int row) const;

    void setRights(const NameList &names);
    void checkAll();
    NameList tickedRights() const;
    void refresh();

private:
    NameList m_names;
    std::vector<bool> m_checked;
};
