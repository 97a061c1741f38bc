#pragma once
// The user's saved cloud accounts (e-mail and password) for the account pages and
// the tree's account picker. GUI thread only; QtCore only.
#include <QAbstractListModel>
#include <QList>
#include <QString>

class CloudAccount {
public:
    CloudAccount() = default;
    CloudAccount(const QString &email, const QString &password);
    CloudAccount(const CloudAccount &) = default;
    CloudAccount &operator=(const CloudAccount &) = default;
    virtual ~CloudAccount() = default;

    QString email; // lower-cased and trimmed
    QString password;
    bool highlighted = false;
    bool checked = false;
};

class CloudAccountsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum CloudRoles {
        HighlightedRole = Qt::UserRole + 1,
        CheckedRole,
        EmailRole,
        PasswordRole,
    };
    Q_ENUM(CloudRoles)

    explicit CloudAccountsModel(QObject *parent = nullptr);
    ~CloudAccountsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void setHighlighted(int index);
    Q_INVOKABLE void clearHighlighted();
    Q_INVOKABLE void addNewAccount(QString email, QString password, bool bSendNotify = true);
    Q_INVOKABLE void editAccount(int index, QString email, QString password);
    Q_INVOKABLE void deleteAccount(int index);
    Q_INVOKABLE void deleteAllAccounts();
    Q_INVOKABLE int getIndexByEMail(QString email) const;
    Q_INVOKABLE bool containsEMail(QString email) const;

    // Replaces the list in one reset; the model takes the accounts.
    void setAccounts(const QList<CloudAccount *> &accounts);
    // The account at a row (null outside the list); the model keeps it.
    const CloudAccount *account(int index) const;

    static QString normalizedEmail(const QString &email) { return email.toLower().trimmed(); }

signals:
    void cleanAll();
    void newAccountAdded(int newIndex);

private:
    bool valid(int index) const { return index >= 0 && index < accountsList.size(); }
    QList<CloudAccount *> accountsList; // owned
};

Q_DECLARE_METATYPE(CloudAccountsModel::CloudRoles)
