/*
 * Gives QML a sortable person list together with one editable person, exposed as properties over a
 * single record. The view works with proxy rows and columns, while the inner table, reachable as
 * processModel, keeps the persons and their checks in its own order. A load leaves through
 * resultReady and enters the shown table through setUserDatabase; form edits stay in memory until
 * one of the device calls sends them.
 */
#pragma once
// The person-database page's model: a sort proxy over its own person table that also
// loads one page of a face terminal's list (doWork, on a worker copy of its own
// thread), holds the person of the add and edit form, prepares a chosen photo and
// adds, edits and deletes persons. The page's object lives on the GUI thread.
#include "Utils/UiChannel.h"
#include "sortfiltertable/DatabaseUser.h"
#include "vsdk/api/VSDK_types.h"

#include <QMetaType>
#include <QSortFilterProxyModel>
#include <QVector>

class QFont;

// Needed at global scope before the types are used in a QVariant or registered for queued signals;
// registerQmlTypes does the runtime half.
Q_DECLARE_METATYPE(VSDK_STD_Person)
Q_DECLARE_METATYPE(QVector<VSDK_STD_Person>)

class SortFilterTable : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(DatabaseUser *processModel READ processModel CONSTANT)
    Q_PROPERTY(int numberOfPagesUsers READ numberOfPagesUsers WRITE setNumberOfPagesUsers)
    Q_PROPERTY(QString personID READ personID WRITE setPersonID NOTIFY personIdChanged)
    Q_PROPERTY(QString personIC READ personIC WRITE setPersonIC NOTIFY personIcChanged)
    Q_PROPERTY(int personType READ personType WRITE setPersonType NOTIFY personTypeChanged)
    Q_PROPERTY(QString personName READ personName WRITE setPersonName NOTIFY personNameChanged)
    Q_PROPERTY(QString personControlCard READ personControlCard WRITE setPersonControlCard NOTIFY
                   personControlCardChanged)
    Q_PROPERTY(int personGender READ personGender WRITE setPersonGender NOTIFY personGenderChanged)
    Q_PROPERTY(QString personAvatar READ personAvatar WRITE setPersonAvatar NOTIFY personAvatarChanged)
    Q_PROPERTY(QString personTime READ personTime WRITE setPersonTime NOTIFY personTimeChanged)
    Q_PROPERTY(
        QString personBirthday READ personBirthday WRITE setPersonBirthday NOTIFY personBirthdayChanged)
    Q_PROPERTY(
        QString personCertType READ personCertType WRITE setPersonCertType NOTIFY personCertTypeChanged)
    Q_PROPERTY(
        QString personIDNumber READ personIDNumber WRITE setPersonIDNumber NOTIFY personIDNumberChanged)
    Q_PROPERTY(QString personPhoneNumber READ personPhoneNumber WRITE setPersonPhoneNumber NOTIFY
                   personPhoneNumberChanged)
    Q_PROPERTY(QString personNation READ personNation WRITE setPersonNation NOTIFY personNationChanged)
    Q_PROPERTY(QString personCity READ personCity WRITE setPersonCity NOTIFY personCityChanged)
    Q_PROPERTY(QString personAddress READ personAddress WRITE setPersonAddress NOTIFY personAddressChanged)
    Q_PROPERTY(QString personNote READ personNote WRITE setPersonNote NOTIFY personNoteChanged)

