/*
 * Keeps the saved accounts as a flat list of heap objects that the model owns, and exposes them to
 * views by role. Rows are addressed by position, so an index held by a caller can point at another
 * account after a removal. Changes to the list run between the matching begin and end calls of the
 * Qt model, and in-place edits emit dataChanged, which keeps attached views in step. E-mails are
 * normalized on the way in and again when compared.
 */
#include "Cloud/CloudAccountsModel.h"

#include <QDebug>

CloudAccount::CloudAccount(const QString &email, const QString &password)
    : email(CloudAccountsModel::normalizedEmail(email)), password(password) {}

CloudAccountsModel::CloudAccountsModel(QObject *parent) : QAbstractListModel(parent) {}

CloudAccountsModel::~CloudAccountsModel() {
    qDeleteAll(accountsList);
}

int CloudAccountsModel::rowCount(const QModelIndex &parent) const {
    // A list has no children, so a valid parent, meaning one of the rows, reports 0.
    return parent.isValid() ? 0 : accountsList.size();
}

QVariant CloudAccountsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || !valid(index.row()))
        return {};
    const CloudAccount *account = accountsList.at(index.row());
    switch (role) {
    case HighlightedRole:
        return account->highlighted;
    case CheckedRole:
        return account->checked;
    case EmailRole:
        return account->email;
    case PasswordRole:
        return account->password;
    default:
        return {};
    }
}

QHash<int, QByteArray> CloudAccountsModel::roleNames() const {
    return {{HighlightedRole, "accountHighlighted"},
            {CheckedRole, "accountChecked"},
            {EmailRole, "accountEmail"},
            {PasswordRole, "accountPassword"}};
}

// Highlighting is exclusive here: the other rows are cleared first, so cleanAll goes out while no
// row is highlighted. A row already highlighted returns early and emits nothing.
void CloudAccountsModel::setHighlighted(int index) {
    if (!valid(index) || accountsList.at(index)->highlighted)
        return;
    clearHighlighted();
    CloudAccount *item = accountsList.at(index);
    item->highlighted = true;
    qDebug() << "CloudAccountsModel::setHighlighted " << index;
    qDebug() << "item->highlighted " << item->highlighted;
    qDebug() << "this->accountsList->highlighted " << accountsList.at(index)->highlighted;
    const QModelIndex changed = this->index(index);
    emit dataChanged(changed, changed);
}

void CloudAccountsModel::clearHighlighted() {
    for (int row = 0; row < accountsList.size(); ++row) {
        CloudAccount *item = accountsList.at(row);
        item->highlighted = false;
        qDebug() << "CloudAccountsModel::clearHighlighted ";
        qDebug() << "item index " << row;
        qDebug() << "item->highlighted " << item->highlighted;
        qDebug() << "this->accountsList->highlighted " << accountsList.at(row)->highlighted;
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed);
    }
    emit cleanAll();
}

// The new row is the size before the append: with 2 accounts it is row 2. An e-mail already in the
// list is not rejected, so callers check containsEMail first if they need it unique.
void CloudAccountsModel::addNewAccount(QString email, QString password, bool bSendNotify) {
    qDebug() << "addNewAccount" << email;
    auto *account = new CloudAccount(email, password);
    const int row = accountsList.size();
    qDebug() << "rowCount" << row;
    beginInsertRows(QModelIndex(), row, row);
    accountsList.append(account);
    endInsertRows();
    // Sent after endInsertRows, so a handler can already read the new row.
    if (bSendNotify)
        emit newAccountAdded(row);
}

void CloudAccountsModel::editAccount(int index, QString email, QString password) {
    if (!valid(index))
        return;
    CloudAccount *account = accountsList.at(index);
    // The highlighted and checked flags stay as they were.
    account->email = normalizedEmail(email);
    account->password = password;
    const QModelIndex changed = this->index(index);
    emit dataChanged(changed, changed);
}

void CloudAccountsModel::deleteAccount(int index) {
    if (!valid(index))
        return;
    beginRemoveRows(QModelIndex(), index, index);
    delete accountsList.takeAt(index);
    endRemoveRows();
    // Later rows move up by one: with row 2 highlighted, deleting row 0 leaves the highlight on
    // row 1, which is announced again there. If the deleted row was the highlighted one, nothing
    // is highlighted afterwards.
    for (int row = 0; row < accountsList.size(); ++row) {
        if (accountsList.at(row)->highlighted) {
            const QModelIndex changed = this->index(row);
            emit dataChanged(changed, changed);
            break;
        }
    }
}

void CloudAccountsModel::deleteAllAccounts() {
    // An empty list would give the range 0 to -1, which beginRemoveRows does not accept.
    if (accountsList.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, accountsList.size() - 1);
    qDeleteAll(accountsList);
    accountsList.clear();
    endRemoveRows();
}

// Ignores case and outer spaces, so " Ann@Mail " finds "ann@mail". The first match wins, and -1
// means none.
int CloudAccountsModel::getIndexByEMail(QString email) const {
    const QString wanted = normalizedEmail(email);
    for (int row = 0; row < accountsList.size(); ++row)
        if (normalizedEmail(accountsList.at(row)->email) == wanted)
            return row;
    return -1;
}

bool CloudAccountsModel::containsEMail(QString email) const {
    return getIndexByEMail(email) >= 0;
}

void CloudAccountsModel::setAccounts(const QList<CloudAccount *> &accounts) {
    beginResetModel();
    // The old accounts are destroyed here, so the new list must not reuse pointers the model
    // already holds.
    qDeleteAll(accountsList);
    accountsList = accounts;
    endResetModel();
}

const CloudAccount *CloudAccountsModel::account(int index) const {
    return valid(index) ? accountsList.at(index) : nullptr;
}
