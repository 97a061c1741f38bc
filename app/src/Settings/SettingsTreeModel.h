/*
 * Declares a single-column tree model over a shared SettingsRoot, with invokable calls that read,
 * edit, highlight and expand nodes by index. The QAbstractItemModel overrides give views the shape
 * of the tree, while node() and indexOf() translate between indexes and nodes for the other calls.
 * The model has no rows until setRoot supplies a tree.
 */
#pragma once
// The item model of the settings menu ("settingsTreeModel"). No role names: QML reads
// the nodes through item() and writes them back through setSettingsItem/Section.
// Indexes carry the raw address of their node; an invalid index is the root.
#include "Settings/SettingsMenuItem.h"

#include <QAbstractItemModel>

#include <memory>

class SettingsTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit SettingsTreeModel(QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    Q_INVOKABLE SettingsMenuItem item(const QModelIndex &index) const;
    Q_INVOKABLE SettingsSection itemAsSettingsSection(const QModelIndex &index) const;
    Q_INVOKABLE SettingsItem itemAsSettingsItem(const QModelIndex &index) const;
    Q_INVOKABLE void setSettingsSection(const SettingsSection &section, const QModelIndex &index);
    Q_INVOKABLE void setSettingsItem(const SettingsItem &item, const QModelIndex &index);
    Q_INVOKABLE void setHighlighted(const QModelIndex &index);
    Q_INVOKABLE void clearHighlighted(const QModelIndex &baseIndex = QModelIndex());
    Q_INVOKABLE QModelIndex getHighlighted(const QModelIndex &baseIndex = QModelIndex()) const;
    Q_INVOKABLE void switchExpanded(const QModelIndex &index);
    Q_INVOKABLE int getSettingsSectionCount() const;
    // The row counts within the index's own parent; an invalid index gives -1.
    Q_INVOKABLE int indexAsNumber(const QModelIndex &index) const { return index.row(); }
    // Looks at top-level rows only, so a nested index does not survive the round trip through
    // indexAsNumber: row 2 inside a section comes back as top-level row 2.
    Q_INVOKABLE QModelIndex numberAsIndex(int index) const { return this->index(index, 0); }

    void setRoot(std::shared_ptr<SettingsRoot> root);
    std::shared_ptr<SettingsRoot> root() const { return m_root; }

signals:
    void resetSettings();

private slots:
    void onDataChanged(const QModelIndex &, const QModelIndex &, const QVector<int> &) {}
    void onDataChanged(const QModelIndex &, const QModelIndex &) {}

private:
    SettingsMenuItem *node(const QModelIndex &index) const;
    QModelIndex indexOf(SettingsMenuItem *node) const;

    // Ownership is shared with holders of root(), but indexes stay usable only while their nodes
    // live.
    std::shared_ptr<SettingsRoot> m_root;
};
