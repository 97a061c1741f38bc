/*
 * Serves a page of persons to a table view, with a check mark in column 0 and person fields in the
 * other columns. The column number ties everything together: kHeaders, displayText() and
 * cellLength() each go by it, so a new or moved column has to be changed in all three. Persons and
 * checks are separate lists matched by row, and the checks may be the shorter one. Changes made
 * through persons() or checks() send no model signals, whereas the methods that replace or add
 * rows announce them.
 */
#include "sortfiltertable/DatabaseUser.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

#include <algorithm>

namespace {

QString utf8(const std::string &s) {
    // The size is passed along, so a zero byte inside the string does not cut the text short.
    return QString::fromUtf8(s.data(), int(s.size()));
}

const char *const kHeaders[DatabaseUser::kColumns] = {
    "",
    "devices.settings.std.id",
    "devices.settings.std.ic",
    "devices.settings.std.type",
    "devices.settings.std.name",
    "devices.settings.std.accn",
    "devices.settings.std.gender",
    "devices.settings.std.photo",
    "devices.settings.std.reg_time",
    "devices.settings.std.birthday",
    "devices.settings.std.cert_type",
    "devices.settings.std.id_number",
    "devices.settings.std.phone_number",
    "devices.settings.std.nation",
    "devices.settings.std.city",
    "devices.settings.std.address",
    "devices.settings.std.note",
};

} // namespace

// Widths stay 0 until measureColumn() is called for the column.
DatabaseUser::DatabaseUser(QObject *parent) : QAbstractTableModel(parent), m_widths(kColumns, 0) {}

DatabaseUser::~DatabaseUser() = default;

int DatabaseUser::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_persons.size();
}

int DatabaseUser::columnCount(const QModelIndex &) const {
    return kColumns;
}

const char *DatabaseUser::headerId(int column) {
    return column >= 0 && column < kColumns ? kHeaders[column] : "";
}

// Column 0 is answered by data() from the check list and ends in the default branch here. Columns
// 1 and 5 both show the person id.
QVariant DatabaseUser::displayText(const VSDK_STD_Person &p, int column) {
    switch (column) {
    case 1:
    case 5:
        return utf8(p.personId);
    case 2:
        return QString::number(p.personParam5);
    case 3:
        // Types other than 2 and 3 show an empty cell.
        return p.personType == 2   ? qtTrId("devices.settings.std.lists.white")
               : p.personType == 3 ? qtTrId("devices.settings.std.lists.vip")
                                   : QString();
    case 4:
        return utf8(p.personName);
    case 6:
        switch (p.sex) {
        case 0:
            return qtTrId("user.gender.not_defined");
        case 1:
            return qtTrId("user.gender.male");
        case 2:
            return qtTrId("user.gender.female");
        default:
            return QString();
        }
    case 7:
        return utf8(p.personPhoto);
    case 8:
        return utf8(p.saveTime);
    case 9:
        return utf8(p.birthday);
    case 10:
        return qtTrId("");
    case 11:
        return utf8(p.idCard);
    case 12:
        return utf8(p.phone);
    case 13:
        return utf8(p.nation);
    case 14:
        return utf8(p.personData1);
    case 15:
        return utf8(p.address);
    case 16:
        return utf8(p.personData4);
    default:
        return QVariant();
    }
}

// Byte lengths of the stored texts: the page's widths have always been compared
// with them as they are.
int DatabaseUser::cellLength(const VSDK_STD_Person &p, int column) {
    switch (column) {
    case 1:
    case 5:
        return int(p.personId.size());
    case 3:
        // Fixed counts, not the length of the translated text, so the measured width does not
        // depend on the length of the translation in the cell.
        return p.personType == 2 ? 9 : p.personType == 3 ? 7 : 0;
    case 4:
        return int(p.personName.size());
    case 6:
        return p.sex == 0 ? 7 : p.sex == 1 ? 4 : p.sex == 2 ? 6 : 0;
    case 8:
        return int(p.saveTime.size());
    case 9:
        return int(p.birthday.size());
    case 11:
        return int(p.idCard.size());
    case 12:
        return int(p.phone.size());
    case 13:
        return int(p.nation.size());
    case 15:
        return int(p.address.size());
    case 16:
        return int(p.personData4.size());
    // Columns 0, 2, 7, 10 and 14 end here: their cells add nothing, and the width comes from the
    // header.
    default:
        return 0;
    }
}

