#pragma once
// The camera-names page: the device's channel names, shown on the GUI thread, read and
// written on the pages' lane.
#include "Settings/PageJobs.h"
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QVector>

#include <memory>
#include <vector>

class QQmlContext;

// The names as UTF-8 bytes, one per channel in channel order.
class ChannelsNameModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int ChannelNumberRole = Qt::UserRole + 1;
    static constexpr int ChannelNameRole = Qt::UserRole + 2;

    ChannelsNameModel() = default;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE QString getChannelName(int modelIndex) const;
    Q_INVOKABLE bool setChannelName(int modelIndex, QString newChannelName);

    void setNames(QVector<QByteArray> names);
    const QVector<QByteArray> &names() const { return m_names; }

private:
    QVector<QByteArray> m_names;
};

class VideoSettingsManager : public QObject {
    Q_OBJECT
public:
    VideoSettingsManager(UiChannel &ui, PageJobs &jobs) : ui(ui), jobs(jobs) {}

    void registerContextProperties(QQmlContext *context);
    // Both ask on the lane and return at once; the answer is readDone / writeDone.
    bool loadChannelNames(VSDK_LoginId loginId);
    bool saveChannelNames();

    ChannelsNameModel &model() { return m_model; }

private:
    UiChannel &ui; // the main window's waits and messages
    PageJobs &jobs;
    ChannelsNameModel m_model;
    VSDK_LoginId m_loginId = 0;
    std::unique_ptr<std::vector<VSDK_ChannelInfo>> m_channels;
};
