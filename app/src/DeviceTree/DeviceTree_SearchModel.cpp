#include "DeviceTree/DeviceTree_SearchModel.h"

#include <QPointer>
#include <QtDebug>

namespace DeviceTree {

SearchModel::SearchModel(Manager *manager, Item *root) : Model(manager, root) {}

SearchModel::~SearchModel() {
    // Late results of a running scan find no model: their calls are guarded.
    if (m_searching && m_backend.stop)
        m_backend.stop();
}

void SearchModel::startSearch(const QVariantList &credList) {
    m_credentials.clear();
    for (const QVariant &element : credList) {
        const QVariantList pair = element.toList();
        if (pair.size() == 2)
            m_credentials.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    if (m_searching && m_backend.stop)
        m_backend.stop();
    const quint64 generation = ++m_generation;
    m_searching = true;

    beginResetModel();
    root()->clear();
    endResetModel();

    const QString login = m_credentials.isEmpty() ? QString() : m_credentials.first().first;
    const QString password = m_credentials.isEmpty() ? QString() : m_credentials.first().second;
    QPointer<SearchModel> self(this);
    Found found = [self, generation](const Device &device, int count) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, device, count] {
                if (self && self->m_generation == generation)
                    self->onDeviceFound(device, count);
            },
            Qt::QueuedConnection);
    };
    Finished finished = [self, generation](bool complete, int count) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, complete, count] {
                if (self && self->m_generation == generation)
                    self->onSearchFinished(complete, count);
            },
            Qt::QueuedConnection);
    };
    if (!m_backend.start) {
        qWarning() << "LAN search is not available.";
        finished(true, 0);
        return;
    }
    m_backend.start(login, password, std::move(found), std::move(finished));
}

void SearchModel::stopSearch() {
    if (m_backend.stop)
        m_backend.stop();
}

void SearchModel::onDeviceFound(const Device &device, int deviceCount) {
    const QModelIndex index = appendDevice(device, QModelIndex());
    emit deviceFound(index, deviceCount);
}

void SearchModel::onSearchFinished(bool complete, int deviceCount) {
    m_searching = false;
    emit searchFinished(complete, deviceCount);
}

Device *SearchModel::deviceAt(const QModelIndex &index) const {
    if (!index.isValid()) {
        qDebug() << "Invalid index";
        return nullptr;
    }
    auto *device = dynamic_cast<Device *>(itemFromIndex(index));
    if (!device || device->type() != ItemType::Device)
        qDebug() << "Invalid device." << index;
    return device && device->type() == ItemType::Device ? device : nullptr;
}

void SearchModel::testConnection(const QModelIndex &index) {
    Device *device = deviceAt(index);
    if (!device)
        return;
    device->setConnValid(m_backend.ping && m_backend.ping(device->address(), pingTimeoutMs));
    emit dataChanged(index, index);
}

void SearchModel::testConnectionAll() {
    for (int row = 0; row < rowCount(); ++row)
        testConnection(index(row, 0));
}

bool SearchModel::tryLogin(Device *device, const QString &login, const QString &password) {
    const DeviceSdk &sdk = deviceSdk();
    bool ok = false;
    if (sdk.login && sdk.logout) {
        const QString address = device->mediaPort() > 0
                                    ? device->address() + QLatin1Char(':') + QString::number(device->mediaPort())
                                    : device->address();
        VSDK_LoginInfo info{};
        info.sdkType = static_cast<uint32_t>(device->udid());
        info.connectStr = address.toLocal8Bit().toStdString();
        info.userName = login.toLocal8Bit().toStdString();
        info.password = password.toLocal8Bit().toStdString();
        info.extraConnection = 1;
        VSDK_Result result;
        ok = sdk.login(&info, &result) && result.code == 0;
        if (ok)
            sdk.logout(info.loginId, &result);
    }
    device->setLoginValid(ok);
    device->setLogin(login);
    device->setPassword(password);
    return ok;
}

void SearchModel::testLogin(const QModelIndex &index) {
    Device *device = deviceAt(index);
    if (!device)
        return;
    if (!device->login().isEmpty() || !device->password().isEmpty()) {
        tryLogin(device, device->login(), device->password());
    } else {
        for (const auto &pair : m_credentials)
            if (tryLogin(device, pair.first, pair.second))
                break;
    }
    emit dataChanged(index, index);
}

void SearchModel::testLoginAll() {
    for (int row = 0; row < rowCount(); ++row)
        testLogin(index(row, 0));
}

} // namespace DeviceTree
