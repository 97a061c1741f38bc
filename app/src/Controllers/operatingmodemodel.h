#pragma once
// The operating modes of a hybrid recorder as a table: one row per mode, one column per
// IP format and per analog format the modes offer. The builder is shared with the
// settings page; the model is the wizard dialog's. The model belongs to the GUI thread
// once a view shows it.
#include "vsdk/api/VSDK_types.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QVector>

#include <cstdint>
#include <map>

// "D1" .. "4K_N" for the codes 0..18; empty for any other code.
QString operatingModeFormatName(int32_t code);

struct OperatingModeRow {
    bool checked = false;
    uint32_t maxPlayChannel = 0;
    std::map<int32_t, int32_t> ipChannels;     // format code -> channel count
    std::map<int32_t, int32_t> analogChannels; // format code -> channel count
};

struct OperatingModeTable {
    QVector<OperatingModeRow> rows;
    QVector<int32_t> ipFormats;     // ascending, unique
    QVector<int32_t> analogFormats; // ascending, unique
};

// Any thread: no shared state.
OperatingModeTable buildOperatingModeTable(const VSDK_OperatingModeSettings &settings);

class OperatingModeModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum OperatingModeRoles {
        CheckedRole = Qt::UserRole + 1,
        MaxPlayChannelRole,
        // also the role of the first format column: column k is HeaderNameRole + k
        HeaderNameRole,
    };
    Q_ENUM(OperatingModeRoles)

    OperatingModeModel() = default;

    // Emits no model signal: filled before any view shows it.
    void setModes(QVector<OperatingModeRow> rows, QVector<int32_t> ipFormats, QVector<int32_t> analogFormats);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE int getColumnCount() const;
    // The first checked row; the row count when none is checked.
    Q_INVOKABLE int getCurrentMode() const;

private:
    QVector<OperatingModeRow> rows;
    QVector<int32_t> ipFormats;
    QVector<int32_t> analogFormats;
};
