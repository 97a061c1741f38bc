#include "DeviceTree/DeviceTree_SearchModel.h"

#include <QPointer>
#include <QtDebug>

namespace DeviceTree {

SearchModel::SearchModel(Manager *manager, Item *root) : Model(manager, root) {}

SearchModel::~SearchModel() {
    // The tests' jobs report to this model: they end while all of it is there.
    m_pingLane.end();
    deviceLane().end();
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

bool SearchModel::testUnderWay(const QModelIndex &index, Test kind) const {
    for (const Asked &asked : m_tests)
        if (asked.kind == kind && asked.place == index)
            return true;
    return false;
}

bool SearchModel::isTesting(const QModelIndex &index) const {
    if (!index.isValid())
        return false;
    for (const Asked &asked : m_tests)
        if (asked.place == index)
            return true;
    return false;
}

quint64 SearchModel::beginTest(const QModelIndex &index, Test kind) {
    const quint64 ticket = ++m_lastTest;
    m_tests.insert(ticket, {QPersistentModelIndex(index), kind});
    emit dataChanged(index, index); // the row shows that it is testing
    return ticket;
}

Device *SearchModel::endTest(quint64 ticket, QModelIndex *index) {
    const QPersistentModelIndex place = m_tests.take(ticket).place;
    // A new search, or the row removed, while the answer was on its way: nothing to fill.
    auto *device = place.isValid() ? dynamic_cast<Device *>(itemFromIndex(place)) : nullptr;
    *index = place;
    return device;
}

void SearchModel::testConnection(const QModelIndex &index) {
    Device *device = deviceAt(index);
    if (!device || testUnderWay(index, Test::Connection))
        return;
    const quint64 ticket = beginTest(index, Test::Connection);
    m_pingLane.post([this, ping = m_backend.ping, address = device->address(), ticket] {
        const bool answered = ping && ping(address, pingTimeoutMs);
        QMetaObject::invokeMethod(
            this,
            [this, ticket, answered] {
                QModelIndex at;
                if (Device *tested = endTest(ticket, &at)) {
                    tested->setConnValid(answered);
                    emit dataChanged(at, at);
                }
            },
            Qt::QueuedConnection);
    });
}

void SearchModel::testConnectionAll() {
    for (int row = 0; row < rowCount(); ++row)
        testConnection(index(row, 0));
}

SearchModel::LoginAnswer SearchModel::tryLogins(const DeviceSdk &sdk, const QString &connection,
                                                uint32_t sdkType, const Pairs &pairs) {
    LoginAnswer answer;
    for (const auto &pair : pairs) {
        bool ok = false;
        if (sdk.login && sdk.logout) {
            VSDK_LoginInfo info{};
            info.sdkType = sdkType;
            info.connectStr = connection.toLocal8Bit().toStdString();
            info.userName = pair.first.toLocal8Bit().toStdString();
            info.password = pair.second.toLocal8Bit().toStdString();
            info.extraConnection = 1;
            VSDK_Result result;
            ok = sdk.login(&info, &result) && result.code == 0;
            if (ok)
                sdk.logout(info.loginId, &result);
        }
        answer = {true, ok, pair.first, pair.second};
        if (ok)
            break;
    }
    return answer;
}

void SearchModel::testLogin(const QModelIndex &index) {
    Device *device = deviceAt(index);
    if (!device || testUnderWay(index, Test::Login))
        return;
    Pairs pairs;
    if (!device->login().isEmpty() || !device->password().isEmpty())
        pairs.append({device->login(), device->password()});
    else
        pairs = m_credentials;
    if (pairs.isEmpty()) {
        emit dataChanged(index, index); // nothing to try
        return;
    }
    const QString connection =
        device->mediaPort() > 0 ? device->address() + QLatin1Char(':') + QString::number(device->mediaPort())
                                : device->address();
    const quint64 ticket = beginTest(index, Test::Login);
    deviceLane().post([this, sdk = deviceSdk(), connection, sdkType = static_cast<uint32_t>(device->udid()),
                       pairs, ticket] {
        const LoginAnswer answer = tryLogins(sdk, connection, sdkType, pairs);
        QMetaObject::invokeMethod(
            this,
            [this, ticket, answer] {
                QModelIndex at;
                if (Device *tested = endTest(ticket, &at)) {
                    tested->setLoginValid(answer.valid);
                    tested->setLogin(answer.login);
                    tested->setPassword(answer.password);
                    emit dataChanged(at, at);
                }
            },
            Qt::QueuedConnection);
    });
}

void SearchModel::testLoginAll() {
    for (int row = 0; row < rowCount(); ++row)
        testLogin(index(row, 0));
}

void SearchModel::waitForTests() {
    m_pingLane.waitIdle();
    waitForRefreshes();
}

void SearchModel::endRefreshes() {
    m_pingLane.end();
    if (m_backend.end)
        m_backend.end();
    Model::endRefreshes();
    m_tests.clear();
}

} // namespace DeviceTree
