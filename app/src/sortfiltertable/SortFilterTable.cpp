/*
 * Loads one page of persons from a face terminal into an inner table, shows it through a sort
 * proxy, and carries one person's form data and photo back to the device. doWork fetches and emits
 * resultReady, and setUserDatabase takes such a list into the table. The form record m_current is
 * filled from a row by detailedUserInformation or field by field by the setters, while
 * validateImage fills m_pendingPhoto; adding and editing send both. Rows given by the view are
 * proxy rows and go through mapToSource before they index the table, whose persons and checks are
 * in source order.
 */
#include "sortfiltertable/SortFilterTable.h"

#include "Utils/Dialog.h"
#include "vsdk/api/VSDK.h"

#include <QBuffer>
#include <QDate>
#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QUrl>
#include <QtQml>

#include <algorithm>
#include <numeric>

namespace {

// The explicit length keeps the conversion from depending on a terminating zero.
QString utf8(const std::string &s) {
    return QString::fromUtf8(s.data(), int(s.size()));
}
// The inverse of utf8(): toStdString encodes as UTF-8, so text survives the trip through the
// record in both directions.
std::string bytes(const QString &s) {
    return s.toStdString();
}

// The numeric codes go to the log only; the user sees just the message named by the id.
void reportFailure(UiChannel &ui, const VSDK_Result &result, const char *messageId) {
    qDebug() << "error Code = " << result.code << " detailed code = " << result.subcode;
    ui.showMessageId(messageId);
}

} // namespace

SortFilterTable::SortFilterTable(UiChannel &ui, QObject *parent)
    : QSortFilterProxyModel(parent), ui(ui), m_columns(DatabaseUser::kColumns) {
    // Each shown column starts as the table column of the same number: with kColumns entries this
    // gives 0, 1, 2 and so on. sort and columnWidth look their column up here.
    std::iota(m_columns.begin(), m_columns.end(), 0);
    // The body runs after m_table is constructed, so the proxy never sees an unfinished source.
    setSourceModel(&m_table);
}

SortFilterTable::~SortFilterTable() {
    // The table goes before the proxy's base: unhook it first.
    setSourceModel(nullptr);
}

// Queued connections copy their arguments by registered type name, so these strings must match the
// spelling in the signal and slot signatures. It has to run before the first queued load and
// before QML imports either type.
void SortFilterTable::registerQmlTypes() {
    qRegisterMetaType<QVector<VSDK_STD_Person>>("QVector<VSDK_STD_Person>");
    qRegisterMetaType<VSDK_STD_PersonType>("VSDK_STD_PersonType");
    qRegisterMetaType<VSDK_LoginId>("VSDK_LoginId");
    qmlRegisterType<DatabaseUser>("DatabaseUser", 0, 0, "DatabaseUser");
    qmlRegisterType<SortFilterTable>("SortFilterTable", 0, 0, "SortFilterTable");
}

int SortFilterTable::columnCount(const QModelIndex &) const {
    return m_columns.size();
}

// The column is a shown one and is translated before the base sorts. The range check also drops
// -1, which Qt otherwise takes as a return to source order.
void SortFilterTable::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= m_columns.size())
        return;
    QSortFilterProxyModel::sort(m_columns.at(column), order);
}

int SortFilterTable::columnWidth(int column, const QFont *font) {
    if (column < 0 || column >= m_columns.size())
        return 0;
    return m_table.measureColumn(m_columns.at(column), font);
}

// --- loading ------------------------------------------------------------------------

