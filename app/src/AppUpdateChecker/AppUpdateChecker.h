#pragma once
// Once per run: fetches the update information file (newest version, download
// address) and reports it. The answer is read on the checker's own thread; what
// it found goes to the GUI thread as a signal, which alone writes the configuration.
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

class AppUpdateChecker : public QObject {
    Q_OBJECT
public:
    // updateUrl empty: the deployment setting "deployment/update64AppUrl" of the
    // per-user store, else the branding value update64AppUrl.
    explicit AppUpdateChecker(QObject *parent = nullptr, const QString &updateUrl = QString());
    ~AppUpdateChecker() override;

    // True for a loopback update address, else what the manager reports.
    bool isNetworkAccessible() const;
    // Sends the request; call it on the thread that owns the manager (the GUI thread).
    void check();
    QUrl updateAddress() const { return updateUrl; }

    // "Is a newer than b": numerically, part by part ("25.1.1" > "24.10.10"); a text
    // that is not dot-separated numbers is never newer.
    static bool isNewerVersion(const QString &a, const QString &b);
    // A download address the client may open: http or https on the update server's
    // own host (the answer comes unauthenticated, over plain HTTP by default).
    static bool isOfferedAddress(const QUrl &address, const QUrl &updateServer);
    // The update address a checker made without one uses.
    static QString configuredUpdateUrl();
    // More is no update information file: the reply is cut off there.
    static constexpr qint64 maxAnswerBytes = 64 * 1024;

signals:
    void finished();
    // A readable file: its version and download address (an address that
    // isOfferedAddress refuses comes as an empty QUrl).
    void updateInfoRead(QString version, QUrl downloadUrl);

public slots:
    void onFileDownloaded(QNetworkReply *pReply);

private:
    QNetworkAccessManager *manager;
    QUrl updateUrl;
};
