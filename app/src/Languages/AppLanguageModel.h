/*
 * Declares the list model of languages, which takes its storage and role table from
 * GenericItemModel and adds editing calls that QML can use.
 */
#pragma once
#include "Languages/AppLanguage.h"
#include "Languages/GenericItemModel.h"

#include <QObject>

// The languages offered by the settings page, exposed as "appLanguageModel".
class AppLanguageModel : public GenericItemModel<AppLanguage> {
    Q_OBJECT
public:
    explicit AppLanguageModel(QObject *parent = nullptr) : GenericItemModel<AppLanguage>(parent) {}

    Q_INVOKABLE QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return roles; }

    // Returns a copy; a changed language reaches the list only through setItem().
    Q_INVOKABLE AppLanguage getItem(int index) const;
    Q_INVOKABLE void setItem(int index, const AppLanguage &item);
    Q_INVOKABLE void appendItem(const AppLanguage &item);
    Q_INVOKABLE void removeItem(int index);
    Q_INVOKABLE void clearItems();
};