void SortFilterTable::doWork(VSDK_LoginId loginID, uint pageNumber, VSDK_STD_PersonType personType,
                             uint usersPerPage) {
    m_table.clear();
    ui.showUncanceledWait(qtTrId("devices.getUserDatabase"), QString());
    // A page of no persons is no page: nothing is asked of the device.
    if (usersPerPage == 0) {
        m_numberOfPagesUsers = 0;
        emit resultReady(m_table.persons(), m_numberOfPagesUsers, QStringLiteral("result"));
        emit finished();
        return;
    }
    VSDK_Result result;
    // A negative count is taken as 0, because the unsigned division below would turn it into a
    // huge number of pages.
    const int count = std::max(0, VSDK_STD_getPersonsCount(loginID, &result, personType));
    // Rounds up: 41 persons at 20 a page give 2 + 1 = 3 pages, 40 give 2, and 0 give 0.
    m_numberOfPagesUsers = int(uint(count) / usersPerPage + (uint(count) % usersPerPage ? 1 : 0));

    // The device writes into this buffer, so it is sized for a full page before the call.
    std::vector<VSDK_STD_Person> room(usersPerPage);
    int returned = 0;
    // Cleared so that the code tested below can only come from the list call, not from the count
    // before it.
    result = VSDK_Result();
    VSDK_STD_getPersons(loginID, &result, room.data(), &returned, personType, int(pageNumber),
                        int(usersPerPage), 1);
    if (result.code != 0) {
        reportFailure(ui, result, "devices.getUserDatabase.error");
    } else {
        // Never more than the page holds, whatever the device says it sent.
        const int n = std::clamp(returned, 0, int(usersPerPage));
        // Only the filled front part is copied; the rest of the buffer holds default persons that
        // must not show as rows.
        if (n > 0)
            m_table.appendPersons(QVector<VSDK_STD_Person>(room.begin(), room.begin() + n));
    }
    emit resultReady(m_table.persons(), m_numberOfPagesUsers, QStringLiteral("result"));
    emit finished();
}

void SortFilterTable::setUserDatabase(QVector<VSDK_STD_Person> persons, int pages) {
    // The table's reset resets the proxy with it.
    m_table.resetPersons(persons);
    m_numberOfPagesUsers = pages;
}

// Empties the list only: the page count and the form's person stay as they were.
void SortFilterTable::clearUserDatabase() {
    m_table.clear();
}

// --- the form's person --------------------------------------------------------------

void SortFilterTable::detailedUserInformation(int row) {
    if (row < 0 || row >= rowCount())
        return;
    // The proxy's row differs from the table's once the view is sorted, so indexing persons() with
    // the plain row would pick another person.
    const int source = mapToSource(index(row, 0)).row();
    if (source < 0 || source >= m_table.persons().size())
        return;
    const VSDK_STD_Person &p = m_table.persons().at(source);
    m_current.id = p.id;
    m_current.personType = p.personType;
    m_current.personId = p.personId;
    m_current.personParam5 = p.personParam5;
    m_current.personName = p.personName;
    m_current.sex = p.sex;
    m_current.personPhoto = p.personPhoto;
    m_current.saveTime = p.saveTime;
    m_current.birthday = p.birthday;
    m_current.idCard = p.idCard;
    m_current.phone = p.phone;
    m_current.nation = p.nation;
    m_current.personData1 = p.personData1;
    m_current.address = p.address;
    m_current.personData4 = p.personData4;
}

// Toggles the check of a shown row, then reports the state of the whole table by exactly one of
// three signals. A row out of range changes nothing and emits nothing.
void SortFilterTable::selectItem(int row, bool isEditPanelOpen) {
    if (row < 0 || row >= rowCount())
        return;
    // With the edit panel open at most one row stays checked.
    if (isEditPanelOpen)
        m_table.resetChecks();
    const QModelIndex source = mapToSource(index(row, 0));
    // Column 0 of the table reads as the row's check, and writing the negated value toggles it.
    m_table.setData(source, !m_table.data(source).toBool(), Qt::EditRole);

    // Counted over the table's own list after the toggle, so the signal reflects the new state: 2
    // or more checks give multipleSelected, 1 gives singleSelected, 0 gives notSelected.
    const QList<bool> &checks = m_table.checks();
    const int marked = int(std::count(checks.begin(), checks.end(), true));
    if (marked > 1) {
        emit multipleSelected();
    } else if (marked == 1) {
        // The row as the page shows it, so a sorted table opens the checked person.
        const int p = int(checks.indexOf(true));
        emit singleSelected(mapFromSource(m_table.index(p, 0)).row());
    } else {
        emit notSelected();
    }
}

