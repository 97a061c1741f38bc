/*
 * Asks the update server for a short text and turns the answer into signals. check sends the
 * request, the manager's finished signal hands the reply to onFileDownloaded, and that emits
 * updateInfoRead for a usable answer and then finished, or finished alone otherwise. The update
 * address is fixed at construction and also serves as the measure for the download address offered
 * in the answer. Comparing versions is left to the receiver, through isNewerVersion.
 */
#include "AppUpdateChecker/AppUpdateChecker.h"

#include "Utils/Branding.h"
#include "Utils/Utils.h"

#include <QHostAddress>
#include <QMetaType>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslConfiguration>
#include <QtDebug>

namespace {

bool isWebUrl(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Qt sends a request to a loopback host whatever it reports of the network, so such an
// address (a local mirror, a test server) is checked on a machine without interfaces too.
bool isLoopbackHost(const QUrl &url) {
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool versionParts(const QString &text, QList<qlonglong> &parts) {
    const QStringList fields = text.split(QLatin1Char('.'));
    for (const QString &field : fields) {
        bool ok = false;
        const qlonglong value = field.toLongLong(&ok, 10);
        // toLongLong tolerates blanks around the digits, so the comparison with the trimmed field
        // refuses "25. 1"; an empty field, as in "25..1", fails the conversion itself.
        if (!ok || value < 0 || field.trimmed() != field)
            return false;
        parts << value;
    }
    return !parts.isEmpty();
}

} // namespace

QString AppUpdateChecker::configuredUpdateUrl() {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                    QString::fromStdString(Utils::readBrandingValue("projectName")),
                    QStringLiteral("Velmoran"));
    const QString stored = store.value(QStringLiteral("deployment/update64AppUrl")).toString();
    return stored.isEmpty() ? QString::fromStdString(Utils::readBrandingValue("update64AppUrl")) : stored;
}

bool AppUpdateChecker::isOfferedAddress(const QUrl &address, const QUrl &updateServer) {
    return isWebUrl(address) && !updateServer.host().isEmpty() &&
           address.host().compare(updateServer.host(), Qt::CaseInsensitive) == 0;
}

AppUpdateChecker::AppUpdateChecker(QObject *parent, const QString &url)
    : QObject(parent), manager(new QNetworkAccessManager()),
      updateUrl(url.isEmpty() ? configuredUpdateUrl() : url) {
    qDebug() << "";
    qRegisterMetaType<QNetworkReply *>("QNetworkReply*");
    connect(manager, &QNetworkAccessManager::finished, this, &AppUpdateChecker::onFileDownloaded);
}

AppUpdateChecker::~AppUpdateChecker() {
    // The manager is created without a parent, so it has to be released here.
    manager->deleteLater();
}

bool AppUpdateChecker::isNetworkAccessible() const {
    if (isLoopbackHost(updateUrl))
        return true;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return manager->networkAccessible() == QNetworkAccessManager::Accessible;
#pragma GCC diagnostic pop
}

void AppUpdateChecker::check() {
    QNetworkRequest request(updateUrl);
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    QNetworkReply *reply = manager->get(request);
    // The reply is also the connection's context, so the handler goes away with it. An abort still
    // ends in the manager's finished signal, with an error set, and onFileDownloaded treats it as
    // a failed check.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxAnswerBytes)
            reply->abort();
    });
}

bool AppUpdateChecker::isNewerVersion(const QString &a, const QString &b) {
    QList<qlonglong> left, right;
    if (!versionParts(a, left) || !versionParts(b, right))
        return false;
    for (int i = 0; i < qMax(left.size(), right.size()); ++i) {
        // The shorter version is filled up with zeros: "25.1" equals "25.1.0", and "25.1.1" is
        // newer than "25.1" because 1 > 0 in the third part.
        const qlonglong l = i < left.size() ? left[i] : 0;
        const qlonglong r = i < right.size() ? right[i] : 0;
        if (l != r)
            return l > r;
    }
    return false;
}

void AppUpdateChecker::onFileDownloaded(QNetworkReply *pReply) {
    if (pReply->error() != QNetworkReply::NoError) {
        emit finished();
        pReply->deleteLater();
        return;
    }
    QStringList lines;
    // CRLF files are read like LF files: every line is trimmed.
    const QByteArray body = pReply->read(maxAnswerBytes + 1);
    // One byte more than the limit was asked for, so 65537 bytes mean too long while exactly 65536
    // are still accepted.
    if (body.size() > maxAnswerBytes) {
        emit finished();
        pReply->deleteLater();
        return;
    }
    for (const QString &line : QString::fromUtf8(body).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    pReply->deleteLater();
    // Exactly two non-empty lines make an answer, the version first and the address second; with
    // another count just finished is emitted.
    if (lines.size() == 2) {
        const QUrl address = QUrl(lines[1], QUrl::TolerantMode);
        const bool offered = isOfferedAddress(address, updateUrl);
        if (!offered)
            qWarning().noquote() << "Update address refused:" << Utils::traceable(lines[1]);
        emit updateInfoRead(lines[0], offered ? address : QUrl());
    }
    emit finished();
}
