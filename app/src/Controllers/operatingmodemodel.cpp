/*
 * Turns a recorder's operating-mode settings into rows and format columns, and serves them to QML
 * by role instead of by column index. buildOperatingModeTable yields the rows and two sorted
 * format lists, the same three parts that setModes takes over. data and headerData both split the
 * offset from HeaderNameRole the same way, IP formats first and analog formats after, so their
 * order must stay in step. The user's choice lives in the rows' checked flags, where
 * getCurrentMode looks for it.
 */
#include "Controllers/operatingmodemodel.h"

#include <algorithm>

namespace {

constexpr int32_t kLastFormat = 18;

// The first entry of a mode at that format with a non-zero count of the kind asked for.
const VSDK_OperatingFormat *firstEntry(const VSDK_OperatingMode &mode, int32_t format,
                                       int32_t VSDK_OperatingFormat::*count) {
    // The member pointer lets one search serve both the IP and the analog counts. The result
    // points into the mode's own list, so the builder uses it only while settings is alive.
    for (const VSDK_OperatingFormat &entry : mode.formats)
        if (entry.format == format && entry.*count != 0)
            return &entry;
    return nullptr;
}

void sortUnique(QVector<int32_t> &codes) {
    // std::unique drops only equal neighbours, so the sort must come first: 5, 1, 5 becomes 1, 5.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
}

} // namespace

QString operatingModeFormatName(int32_t code) {
    static const char *const names[] = {"D1", "960H", "720P",  "1080P", "CIF", "HD1",  "960P",
                                        "3M", "5M",   "WUXGA", "1080N", "4M",  "720N", "WSVGA",
                                        "4K", "3M_N", "4M_N",  "5M_N",  "4K_N"};
    static_assert(sizeof(names) / sizeof(names[0]) == kLastFormat + 1, "one name per code");
    if (code < 0 || code > kLastFormat)
        return QString();
    return QLatin1String(names[code]);
}

OperatingModeTable buildOperatingModeTable(const VSDK_OperatingModeSettings &settings) {
    // A mode shows one IP cell and one analog cell: those of its lowest format with a
    // non-zero count; its other formats still make columns.
    std::map<size_t, const VSDK_OperatingFormat *> ipEntry;
    std::map<size_t, const VSDK_OperatingFormat *> analogEntry;
    OperatingModeTable table;
    for (int32_t format = 0; format <= kLastFormat; ++format) {
        for (size_t m = 0; m < settings.modes.size(); ++m) {
            const VSDK_OperatingMode &mode = settings.modes[m];
            if (const VSDK_OperatingFormat *entry =
                    firstEntry(mode, format, &VSDK_OperatingFormat::ipChannels)) {
                // Formats are visited upwards and emplace leaves an existing entry alone, so the
                // lowest format wins. A mode with 16 IP channels at format 1 and 8 at format 3
                // keeps the 16, yet both formats become columns and its cell under format 3 reads
                // 0.
                ipEntry.emplace(m, entry);
                table.ipFormats.append(format);
            }
            if (const VSDK_OperatingFormat *entry =
                    firstEntry(mode, format, &VSDK_OperatingFormat::analogChannels)) {
                analogEntry.emplace(m, entry);
                table.analogFormats.append(format);
            }
        }
    }
    // The clamp to 0 comes before the cast, since a negative modeCount would turn into a huge
    // size_t. A count of 5 with three modes present gives three rows.
    const size_t rowCount =
        std::min<size_t>(settings.modes.size(), size_t(std::max<int32_t>(settings.modeCount, 0)));
    table.rows.reserve(int(rowCount));
    for (size_t i = 0; i < rowCount; ++i) {
        OperatingModeRow row;
        // A negative currentMode, or one past the last row, leaves all rows unchecked, and
        // getCurrentMode then returns the row count.
        row.checked = settings.currentMode >= 0 && size_t(settings.currentMode) == i;
        row.maxPlayChannel = uint32_t(settings.modes[i].maxPlayChannel);
        const auto analog = analogEntry.find(i);
        if (analog != analogEntry.end())
            row.analogChannels[analog->second->format] = analog->second->analogChannels;
        const auto ip = ipEntry.find(i);
        if (ip != ipEntry.end())
            row.ipChannels[ip->second->format] = ip->second->ipChannels;
        table.rows.append(std::move(row));
    }
    sortUnique(table.ipFormats);
    sortUnique(table.analogFormats);
    return table;
}