// Turns a chosen file into the base64 JPEG that the next add or edit sends. When it returns false,
// m_pendingPhoto keeps its earlier content.
bool SortFilterTable::validateImage(QString imagePath) {
    const QUrl url(imagePath);
    // Accepts both a file URL and a plain path; anything that is not a local file URL is used as
    // given.
    const QString path = url.isLocalFile() ? url.toLocalFile() : imagePath;
    const QFileInfo info(path);
    qDebug() << "imageInfo.size() " << info.size();
    // Tested before decoding, so an oversized file is never loaded. Exactly kMaxPhotoBytes still
    // passes, and a missing file has size 0 and is turned down by the load below.
    if (info.size() > kMaxPhotoBytes) {
        qDebug() << "imageInfo.size() not correct";
        return false;
    }
    const QImage loaded(path);
    // Not a picture: the person's photo stays as it is.
    if (loaded.isNull()) {
        qDebug() << "not a picture:" << path;
        return false;
    }
    QImage picture = loaded;
    // Fits a small picture into 500 x 500 with its proportions kept: 300 x 400 becomes 375 x 500.
    if (loaded.width() < 500 || loaded.height() < 500)
        picture = loaded.scaled(500, 500, Qt::KeepAspectRatio, Qt::FastTransformation);
    // Tested on the loaded size and scaled from the loaded picture, so it replaces the result
    // above when both apply: 400 x 2000 first gives 100 x 500, then 192 x 960.
    if (loaded.width() > 960 || loaded.height() > 960)
        picture = loaded.scaled(960, 960, Qt::KeepAspectRatio, Qt::FastTransformation);
    // Should scaling yield no image, the unscaled picture is encoded instead.
    if (picture.isNull())
        picture = loaded;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    m_pendingPhoto = jpeg.toBase64();
    return true;
}

// --- device changes -----------------------------------------------------------------

