#pragma once
// The person table of a face terminal's list page: the persons of one page, a check
// mark per row and the last measured width of each column. Owned by SortFilterTable,
// which fills and clears it; lives on the thread of its owner.
#include "vsdk/api/VSDK_types.h"

#include <QAbstractTableModel>
#include <QList>
#include <QVector>

class QFont;

class DatabaseUser : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TableRoles { TypeRole = Qt::UserRole + 1, TableRolesSize };
    Q_ENUM(TableRoles)

    static constexpr int kColumns = 17;
    // Widest a column is made once a person is in the table.
    static constexpr int kMaxWidth = 100;

    explicit DatabaseUser(QObject *parent = nullptr);
    ~DatabaseUser() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    void clear();
    void appendPersons(const QVector<VSDK_STD_Person> &persons);
    // Replaces the persons, every row unchecked, as one reset of the views.
    void resetPersons(const QVector<VSDK_STD_Person> &persons);
    // Unchecks every row, as one reset of the views.
    void resetChecks();
    // Width of column c for its header and cells, in pixels of the font (the default
    // one when null); stored as the column's width.
    int measureColumn(int column, const QFont *font = nullptr);

    QVector<VSDK_STD_Person> &persons() { return m_persons; }
    const QVector<VSDK_STD_Person> &persons() const { return m_persons; }
    QList<bool> &checks() { return m_checks; }
    const QList<bool> &checks() const { return m_checks; }
    QVector<int> &widths() { return m_widths; }

    // The texts of column c for one person, and the length it counts for widths.
    static QVariant displayText(const VSDK_STD_Person &person, int column);
    static int cellLength(const VSDK_STD_Person &person, int column);
    static const char *headerId(int column);

private:
    QVector<VSDK_STD_Person> m_persons;
    QVector<int> m_widths;
    QList<bool> m_checks;
};