void OperatingModeModel::setModes(QVector<OperatingModeRow> newRows, QVector<int32_t> newIpFormats,
                                  QVector<int32_t> newAnalogFormats) {
    rows = std::move(newRows);
    ipFormats = std::move(newIpFormats);
    analogFormats = std::move(newAnalogFormats);
}

int OperatingModeModel::rowCount(const QModelIndex &) const {
    return rows.size();
}

int OperatingModeModel::columnCount(const QModelIndex &) const {
    // One more than the format columns, but 0 while there are no rows, even if formats are set.
    return rows.isEmpty() ? 0 : getColumnCount() + 1;
}

int OperatingModeModel::getColumnCount() const {
    return ipFormats.size() + analogFormats.size();
}

int OperatingModeModel::getCurrentMode() const {
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).checked)
            return i;
    return rows.size();
}

QVariant OperatingModeModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows.size())
        return {};
    const OperatingModeRow &row = rows.at(index.row());
    if (role == CheckedRole)
        return row.checked;
    if (role == MaxPlayChannelRole)
        return uint(row.maxPlayChannel);
    // The role alone picks the cell: the QML delegates ask with their column's role.
    const int k = role - HeaderNameRole;
    // HeaderNameRole is 259. With two IP formats and one analog format, roles 259 and 260 read the
    // IP columns, 261 reads the analog one, and 262 gives an invalid value.
    if (k < 0 || k >= getColumnCount())
        return {};
    const bool ip = k < ipFormats.size();
    const std::map<int32_t, int32_t> &counts = ip ? row.ipChannels : row.analogChannels;
    const int32_t code = ip ? ipFormats.at(k) : analogFormats.at(k - ipFormats.size());
    const auto it = counts.find(code);
    return int(it == counts.end() ? 0 : it->second);
}

bool OperatingModeModel::setData(const QModelIndex &index, const QVariant &, int role) {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows.size())
        return false;
    // Any value checks the row: the dialog's check boxes act as one radio group.
    if (role == CheckedRole) {
        for (OperatingModeRow &row : rows)
            row.checked = false;
        // Set after the clearing loop, so exactly one row ends up checked, even if it was the
        // checked one before.
        rows[index.row()].checked = true;
    }
    emit dataChanged(index, index, {role});
    return true;
}

QVariant OperatingModeModel::headerData(int, Qt::Orientation orientation, int role) const {
    // The section is ignored, as the role picks the column here too: role 259 with 3 as the first
    // IP format gives "1080P (IP)".
    const int k = role - HeaderNameRole;
    if (k < 0 || k >= getColumnCount() || orientation != Qt::Horizontal)
        return {};
    if (k < ipFormats.size())
        return operatingModeFormatName(ipFormats.at(k)) + QStringLiteral(" (IP)");
    return operatingModeFormatName(analogFormats.at(k - ipFormats.size())) + QStringLiteral(" (AHD)");
}

QHash<int, QByteArray> OperatingModeModel::roleNames() const {
    // The names depend on the format lists, so setModes must run before a view asks for them. The
    // first format column gets key 518 and the name "role_259".
    QHash<int, QByteArray> names;
    names.insert(CheckedRole, "checked");
    names.insert(HeaderNameRole, "headerName");
    // The delegates read the role number out of the name, not the key, so the key is
    // offset by 259 from the number in the name.
    for (int k = 0; k < getColumnCount(); ++k)
        names.insert(2 * HeaderNameRole + k, "role_" + QByteArray::number(HeaderNameRole + k));
    return names;
}