QVariant DatabaseUser::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_persons.size() || index.column() < 0 ||
        index.column() >= kColumns)
        return QVariant();
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        // appendPersons() adds no checks, so a row may have none yet; it reads as unchecked.
        if (column == 0)
            return index.row() < m_checks.size() ? m_checks.at(index.row()) : false;
        return displayText(m_persons.at(index.row()), column);
    }
    if (role == TypeRole)
        return column == 0   ? QStringLiteral("bool")
               : column == 7 ? QStringLiteral("image")
                             : QStringLiteral("string");
    return QVariant();
}

bool DatabaseUser::setData(const QModelIndex &index, const QVariant &value, int role) {
    // A row without an entry in the check list is refused, as writing to it would run past the
    // list's end.
    if (role != Qt::EditRole || !index.isValid() || index.row() < 0 || index.row() >= m_persons.size() ||
        index.row() >= m_checks.size())
        return false;
    m_checks[index.row()] = value.toBool();
    emit dataChanged(index, index);
    return true;
}

QVariant DatabaseUser::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return QVariant();
    return qtTrId(kHeaders[section]);
}

// Column 0 adds editing to the base flags; the others are enabled only, so they can be neither
// selected nor edited.
Qt::ItemFlags DatabaseUser::flags(const QModelIndex &index) const {
    if (index.column() == 0)
        return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled;
}

QHash<int, QByteArray> DatabaseUser::roleNames() const {
    QHash<int, QByteArray> names = QAbstractTableModel::roleNames();
    names.insert(TypeRole, "type");
    names.insert(Qt::DisplayRole, "display");
    names.insert(Qt::EditRole, "edit");
    return names;
}

// The measured widths are kept.
void DatabaseUser::clear() {
    beginResetModel();
    m_persons.clear();
    m_checks.clear();
    endResetModel();
}

void DatabaseUser::appendPersons(const QVector<VSDK_STD_Person> &persons) {
    // Without this the range below would end before it starts, which beginInsertRows() does not
    // allow. Adding 5 persons to 10 announces rows 10 to 14; adding none would announce 10 to 9.
    if (persons.isEmpty())
        return;
    beginInsertRows(QModelIndex(), m_persons.size(), m_persons.size() + persons.size() - 1);
    m_persons += persons;
    endInsertRows();
}

void DatabaseUser::resetPersons(const QVector<VSDK_STD_Person> &persons) {
    beginResetModel();
    m_persons = persons;
    // The checks are rebuilt before the reset ends, so when the views read again each row has its
    // own entry and no mark of the former persons is carried over.
    m_checks.clear();
    for (int i = 0; i < m_persons.size(); ++i)
        m_checks.append(false);
    endResetModel();
}

void DatabaseUser::resetChecks() {
    beginResetModel();
    m_checks.clear();
    for (int i = 0; i < m_persons.size(); ++i)
        m_checks.append(false);
    endResetModel();
}

int DatabaseUser::measureColumn(int column, const QFont *font) {
    if (column < 0 || column >= kColumns)
        return 0;
    // The header is measured in pixels of this font, while cells count by cellLength(). A header
    // of 60 pixels including " ^" gives 68; a 20-byte name leaves it at 68, and a 120-byte address
    // is cut to 100.
    const QFontMetrics metrics(font ? *font : QGuiApplication::font());
    int w =
        metrics.horizontalAdvance(headerData(column, Qt::Horizontal).toString() + QStringLiteral(" ^")) + 8;
    for (const VSDK_STD_Person &p : m_persons) {
        w = std::max(w, cellLength(p, column));
        // The limit sits inside the loop, so it applies only when there are persons: a header
        // width of 138 stays 138 in an empty table and becomes 100 with the first person.
        w = std::min(w, kMaxWidth);
    }
    m_widths[column] = w;
    return w;
}
