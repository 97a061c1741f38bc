/*
 * Holds configuration arrays as plain JSON between a load and the next save, without interpreting
 * their elements. Saves append to the array the caller passes, so it must be empty for an exact
 * copy. The device tree resets the device picker after each accepted change, once the new array is
 * in place.
 */
#include "Config/PassThroughHooks.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QSysInfo>
#include <QtDebug>

bool PassThroughDeviceTree::loadFromJson(const QJsonArray &newTree, int keep) {
    // Only 0 clears the held tree; any other value appends, so two items loaded over three leave
    // five, duplicates included.
    if (keep == 0)
        tree = QJsonArray();
    for (const auto &item : newTree)
        tree.append(item);
    config.resetDevicePicker();
    return true;
}

void PassThroughDeviceTree::saveToJson(QJsonArray &out) {
    for (const auto &item : tree)
        out.append(item);
}

bool PassThroughDeviceTree::importFromString(const QString &text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toLocal8Bit(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "JSON parsing error:" << error.errorString();
        return false;
    }
    if (!doc.isArray()) {
        qWarning() << "Invalid root object";
        return false;
    }
    tree = doc.array();
    config.resetDevicePicker();
    return true;
}

bool PassThroughCloudAccounts::load(const QJsonArray &newAccounts) {
    // A refused load keeps the accounts already held, which is why every element is checked before
    // the assignment.
    if (newAccounts.isEmpty())
        return false;
    for (const auto &item : newAccounts) {
        if (!item.isObject() || item.toObject().isEmpty()) {
            // Not the element itself: an account object carries its password.
            qWarning() << "Invalid item."
                       << "of type" << item.type();
            return false;
        }
    }
    accounts = newAccounts;
    return true;
}

void PassThroughCloudAccounts::save(QJsonArray &out) {
    for (const auto &item : accounts)
        out.append(item);
}

QString PassThroughConfigHost::defaultSnapshotsDirPath() const {
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QLatin1Char('/') +
           QCoreApplication::applicationName() + QStringLiteral("_Snapshots");
}

bool PassThroughConfigHost::isBuild64Bit() const {
    // Describes the build, not the machine: a 32-bit build on a 64-bit system gives false.
    static const bool is64 = QSysInfo::buildCpuArchitecture().contains(QLatin1String("64"));
    return is64;
}