public:
    // Largest photo file accepted, in bytes.
    static constexpr qint64 kMaxPhotoBytes = 2000000;

    // The channel is kept by reference and must outlive this object.
    explicit SortFilterTable(UiChannel &ui, QObject *parent = nullptr);
    // QML can create only types that need no constructor arguments, so this form takes the
    // program's channel.
    explicit SortFilterTable(QObject *parent = nullptr) : SortFilterTable(UiChannel::program(), parent) {}
    ~SortFilterTable() override;

    // The metatypes of the queued load and the two QML types; called once by the client.
    static void registerQmlTypes();

    // The number of shown columns, the same for any parent.
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // Overridden to translate the shown column and made invokable, so the page's header can call
    // it directly. Columns out of range are ignored.
    Q_INVOKABLE void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Gives 0 for a column out of range; a null font is handed on to the table's measuring.
    Q_INVOKABLE int columnWidth(int column, const QFont *font = nullptr);
    Q_INVOKABLE void clearUserDatabase();
    // Takes a row as shown and copies that person into the form's record.
    Q_INVOKABLE void detailedUserInformation(int row);
    // Takes a row as shown. The outcome arrives as multipleSelected, singleSelected or
    // notSelected, not as a return value.
    Q_INVOKABLE void selectItem(int row, bool isEditPanelOpen = false);
    // More than a check: on success the converted photo replaces the pending one.
    Q_INVOKABLE bool validateImage(QString imagePath);

    // Entry points of the settings controller.
    void setUserDatabase(QVector<VSDK_STD_Person> persons, int pages);
    // This and the next two call the device in the caller's thread and return nothing; a failure
    // reaches the user as a message through the channel.
    void addPersonToUserDatabase(VSDK_LoginId &loginId);
    void editPersonInUserDatabase(VSDK_LoginId &loginId);
    // Works from the checks and ignores the form's person; with nothing checked no call is made.
    void deletePersonsFromUserDatabase(VSDK_LoginId &loginId);

    // Points at a member, so it stays the same for this object's whole life and must not be
    // deleted by the receiver.
    DatabaseUser *processModel() { return &m_table; }
    const VSDK_STD_Person &currentPerson() const { return m_current; }
    // Base64 text of a JPEG, or empty when no new photo waits.
    const QByteArray &pendingPhoto() const { return m_pendingPhoto; }

    int numberOfPagesUsers() const { return m_numberOfPagesUsers; }
    void setNumberOfPagesUsers(int pages) { m_numberOfPagesUsers = pages; }
    QString personID() const;
    void setPersonID(const QString &v);
    QString personIC() const;
    void setPersonIC(const QString &v);
    int personType() const { return m_current.personType; }
    void setPersonType(int v) { m_current.personType = v; }
    QString personName() const;
    void setPersonName(const QString &v);
    QString personControlCard() const;
    void setPersonControlCard(const QString &v);
    int personGender() const { return m_current.sex; }
    void setPersonGender(int v) { m_current.sex = v; }
    QString personAvatar() const;
    void setPersonAvatar(const QString &v);
    QString personTime() const;
    void setPersonTime(const QString &v);
    QString personBirthday() const;
    void setPersonBirthday(const QString &v);
    QString personCertType() const;
    void setPersonCertType(const QString &v);
    QString personIDNumber() const;
    void setPersonIDNumber(const QString &v);
    QString personPhoneNumber() const;
    void setPersonPhoneNumber(const QString &v);
    QString personNation() const;
    void setPersonNation(const QString &v);
    QString personCity() const;
    void setPersonCity(const QString &v);
    QString personAddress() const;
    void setPersonAddress(const QString &v);
    QString personNote() const;
    void setPersonNote(const QString &v);

signals:
    // Carries the loaded page by value, so it can cross to another thread. It is emitted after a
    // failed list call too.
    void resultReady(QVector<VSDK_STD_Person> mewPersons, int numberOfPagesUsers, QString);
    // Follows resultReady in each run of doWork.
    void finished();
    void personIdChanged();
    void personIcChanged();
    void personTypeChanged();
    void personNameChanged();
    void personControlCardChanged();
    void personGenderChanged();
    void personAvatarChanged();
    void personTimeChanged();
    void personBirthdayChanged();
    void personCertTypeChanged();
    void personIDNumberChanged();
    void personPhoneNumberChanged();
    void personNationChanged();
    void personCityChanged();
    void personAddressChanged();
    void personNoteChanged();
    void multipleSelected();
    // The row is the one shown by the proxy, ready for detailedUserInformation.
    void singleSelected(int rowIndex);
    void notSelected();

public slots:
    // Blocks on the device, and a page size of 0 ends it without a device call. It clears and
    // fills the table of the object it runs on, so it must not share that object with a view on
    // another thread.
    void doWork(VSDK_LoginId loginID, uint pageNumber, VSDK_STD_PersonType personType, uint usersPerPage);

private:
    UiChannel &ui; // the main window's waits and messages
    // Computed by doWork, or set along with the persons by setUserDatabase.
    int m_numberOfPagesUsers = 0;
    // The form's person. It is a copy, so editing it leaves the table's rows alone.
    VSDK_STD_Person m_current;
    // Set by validateImage and emptied when setPersonAvatar gets the record's own photo back;
    // sending it does not clear it.
    QByteArray m_pendingPhoto;
    // The proxy's source, held by value. As a member it dies before the base class, which is why
    // the destructor detaches it.
    DatabaseUser m_table;
    // Table column for each shown column; its size is the column count.
    QVector<int> m_columns;
};
