#pragma once
// A list model of gadget values whose roles are the gadget's properties:
// property i gets the role Qt::UserRole + i and its own name as role name.
#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMetaProperty>

template <typename T> class GenericItemModel : public QAbstractListModel {
public:
    explicit GenericItemModel(QObject *parent = nullptr) : QAbstractListModel(parent) {
        const QMetaObject &meta = T::staticMetaObject;
        for (int i = 0; i < meta.propertyCount(); ++i)
            roles.insert(Qt::UserRole + i, meta.property(i).name());
    }

    int rowCount(const QModelIndex & = QModelIndex()) const override { return items.size(); }
    QHash<int, QByteArray> roleNames() const override { return roles; }

protected:
    QList<T> items;
    QHash<int, QByteArray> roles;
};
