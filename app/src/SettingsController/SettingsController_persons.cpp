#include "SettingsController/SettingsController.h"

#include <QQmlContext>

void SettingsController::registerPersonContext(QQmlContext *context) {
    if (context)
        context->setContextProperty(QStringLiteral("userDatabase"), &m_userDatabase);
}

// Every load a fresh worker on a fresh thread; both go when the load ends.
void SettingsController::getUserTable(uint pageNumber, VSDK_STD_PersonType personType, uint usersPerPage) {
    auto *thread = new FencedThread;
    auto *worker = new SortFilterTable(m_ui); // its waits and messages go to the pages' channel
    worker->moveToThread(thread);
    const QMetaObject::Connection request = connect(this, &SettingsController::userDatabaseOperate, worker,
                                                    &SortFilterTable::doWork, Qt::QueuedConnection);
    connect(worker, &SortFilterTable::resultReady, this, &SettingsController::userDatabaseHandleResults);
    // Direct: the thread ends even while the GUI thread waits for it at shutdown.
    connect(worker, &SortFilterTable::finished, thread, &QThread::quit, Qt::DirectConnection);
    connect(worker, &SortFilterTable::finished, worker, &QObject::deleteLater);
    connect(worker, &SortFilterTable::finished, this, &SettingsController::stdDataFilled);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    track(thread);
    thread->start(QThread::InheritPriority);
    emit userDatabaseOperate(m_loginId, pageNumber, personType, usersPerPage);
    // Only this worker takes this request: an earlier load still running keeps its own.
    disconnect(request);
}

void SettingsController::userDatabaseHandleResults(QVector<VSDK_STD_Person> mewPersons,
                                                   int mNumberOfPagesUsers, QString) {
    m_userDatabase.setUserDatabase(std::move(mewPersons), mNumberOfPagesUsers);
    emit m_userDatabase.dataChanged(QModelIndex(), QModelIndex());
    m_ui.closeWait();
}

void SettingsController::addPersonToUserDatabase() {
    m_userDatabase.addPersonToUserDatabase(m_loginId);
}

void SettingsController::deletePersonFromUserDatabase() {
    m_userDatabase.deletePersonsFromUserDatabase(m_loginId);
}

void SettingsController::editPersonInUserDatabase() {
    m_userDatabase.editPersonInUserDatabase(m_loginId);
}
