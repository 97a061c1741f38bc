/*
 * Holds the names of groups, users and rights as UTF-8 bytes and serves them to Qt views as flat
 * lists. A setter swaps the names inside a model reset, after which the view asks for rows again
 * and gets its text through one shared helper. Groups and users also keep a selected row, which
 * new names do not reset, so its readers check the range again. Rights keep a tick per row in a
 * vector parallel to the names.
 */
#include "UserManager/UserListModels.h"

namespace {

QVariant nameAt(const NameList &names, const QModelIndex &index, int role) {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() < 0 || index.row() >= names.size())
        return QVariant();
    return QString::fromUtf8(names.at(index.row()));
}

// A row of -1 or one past the end gives an empty string, so a stale selection is harmless here.
QString nameOrEmpty(const NameList &names, int row) {
    return row >= 0 && row < names.size() ? QString::fromUtf8(names.at(row)) : QString();
}

QStringList strings(const NameList &names) {
    QStringList out;
    out.reserve(names.size());
    for (const QByteArray &n : names)
        out.append(QString::fromUtf8(n));
    return out;
}

} // namespace

// --- groups ---------------------------------------------------------------------------

int GroupsListModel::rowCount(const QModelIndex &parent) const {
    // A valid parent is a row of this flat list and has no children.
    return parent.isValid() ? 0 : m_names.size();
}

QVariant GroupsListModel::data(const QModelIndex &index, int role) const {
    return nameAt(m_names, index, role);
}

// Only the upper bound is refused: with 3 names, 3 leaves the old selection and emits nothing,
// while -1 is stored and reads as no selection.
void GroupsListModel::setSelectedIndex(int index) {
    if (index >= m_names.size())
        return;
    m_selected = index;
    emit selectedIndxChanged();
}

QStringList GroupsListModel::getGroupsNames() const {
    return strings(m_names);
}

QString GroupsListModel::getSelectedName() const {
    return nameOrEmpty(m_names, m_selected);
}

QStringList GroupsListModel::getAllGroupsNames() const {
    return strings(m_all);
}

// Translates the selected row into a row of m_all by name: with "b" selected and m_all holding
// "a", "b", the result is 1. A name not found there gives -1.
int GroupsListModel::getIndexFromAllGroups() const {
    if (m_selected < 0 || m_selected >= m_names.size())
        return -1;
    return m_all.indexOf(m_names.at(m_selected));
}

// An empty reset makes views read the rows again, which renameSelected() does not trigger itself.
void GroupsListModel::redraw() {
    beginResetModel();
    endResetModel();
}

void GroupsListModel::setGroups(const NameList &names) {
    beginResetModel();
    m_names = names;
    endResetModel();
}

void GroupsListModel::renameSelected(const QByteArray &newName) {
    if (m_selected < 0 || m_selected >= m_names.size())
        return;
    // Copied before the overwrite, because m_all is searched by the old name.
    const QByteArray old = m_names.at(m_selected);
    m_names[m_selected] = newName;
    const int inAll = m_all.indexOf(old);
    if (inAll >= 0)
        m_all[inAll] = newName;
}

// --- users ----------------------------------------------------------------------------

int UsersListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_names.size();
}

QVariant UsersListModel::data(const QModelIndex &index, int role) const {
    return nameAt(m_names, index, role);
}

void UsersListModel::setSelectedIndex(int index) {
    if (index >= m_names.size())
        return;
    m_selected = index;
    emit selectedIndxChanged();
}

QString UsersListModel::getSelectedName() const {
    return nameOrEmpty(m_names, m_selected);
}

// The flags have their own length, so a selected user without a flag counts as not enabled.
bool UsersListModel::getEnabled() const {
    return m_selected >= 0 && size_t(m_selected) < m_enabled.size() && m_enabled[size_t(m_selected)];
}

void UsersListModel::setUsers(const NameList &names) {
    beginResetModel();
    m_names = names;
    endResetModel();
}

// --- rights ---------------------------------------------------------------------------

int RightsListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_names.size();
}

QVariant RightsListModel::data(const QModelIndex &index, int role) const {
    return nameAt(m_names, index, role);
}

// Rows are checkable, but data() answers only the display role: the tick is read through
// getCheckState().
Qt::ItemFlags RightsListModel::flags(const QModelIndex &index) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_names.size())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
}

void RightsListModel::check(int nIndex, bool bCheck) {
    if (nIndex < 0 || size_t(nIndex) >= m_checked.size())
        return;
    m_checked[size_t(nIndex)] = bCheck;
    emit dataChanged(QModelIndex(), QModelIndex());
}

Qt::CheckState RightsListModel::getCheckState(int row) const {
    const bool set =
        row >= 0 && row < m_names.size() && size_t(row) < m_checked.size() && m_checked[size_t(row)];
    return set ? Qt::Checked : Qt::Unchecked;
}

void RightsListModel::setRights(const NameList &names) {
    beginResetModel();
    m_names = names;
    // One cleared flag per name: ticks of the previous list don't carry over.
    m_checked.assign(size_t(names.size()), false);
    endResetModel();
}

void RightsListModel::checkAll() {
    beginResetModel();
    std::fill(m_checked.begin(), m_checked.end(), true);
    endResetModel();
}

// Keeps list order: names a, b, c with only b unticked give a, c.
NameList RightsListModel::tickedRights() const {
    NameList out;
    for (int i = 0; i < m_names.size() && size_t(i) < m_checked.size(); ++i)
        if (m_checked[size_t(i)])
            out.append(m_names.at(i));
    return out;
}

void RightsListModel::refresh() {
    beginResetModel();
    endResetModel();
}
