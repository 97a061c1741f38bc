/*
 * Loads a device's channel names into a list model, lets them be edited there and sends them back.
 * PageJobs carries both exchanges: each is given one function that talks to the device and one
 * that handles the outcome. The full channel records of the last good read are kept beside the
 * model, because a save puts the edited names into them and sends the whole list. Names and
 * records are matched by position.
 */
#include "Settings/VideoSettingsManager.h"

#include "Utils/Dialog.h"
#include "vsdk/api/VSDK.h"

#include <QDebug>
#include <QQmlContext>

namespace {} // namespace

int ChannelsNameModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_names.size();
}

QVariant ChannelsNameModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_names.size())
        return {};
    // Channel numbers start at 1 while rows start at 0, so row 0 shows channel 1.
    if (role == ChannelNumberRole)
        return uint(index.row() + 1);
    if (role == ChannelNameRole)
        return QString::fromUtf8(m_names.at(index.row()));
    return {};
}

bool ChannelsNameModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!index.isValid() || role != ChannelNameRole)
        return false;
    return setChannelName(index.row(), value.toString());
}

QHash<int, QByteArray> ChannelsNameModel::roleNames() const {
    return {{ChannelNumberRole, "channelNumber"}, {ChannelNameRole, "channelName"}};
}

QString ChannelsNameModel::getChannelName(int modelIndex) const {
    if (modelIndex < 0 || modelIndex >= m_names.size())
        return QString();
    return QString::fromUtf8(m_names.at(modelIndex));
}

bool ChannelsNameModel::setChannelName(int modelIndex, QString newChannelName) {
    if (modelIndex < 0 || modelIndex >= m_names.size())
        return false;
    // Stored as UTF-8 bytes like the names that were read, so a name nobody edits goes back byte
    // for byte.
    m_names[modelIndex] = newChannelName.toUtf8();
    return true;
}

void ChannelsNameModel::setNames(QVector<QByteArray> names) {
    beginResetModel();
    m_names = std::move(names);
    endResetModel();
}

void VideoSettingsManager::registerContextProperties(QQmlContext *context) {
    if (!context)
        return;
    context->setContextProperty(QStringLiteral("channelsNameModel"), &m_model);
    context->setContextProperty(QStringLiteral("videoSettingsManager"), this);
}

bool VideoSettingsManager::loadChannelNames(VSDK_LoginId loginId) {
    using Channels = std::shared_ptr<std::vector<VSDK_ChannelInfo>>;
    // The return value below only says that the read was handed over; a failure shows up in the
    // second function.
    jobs.read(
        [loginId] {
            return PageJobs::fetch<std::vector<VSDK_ChannelInfo>>(
                "VSDK_getChannelsInfo()",
                [loginId](auto *s, auto *r) { return VSDK_getChannelsInfo(loginId, s, r); });
        },
        [this, loginId](const Channels &channels) {
            // A null list means the read failed: the old names, records and login id all stay.
            if (!channels) {
                ui.showMessageId("devices.settings.config.read_config_error");
                return false;
            }
            // Remembered only after a good read, so a save goes to the device the list came from.
            m_loginId = loginId;
            QVector<QByteArray> names;
            names.reserve(int(channels->size()));
            for (const VSDK_ChannelInfo &c : *channels)
                names.append(QByteArray::fromStdString(c.name));
            // The whole records are kept, not just the names, so that a save returns their other
            // fields as they were read.
            m_channels = std::make_unique<std::vector<VSDK_ChannelInfo>>(*channels);
            m_model.setNames(std::move(names));
            return true;
        });
    return true;
}

bool VideoSettingsManager::saveChannelNames() {
    if (m_channels) {
        const QVector<QByteArray> &names = m_model.names();
        // The smaller count bounds the loop, so neither list is read past its end if they differ.
        const size_t n = std::min(m_channels->size(), size_t(names.size()));
        for (size_t i = 0; i < n; ++i)
            (*m_channels)[i].name = names.at(int(i)).toStdString();
    }
    // Nothing read yet: the layer refuses the missing list, and the page hears so.
    auto sent = m_channels ? std::make_shared<std::vector<VSDK_ChannelInfo>>(*m_channels) : nullptr;
    // The job holds its own shared copy and login id, so later edits or another load do not alter
    // a save under way.
    jobs.write(
        [loginId = m_loginId, sent] {
            return PageJobs::send("VSDK_setChannelsInfo()",
                                  [&](auto *r) { return VSDK_setChannelsInfo(loginId, sent.get(), r); });
        },
        [this](bool ok) {
            if (!ok)
                ui.showMessageId("devices.settings.config.write_config_error");
            return ok;
        });
    return true;
}
