/*
 * Serves the language rows and edits them, wrapping each change in the model notifications that
 * attached views depend on. An index out of range changes nothing.
 */
#include "Languages/AppLanguageModel.h"

QVariant AppLanguageModel::data(const QModelIndex &index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= items.size() || !roles.contains(role))
        return QVariant();
    // Qt::UserRole + 1 reads property 1, longName. The roles check above keeps unknown roles away
    // from this subtraction.
    return AppLanguage::staticMetaObject.property(role - Qt::UserRole).readOnGadget(&items[row]);
}

AppLanguage AppLanguageModel::getItem(int index) const {
    // A bad index gives a language with three empty texts.
    return index >= 0 && index < items.size() ? items[index] : AppLanguage();
}

void AppLanguageModel::setItem(int index, const AppLanguage &item) {
    if (index < 0 || index >= items.size())
        return;
    items[index] = item;
    // An empty role list tells views that every role may have changed.
    emit dataChanged(this->index(index), this->index(index), {});
}

void AppLanguageModel::appendItem(const AppLanguage &item) {
    beginInsertRows(QModelIndex(), items.size(), items.size());
    items.append(item);
    endInsertRows();
}

void AppLanguageModel::removeItem(int index) {
    if (index < 0 || index >= items.size())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    items.removeAt(index);
    endRemoveRows();
}

void AppLanguageModel::clearItems() {
    beginResetModel();
    items.clear();
    endResetModel();
}