void SortFilterTable::addPersonToUserDatabase(VSDK_LoginId &loginId) {
    m_current.saveTime = bytes(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    VSDK_Result result;
    VSDK_STD_addPerson(loginId, &result, m_current, m_pendingPhoto.toStdString());
    if (result.code != 0)
        reportFailure(ui, result, "devices.addPersonToUserDatabase.error");
}

void SortFilterTable::editPersonInUserDatabase(VSDK_LoginId &loginId) {
    VSDK_Result result;
    VSDK_STD_editPerson(loginId, &result, m_current, m_pendingPhoto.toStdString());
    if (result.code != 0)
        reportFailure(ui, result, "devices.editPersonInUserDatabase.error");
}

// Deletes the checked persons on the device. The table's rows are not removed here, so the list
// shows the change only after another load.
void SortFilterTable::deletePersonsFromUserDatabase(VSDK_LoginId &loginId) {
    // A reference to the table's own checks, since the loop below clears them in place. Entry i
    // belongs to person i.
    QList<bool> &checks = m_table.checks();
    const QVector<VSDK_STD_Person> &persons = m_table.persons();
    const int marked = int(std::count(checks.begin(), checks.end(), true));
    if (marked == 0)
        return;
    VSDK_Result result;
    if (marked == 1) {
        // The checked row's own record: the form's person may have been changed since.
        const int row = int(checks.indexOf(true));
        if (row >= persons.size())
            return;
        VSDK_STD_deletePerson(loginId, &result, persons.at(row));
    } else {
        std::vector<VSDK_STD_Person> chosen;
        for (int i = 0; i < checks.size() && i < persons.size(); ++i) {
            if (!checks.at(i))
                continue;
            chosen.push_back(persons.at(i));
            checks[i] = false;
        }
        // The checks were changed behind the model's back, so the views are told to read column 0
        // again.
        if (!persons.isEmpty())
            emit m_table.dataChanged(m_table.index(0, 0), m_table.index(persons.size() - 1, 0));
        // The whole batch goes out under the first person's type, in line with doWork asking for a
        // single type per page.
        VSDK_STD_deletePersons(loginId, &result, chosen.front().personType, chosen.data(), chosen.size());
    }
    if (result.code != 0)
        reportFailure(ui, result, "devices.deletePersonFromUserDatabase.error");
}

// --- properties -----------------------------------------------------------------------

QString SortFilterTable::personID() const {
    return utf8(m_current.personId);
}
// Like the setters below, it changes only the form's record and emits on every call, even for an
// equal value. The device learns of it with the next add or edit.
void SortFilterTable::setPersonID(const QString &v) {
    m_current.personId = bytes(v);
    emit personIdChanged();
}

QString SortFilterTable::personIC() const {
    return QString::number(m_current.personParam5);
}
// Kept as a number, so the text is normalised: "0012" reads back as "12". Empty text, "12a" or a
// value beyond int, such as "3000000000", is stored as 0.
void SortFilterTable::setPersonIC(const QString &v) {
    bool ok = false;
    const int n = v.toInt(&ok, 10);
    m_current.personParam5 = ok ? n : 0;
    emit personIcChanged();
}

QString SortFilterTable::personName() const {
    return utf8(m_current.personName);
}
void SortFilterTable::setPersonName(const QString &v) {
    m_current.personName = bytes(v);
    emit personNameChanged();
}

QString SortFilterTable::personControlCard() const {
    return utf8(m_current.personId);
}
void SortFilterTable::setPersonControlCard(const QString &v) {
    m_current.id = bytes(v);
    emit personControlCardChanged();
}

QString SortFilterTable::personAvatar() const {
    return utf8(m_current.personPhoto);
}
// Decides which photo the next add or edit carries. The record's own photo drops the pending one;
// any other value empties the record's photo and leaves the pending one from validateImage in
// place.
void SortFilterTable::setPersonAvatar(const QString &v) {
    if (bytes(v) == m_current.personPhoto)
        m_pendingPhoto.clear(); // the photo as it was: nothing new to upload
    else
        m_current.personPhoto.clear();
    emit personAvatarChanged();
}

QString SortFilterTable::personTime() const {
    return utf8(m_current.saveTime);
}
// Matters for an edit; addPersonToUserDatabase writes the current date over it.
void SortFilterTable::setPersonTime(const QString &v) {
    m_current.saveTime = bytes(v);
    emit personTimeChanged();
}

QString SortFilterTable::personBirthday() const {
    return utf8(m_current.birthday);
}
void SortFilterTable::setPersonBirthday(const QString &v) {
    m_current.birthday = bytes(v);
    emit personBirthdayChanged();
}

QString SortFilterTable::personCertType() const {
    return qtTrId("");
}
void SortFilterTable::setPersonCertType(const QString &) {
    emit personCertTypeChanged();
}

QString SortFilterTable::personIDNumber() const {
    return utf8(m_current.idCard);
}
void SortFilterTable::setPersonIDNumber(const QString &v) {
    m_current.idCard = bytes(v);
    emit personIDNumberChanged();
}

QString SortFilterTable::personPhoneNumber() const {
    return utf8(m_current.phone);
}
void SortFilterTable::setPersonPhoneNumber(const QString &v) {
    m_current.phone = bytes(v);
    emit personPhoneNumberChanged();
}

QString SortFilterTable::personNation() const {
    return utf8(m_current.nation);
}
void SortFilterTable::setPersonNation(const QString &v) {
    m_current.nation = bytes(v);
    emit personNationChanged();
}

QString SortFilterTable::personCity() const {
    return utf8(m_current.personData1);
}
// The city is held in the record's personData1, the field detailedUserInformation copies for it.
void SortFilterTable::setPersonCity(const QString &v) {
    m_current.personData1 = bytes(v);
    emit personCityChanged();
}

QString SortFilterTable::personAddress() const {
    return utf8(m_current.address);
}
void SortFilterTable::setPersonAddress(const QString &v) {
    m_current.address = bytes(v);
    emit personAddressChanged();
}

QString SortFilterTable::personNote() const {
    return utf8(m_current.personData4);
}
// The note is held in personData4; reader, setter and detailedUserInformation must agree on that
// field.
void SortFilterTable::setPersonNote(const QString &v) {
    m_current.personData4 = bytes(v);
    emit personNoteChanged();
}
