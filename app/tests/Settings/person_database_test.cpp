// The person-database page's models against the Python face terminal on loopback,
// reached through the VSDK person calls: pages of a list with their photos, adds,
// edits and deletes as the terminal's request log shows them, the photo preparation
// (checked with ImageMagick's identify) and the page itself, shown offscreen.
#include "SettingsController/SettingsController.h"
#include "face_terminal_family.h"
#include "fake_ui_channel.h"
#include "qt_waits.h"
#include "sortfiltertable/SortFilterTable.h"
#include "test_app.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/tests/session_fixture.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// The fake terminal process with its request log.
class Terminal {
public:
    // Starts the process and waits for its first output line, which carries the port, for example
    // "PORT 8123". A process that stays silent for ten seconds, or whose first line reads
    // otherwise, makes this return false, and port keeps its 0. The persons argument is JSON text
    // from list type to number of persons, as in {"2": 45, "3": 4}.
    bool start(const QString &dir, const QString &persons, const QString &photo) {
        log = dir + "/requests.log";
        process.setProgram(qEnvironmentVariable("VELMORAN_PYTHON", "/usr/bin/python3"));
        process.setArguments({appTestDir() + "/../../vsdk/tests/fake_terminal.py", log, "--lifetime", "60",
                              "--persons", persons, "--photo", photo});
        process.start();
        QDeadlineTimer deadline(10000);
        // No event loop runs here, so waitForReadyRead is what brings the output into the buffer.
        // canReadLine asks for a whole line, because a chunk ending in the middle of the number
        // would otherwise be read as a shorter port.
        while (!process.canReadLine() && !deadline.hasExpired())
            process.waitForReadyRead(100);
        const QByteArray line = process.readLine().trimmed();
        if (!line.startsWith("PORT "))
            return false;
        // "PORT " is five characters long, so "PORT 8123" leaves "8123" for toInt.
        port = line.mid(5).toInt();
        return true;
    }
    // Asks the process to end, kills it if it has not done so within five seconds, and waits again
    // so that it is gone before the QProcess member is destroyed.
    ~Terminal() {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
    // The Data of every request, in order.
    QList<QJsonObject> requests() const {
        QList<QJsonObject> out;
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        // Reads the log from the start on each call, so a result is a snapshot that later requests
        // do not change. The empty piece after the last newline is skipped.
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty()) {
                const QJsonObject entry = QJsonDocument::fromJson(line).object();
                // The body is a JSON text stored as a string inside the JSON line, hence the
                // second parse. A body without Data adds an empty object, so there is still one
                // entry for each logged line and an index counts requests.
                out << QJsonDocument::fromJson(entry["body"].toString().toUtf8()).object()["Data"].toObject();
            }
        return out;
    }
    int port = 0;
    QStringList actions() const {
        QStringList out;
        for (const QJsonObject &r : requests())
            out << r["Action"].toString();
        return out;
    }

private:
    QProcess process;
    QString log;
};

// Waits for a condition while the event loop runs, so signals queued from worker threads can
// arrive and change it. The condition is evaluated repeatedly, and once more at the end so that a
// change during the last wait still counts; it must therefore have no side effects.
template <class Pred> bool settle(Pred pred, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired())
        QTest::qWait(5);
    return pred();
}

// width x height x format of a picture file, as ImageMagick reads it.
QString identify(const QString &file) {
    QProcess p;
    p.start("identify", {"-format", "%w x %h %m", file});
    // If the program is missing or hangs, the returned text matches no expected size, so the
    // comparison fails with a readable reason instead of an empty string.
    if (!p.waitForFinished(10000))
        return "identify did not finish";
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Items by name through the visual tree: table cells have no object parent.
QQuickItem *findItem(QQuickItem *root, const QString &name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    // Depth first, in child order: with several items of one name the first one met is returned.
    // Items that are hidden are found as well, so a hit says that an item exists, not that it can
    // be seen.
    for (QQuickItem *c : root->childItems())
        if (QQuickItem *found = findItem(c, name))
            return found;
    return nullptr;
}

// Both id fields get the same value, so a test can find the person by either one; fields not set
// here keep what the struct gives them.
VSDK_STD_Person person(const std::string &id, int type, const std::string &name) {
    VSDK_STD_Person p;
    p.id = id;
    p.personId = id;
    p.personType = type;
    p.personName = name;
    return p;
}

QStringList column(const QAbstractItemModel &m, int c) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.data(m.index(r, c)).toString();
    return out;
}

} // namespace

// The table's cells, types, headers and check marks, and the widths it measures.
TEST(PersonTable, CellsHeadersChecksAndWidths) {
    testApp();
    DatabaseUser table;
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(table.columnCount(), 17);
    const QFont font = QGuiApplication::font();
    // The expected header width is the text with " ^" after it, plus 8 pixels, in the application
    // font. measureColumn gets no font in the next check and has to arrive at the same number.
    const int header = QFontMetrics(font).horizontalAdvance(qtTrId("devices.settings.std.name") + " ^") + 8;
    EXPECT_EQ(table.measureColumn(4), header) << "no persons: the header alone";

    // The name is 150 bytes long so that it passes the cap of 100 in the width checks further
    // down. The other values feed one cell each: sex 1 is a known gender, and param 5 is negative
    // to show that the sign is kept.
    VSDK_STD_Person a = person("id-1", 2, std::string(150, 'n'));
    a.sex = 1;
    a.personParam5 = -12;
    a.personData4 = "note text";
    a.personPhoto = "QUJD";
    VSDK_STD_Person b = person("id-2", 3, "Bo");
    // A sex of 7 is neither 1 nor 2, so its cell is expected to be blank, just like the list name
    // of person c with type 5.
    b.sex = 7;
    VSDK_STD_Person c = person("id-3", 5, "Cy");
    c.sex = 2;
    // The fourth person is there for row 3, whose check mark is set below, so that a mark on the
    // last row is tested too.
    table.resetPersons({a, b, c, person("id-4", 2, "Di")});
    struct Cell {
        int row, column;
        QString text;
    } cells[] = {
        {0, 1, "id-1"},
        {0, 2, "-12"},
        {0, 3, qtTrId("devices.settings.std.lists.white")},
        {1, 3, qtTrId("devices.settings.std.lists.vip")},
        {2, 3, ""},
        {0, 5, "id-1"},
        {0, 6, qtTrId("user.gender.male")},
        {1, 6, ""},
        {2, 6, qtTrId("user.gender.female")},
        {0, 7, "QUJD"},
        {0, 10, ""},
        {0, 16, "note text"},
    };
    for (const Cell &cell : cells)
        EXPECT_EQ(table.data(table.index(cell.row, cell.column)).toString(), cell.text)
            << cell.row << "," << cell.column;
    EXPECT_EQ(table.data(table.index(0, 0)).toBool(), false);
    EXPECT_EQ(table.data(table.index(0, 0), DatabaseUser::TypeRole).toString(), "bool");
    EXPECT_EQ(table.data(table.index(0, 7), DatabaseUser::TypeRole).toString(), "image");
    EXPECT_EQ(table.data(table.index(0, 4), DatabaseUser::TypeRole).toString(), "string");
    EXPECT_FALSE(table.data(table.index(0, 4), Qt::ToolTipRole).isValid());
    // Row 9 does not exist among four, so index() returns an invalid index and data() has to
    // answer it with an invalid value.
    EXPECT_FALSE(table.data(table.index(9, 4)).isValid());
    // Qt::UserRole is 256, so 257 is the first number after it. QML delegates reach the role by
    // the name "type", which makes the name part of the contract with the page.
    EXPECT_EQ(table.roleNames().value(257), "type");
    EXPECT_EQ(table.headerData(4, Qt::Horizontal).toString(), qtTrId("devices.settings.std.name"));
    EXPECT_FALSE(table.headerData(4, Qt::Vertical).isValid());
    EXPECT_TRUE(table.flags(table.index(0, 0)) & Qt::ItemIsEditable);
    // The flags are compared exactly: a text cell is enabled and nothing else, so it can be
    // neither edited nor selected, while the check column above is editable.
    EXPECT_EQ(table.flags(table.index(0, 4)), Qt::ItemIsEnabled);

    // A check mark is accepted through EditRole only; the same write through DisplayRole is
    // refused and leaves the mark alone.
    EXPECT_FALSE(table.setData(table.index(3, 0), true, Qt::DisplayRole));
    EXPECT_TRUE(table.setData(table.index(3, 0), true, Qt::EditRole));
    EXPECT_EQ(table.checks(), (QList<bool>{false, false, false, true}));

    // A width is the larger of header pixels and text bytes, cut to 100. The 150-byte name gives
    // min(100, 150) = 100. In the next check "note text" has 9 bytes, so the header decides as
    // soon as it is wider than 9 pixels.
    EXPECT_EQ(table.measureColumn(4, &font), 100) << "a 150-byte name: at most 100";
    // Byte lengths against pixels, as the page has always compared them.
    EXPECT_EQ(table.measureColumn(16, &font),
              std::min(100, std::max(QFontMetrics(font).horizontalAdvance(
                                         qtTrId("devices.settings.std.note") + " ^") +
                                         8,
                                     9)));
    EXPECT_EQ(table.widths()[4], 100);
}

// The form's properties, the selection signals (a sorted table opens the checked row
// as shown) and the column map's bounds.
TEST(PersonDatabase, PropertiesSelectionAndColumns) {
    testApp();
    SortFilterTable t;
    // The names are out of order so that sorting moves rows, and only Kim has type 3, which lets
    // the form show whether the right person was opened.
    t.setUserDatabase({person("a", 2, "Zed"), person("b", 2, "Amy"), person("c", 3, "Kim"),
                       person("d", 2, "Bo"), person("e", 2, "Eve"), person("f", 2, "Fay")},
                      1);
    EXPECT_EQ(t.columnCount(), 17);
    EXPECT_EQ(t.columnWidth(17), 0);
    EXPECT_EQ(t.columnWidth(-1), 0);
    EXPECT_GT(t.columnWidth(4), 0);

    // The value must be a whole number: "12x" becomes "0" instead of 12, while a negative number
    // is kept. The terminal receives it as the integer PersonParam5.
    t.setPersonIC("12x");
    EXPECT_EQ(t.personIC(), "0");
    t.setPersonIC("-7");
    EXPECT_EQ(t.personIC(), "-7");
    t.setPersonCertType("passport");
    EXPECT_EQ(t.personCertType(), "");
    QSignalSpy typeSpy(&t, &SortFilterTable::personTypeChanged);
    t.setPersonType(3);
    EXPECT_EQ(typeSpy.count(), 0);
    // The control card is also the id of the person in the form, so typing a card changes whom the
    // form stands for. That is why a delete goes by the checked row instead.
    t.setPersonControlCard("card-9");
    EXPECT_EQ(t.currentPerson().id, "card-9");

    QSignalSpy single(&t, &SortFilterTable::singleSelected), multiple(&t, &SortFilterTable::multipleSelected),
        none(&t, &SortFilterTable::notSelected);
    // Each call toggles one row, and the signal follows from how many rows are checked afterwards.
    // Row 2 gives one (single), row 5 makes two (multiple), and row 5 again leaves row 2 alone, so
    // single comes a second time and carries 2.
    t.selectItem(2);
    t.selectItem(5);
    EXPECT_EQ(single.count(), 1);
    EXPECT_EQ(multiple.count(), 1);
    t.selectItem(5);
    EXPECT_EQ(single.count(), 2);
    EXPECT_EQ(single.last().at(0).toInt(), 2);
    // With true the other marks are cleared before the row is toggled. Row 2 was already checked,
    // and still ends up checked because its own mark is cleared first.
    t.selectItem(2, true);
    EXPECT_EQ(single.count(), 3) << "the panel open: the others cleared, row 2 toggled on";
    EXPECT_EQ(t.processModel()->checks(), (QList<bool>{false, false, true, false, false, false}));
    t.selectItem(2);
    EXPECT_EQ(none.count(), 1);
    // Six rows are numbered 0 to 5, so 6 and -1 are the nearest invalid ones. The sum of 5 is
    // three single, one multiple and one none from the calls above.
    t.selectItem(6);
    t.selectItem(-1);
    EXPECT_EQ(single.count() + multiple.count() + none.count(), 5) << "rows outside do nothing";

    t.sort(4); // by name: Amy Bo Eve Fay Kim Zed
    EXPECT_EQ(column(t, 4), (QStringList{"Amy", "Bo", "Eve", "Fay", "Kim", "Zed"}));
    // Kim is row 2 in the list as given and row 4 as sorted. The signal carries 4, and
    // detailedUserInformation has to map it back; taken as an unsorted row, 4 would open Eve,
    // whose type is 2.
    t.selectItem(4); // Kim
    ASSERT_EQ(single.count(), 4);
    const int shown = single.last().at(0).toInt();
    EXPECT_EQ(shown, 4) << "the row as the page shows it";
    t.detailedUserInformation(shown);
    EXPECT_EQ(t.personName(), "Kim");
    EXPECT_EQ(t.personType(), 3);
    // A row outside the table leaves the form as it was.
    t.detailedUserInformation(99);
    EXPECT_EQ(t.personName(), "Kim");
}

// Photos: small and large pictures fitted and made JPEG (ImageMagick reads them), a
// file too large or no picture at all refused, and the avatar's two writes.
TEST(PersonDatabase, PhotosAreFittedAndRefusedAsTheyShouldBe) {
    testApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SortFilterTable t;
    // Each case goes a different way: 400 x 300 grows by 1.25, 2000 x 1000 shrinks by 0.48 to a
    // width of 960, 400 x 1200 shrinks by 0.8 to a height of 960 although its width drops to 320,
    // and 700 x 600 keeps its size. The inputs are PNG, so a JPEG result shows that the picture
    // was encoded anew.
    struct Case {
        int w, h;
        QString expected;
    } cases[] = {{400, 300, "500 x 375 JPEG"},
                 {2000, 1000, "960 x 480 JPEG"},
                 {400, 1200, "320 x 960 JPEG"},
                 {700, 600, "700 x 600 JPEG"}};
    for (const Case &c : cases) {
        const QString in = dir.filePath(QString("in-%1x%2.png").arg(c.w).arg(c.h));
        QImage image(c.w, c.h, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        ASSERT_TRUE(image.save(in));
        ASSERT_TRUE(t.validateImage(in)) << in.toStdString();
        const QString out = dir.filePath(QString("out-%1x%2.jpg").arg(c.w).arg(c.h));
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // pendingPhoto is the base64 text that goes to the terminal, so it is decoded before it is
        // written. The file is closed before identify runs, otherwise part of it could still sit
        // in the buffer.
        f.write(QByteArray::fromBase64(t.pendingPhoto()));
        f.close();
        EXPECT_EQ(identify(out), c.expected);
    }
    // The photo of the last case is the reference for the refusals below: a refused file must not
    // replace or clear what was prepared before.
    const QByteArray kept = t.pendingPhoto();

    QFile big(dir.filePath("big.jpg"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(2000001, 'x'));
    big.close();
    EXPECT_FALSE(t.validateImage(big.fileName()));
    // The name ends in .jpg but the content is plain text, so a suffix alone is not enough to be
    // accepted.
    QFile text(dir.filePath("notes.jpg"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    EXPECT_FALSE(t.validateImage(text.fileName())) << "no picture: refused";
    EXPECT_EQ(t.pendingPhoto(), kept);

    VSDK_STD_Person p = person("x", 2, "X");
    p.personPhoto = "T1dO";
    t.setUserDatabase({p}, 1);
    t.detailedUserInformation(0);
    // The spy starts after the form was filled, so it counts just the two avatar writes below.
    QSignalSpy avatar(&t, &SortFilterTable::personAvatarChanged);
    t.setPersonAvatar("T1dO");
    EXPECT_TRUE(t.pendingPhoto().isEmpty()) << "the same photo: nothing to upload";
    EXPECT_EQ(t.personAvatar(), "T1dO");
    ASSERT_TRUE(t.validateImage(dir.filePath("in-400x300.png")));
    // An avatar that differs from the person's photo, here a file path, leaves the prepared photo
    // in place for upload, and the avatar reads back empty. validateImage has to come first,
    // because it is what fills pendingPhoto.
    t.setPersonAvatar(dir.filePath("in-400x300.png"));
    EXPECT_EQ(t.personAvatar(), "");
    EXPECT_FALSE(t.pendingPhoto().isEmpty());
    EXPECT_EQ(avatar.count(), 2);
}

// Runs the real controller against the fake terminal through a FaceTerminal backend. Members are
// destroyed in reverse order, and the tests rely on that: the controller goes before the UI
// channel it was built with, and the terminal process ends before the directory with its log and
// photo is removed.
class PersonTerminalTest : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
        SortFilterTable::registerQmlTypes();
        ASSERT_TRUE(dir.isValid());
        // The order of the steps matters: the photo must be on disk before the terminal is given
        // its path, the port is known only after the start, and the backend must be registered
        // before the login that uses it.
        photoFile = dir.filePath("face.jpg");
        QImage face(64, 48, QImage::Format_RGB32);
        face.fill(QColor(200, 150, 90));
        ASSERT_TRUE(face.save(photoFile, "JPG"));
        QFile f(photoFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Kept as base64 of the file's bytes, the form in which the table's photo column and the
        // edit request carry it.
        photo = f.readAll().toBase64();
        ASSERT_TRUE(terminal.start(dir.path(), R"({"2": 45, "3": 4})", photoFile));
        PersonDbSettings settings;
        settings.servicePort = terminal.port;
        settings.receiveTimeoutMs = settings.connectTimeoutMs = 3000;
        // The settings are captured by value because the factory outlives this function's locals.
        // The number 7 has to match the one given to loginAs below.
        vsdk::registerSdkBackend(7, [settings](int) { return std::make_unique<FaceTerminal>(settings); });
        controller.initDeviceSettings(loginAs(7, "127.0.0.1:8011"));
        using S = test_ui::UiSignals;
        connections << QObject::connect(fakeUi.emitted(), &S::showMessage, &receiver,
                                        [this](QString text, Dialog::Context) { messages << text; });
        connections << QObject::connect(fakeUi.emitted(), &S::closeWait, &receiver, [this] { ++closes; });
    }
    void TearDown() override {
        // The jobs end first, so that a program call made by a late one is still seen by the check
        // that follows.
        controller.waitForJobs();
        EXPECT_TRUE(fakeUi.programCalls().isEmpty()) << fakeUi.programCalls().join('|').toStdString();
        for (auto &c : connections)
            QObject::disconnect(c);
        SessionTest::TearDown();
    }
    // One page as the page asks for it; waits for the table and the closed wait.
    void load(uint page, int type = 2, uint perPage = 20) {
        // The spy is set before the request so that a quick answer is not missed. closes runs on
        // over the whole test, hence the comparison with its earlier value: one load must close
        // the wait exactly once.
        QSignalSpy done(&controller, &SettingsController::stdDataFilled);
        const int before = closes;
        controller.getUserTable(page, type, perPage);
        ASSERT_TRUE(settle([&] { return done.count() == 1 && closes == before + 1; }))
            << "the load did not end";
    }
    SortFilterTable &table() { return controller.userDatabase(); }

    QTemporaryDir dir;
    QString photoFile;
    QByteArray photo;
    Terminal terminal;
    test_ui::FakeUiChannel fakeUi;
    SettingsController controller{fakeUi};
    QObject receiver;
    QList<QMetaObject::Connection> connections;
    QStringList messages;
    int closes = 0;
};

// 45 persons in pages of 20: three pages, the last of five, each person with its
// photo; the VIP list apart; a page of no persons asks nothing of the terminal.
TEST_F(PersonTerminalTest, PagesOfAListWithTheirPhotos) {
    // 45 persons at 20 a page round up to 3 pages, and the third holds 45 - 40 = 5.
    load(1);
    EXPECT_EQ(table().numberOfPagesUsers(), 3);
    ASSERT_EQ(table().rowCount(), 20);
    EXPECT_EQ(table().data(table().index(0, 1)).toString(), "w01");
    EXPECT_EQ(table().data(table().index(0, 7)).toString(), QString::fromLatin1(photo));
    EXPECT_EQ(table().data(table().index(0, 12)).toString(), "555-0001");
    load(3);
    ASSERT_EQ(table().rowCount(), 5);
    EXPECT_EQ(column(table(), 1).last(), "w45");
    load(1, 3);
    EXPECT_EQ(column(table(), 3),
              QStringList(QVector<QString>(4, qtTrId("devices.settings.std.lists.vip")).toList()));
    EXPECT_EQ(table().numberOfPagesUsers(), 1);
    // The first load's page request is at index 1, and index 2 is a request that asks for a photo.
    const QList<QJsonObject> requests = terminal.requests();
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests[1]["PageSize"].toInt(), 20);
    EXPECT_EQ(requests[1]["PageNo"].toInt(), 1);
    EXPECT_EQ(requests[2]["GetPhoto"].toInt(), 1);

    const int asked = terminal.requests().size();
    load(1, 2, 0);
    EXPECT_EQ(table().numberOfPagesUsers(), 0);
    EXPECT_EQ(table().rowCount(), 0);
    EXPECT_EQ(terminal.requests().size(), asked) << "no request for a page of no persons";
    EXPECT_TRUE(messages.isEmpty());
}

// A person added with a chosen photo, edited with the photo kept, one checked person
// deleted by its own record though the form has changed since, three deleted at once.
TEST_F(PersonTerminalTest, AddEditAndDeleteReachTheTerminal) {
    // The add, edit and delete calls are checked right after they return, without waiting: the
    // request is expected in the log by then.
    load(1);
    SortFilterTable &t = table();
    const QString chosen = dir.filePath("chosen.png");
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(chosen));
    ASSERT_TRUE(t.validateImage(chosen));
    const QString pending = QString::fromLatin1(t.pendingPhoto());
    t.setPersonIC("77");
    t.setPersonType(2);
    t.setPersonName(QString::fromUtf8("Zoë Neu"));
    t.setPersonControlCard("n01");
    t.setPersonID("n01");
    t.setPersonGender(2);
    t.setPersonAvatar(chosen);
    t.setPersonPhoneNumber("555-9999");
    controller.addPersonToUserDatabase();
    QJsonObject sent = terminal.requests().last();
    EXPECT_EQ(sent["Action"].toString(), "addPerson");
    EXPECT_EQ(sent["PersonType"].toInt(), 2);
    EXPECT_EQ(sent["PersonInfo"].toObject()["PersonId"].toString(), "n01");
    EXPECT_EQ(sent["PersonInfo"].toObject()["PersonName"].toString(), QString::fromUtf8("Zoë Neu"));
    EXPECT_EQ(sent["PersonInfo"].toObject()["PersonPhoto"].toString(), pending)
        << "the prepared photo is sent";
    EXPECT_EQ(sent["PersonInfo"].toObject()["PersonExtension"].toObject()["PersonParam5"].toInt(), 77);
    EXPECT_EQ(t.personTime(), QDate::currentDate().toString("yyyy-MM-dd"));
    // With 46 persons the third page holds six, and the new one comes last.
    load(3);
    EXPECT_EQ(column(t, 1).last(), "n01");
    EXPECT_EQ(t.data(t.index(t.rowCount() - 1, 7)).toString(), pending);

    // Edit the first person of page 1, its photo unchanged.
    load(1);
    t.selectItem(0, true);
    t.detailedUserInformation(0);
    t.setPersonName("Renamed");
    // Writing back the photo the form already shows leaves nothing to upload, so the edit has to
    // send the stored photo.
    t.setPersonAvatar(t.personAvatar());
    controller.editPersonInUserDatabase();
    sent = terminal.requests().last();
    EXPECT_EQ(sent["Action"].toString(), "editPerson");
    EXPECT_EQ(sent["PersonInfo"].toObject()["PersonId"].toString(), "w01");
    EXPECT_EQ(sent["PersonInfo"].toObject()["PersonName"].toString(), "Renamed");
    EXPECT_EQ(sent["PersonInfo"].toObject()["PersonPhoto"].toString(), QString::fromLatin1(photo))
        << "the photo kept";

    // One checked row, the form changed since (as the add form does): that row goes.
    load(1);
    QSignalSpy single(&t, &SortFilterTable::singleSelected);
    // Row 3 is w04. The form's id is then overwritten, and the request must still name w04, which
    // shows that the checked row decides and not the form.
    t.selectItem(3);
    ASSERT_EQ(single.count(), 1);
    t.detailedUserInformation(single.last().at(0).toInt());
    t.setPersonControlCard("typed-in-the-add-form");
    controller.deletePersonFromUserDatabase();
    sent = terminal.requests().last();
    EXPECT_EQ(sent["Action"].toString(), "deletePerson");
    EXPECT_EQ(sent["PersonId"].toString(), "w04");
    EXPECT_EQ(sent["PersonType"].toInt(), 2);

    load(1);
    EXPECT_EQ(column(t, 1).mid(0, 4), (QStringList{"w01", "w02", "w03", "w05"}));
    // With w04 gone, rows 1, 6 and 9 are w02, w08 and w11. They are checked out of order to show
    // that the request follows the table.
    for (int row : {6, 1, 9})
        t.selectItem(row);
    controller.deletePersonFromUserDatabase();
    sent = terminal.requests().last();
    EXPECT_EQ(sent["Action"].toString(), "deletePersonListPart");
    EXPECT_EQ(sent["PersonType"].toInt(), 2);
    EXPECT_EQ(sent["PersonInfoList"].toArray(),
              (QJsonArray{QJsonObject{{"PersonId", "w02"}}, QJsonObject{{"PersonId", "w08"}},
                          QJsonObject{{"PersonId", "w11"}}}))
        << "in table order";
    EXPECT_EQ(t.processModel()->checks().count(true), 0);
    load(1);
    EXPECT_EQ(t.numberOfPagesUsers(), 3) << "45 + 1 - 1 - 3 = 42 persons";
    EXPECT_TRUE(messages.isEmpty()) << messages.join(", ").toStdString();
}

// Two loads asked at once: both end, each closes its wait, each asks the terminal
// once, and the table shows one of the two pages.
TEST_F(PersonTerminalTest, LoadsAskedTogetherEachRunOnce) {
    QSignalSpy done(&controller, &SettingsController::stdDataFilled);
    controller.getUserTable(1);
    controller.getUserTable(3);
    ASSERT_TRUE(settle([&] { return done.count() == 2 && closes == 2; }));
    // Both loads' threads have ended: nothing more comes of them.
    controller.waitForPageJobs();
    // Delivers what the ended threads may still have posted, so that a surplus signal would show
    // in the count below.
    qtwaits::deliverPosted();
    EXPECT_EQ(done.count(), 2);
    EXPECT_EQ(terminal.actions().count("getPersonList"), 4) << "a count and a page for each load";
    // Which load finishes last is not fixed, so the first row may belong to page 1 (w01) or to
    // page 3 (w41).
    EXPECT_TRUE(QStringList({"w01", "w41"}).contains(table().data(table().index(0, 1)).toString()));
}

// A load without a login and a refused change each say so; the load still ends with
// no persons and the wait closed.
TEST_F(PersonTerminalTest, FailuresShowTheirMessages) {
    controller.clearCloudInfo(); // login id 0
    load(1);
    EXPECT_EQ(messages, QStringList{"devices.getUserDatabase.error"});
    EXPECT_EQ(table().rowCount(), 0);
    EXPECT_EQ(table().numberOfPagesUsers(), 0);
    controller.addPersonToUserDatabase();
    controller.editPersonInUserDatabase();
    EXPECT_EQ(messages, (QStringList{"devices.getUserDatabase.error", "devices.addPersonToUserDatabase.error",
                                     "devices.editPersonInUserDatabase.error"}));
    // No load can fill the table without a login, so a person is put in directly; the delete needs
    // a checked row to get as far as its own error.
    table().setUserDatabase({person("a", 2, "A")}, 1);
    table().selectItem(0);
    controller.deletePersonFromUserDatabase();
    EXPECT_EQ(messages.last(), "devices.deletePersonFromUserDatabase.error");
}

// The page offscreen over a loaded list: header, rows with their photos, page
// buttons; a click on a row opens that person in the form. Screenshot kept.
TEST_F(PersonTerminalTest, PageShowsTheListAndOpensAPerson) {
    // The software renderer needs no graphics hardware, and Qt Quick takes the choice only before
    // the first window is created.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    // The English texts, as a user sees them.
    QTranslator english;
    if (english.load(QCoreApplication::applicationDirPath() + "/lang/lang_en.qm"))
        QCoreApplication::installTranslator(&english);
    QQmlEngine engine;
    // The context has to be complete before the page is created, since its bindings look these
    // names up while loading.
    engine.rootContext()->setContextProperty("settingsController", &controller);
    controller.registerQmlTypes(engine.rootContext());
    QQmlComponent wrapper(&engine);
    wrapper.setData(
        "import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
        "Window { width: 1100; height: 720; visible: true; color: 'white'\n"
        "  property alias page: loader.item\n"
        "  Loader { id: loader; anchors.fill: parent; source: 'qrc:/qml/Pages/PageDatabaseUser.qml' } }",
        QUrl(QStringLiteral("qrc:/persons_test/wrapper.qml")));
    std::unique_ptr<QObject> window(wrapper.create());
    ASSERT_TRUE(window) << wrapper.errorString().toStdString();
    auto *quick = qobject_cast<QQuickWindow *>(window.get());
    ASSERT_NE(quick, nullptr);
    QObject *page = window->property("page").value<QObject *>();
    ASSERT_NE(page, nullptr);
    auto child = [&](const QString &name) { return findItem(quick->contentItem(), name); };
    QSignalSpy done(&controller, &SettingsController::stdDataFilled);
    // A function written in QML takes its arguments as QVariant, so the controller is wrapped in
    // one for the call by name.
    QMetaObject::invokeMethod(page, "init", Q_ARG(QVariant, QVariant::fromValue<QObject *>(&controller)));
    ASSERT_TRUE(settle([&] { return done.count() == 1; }));
    // The rows and buttons are created some time after the load has ended, so the last expected
    // button and a cell are waited for before the absence of a fourth button means anything.
    ASSERT_TRUE(settle([&] { return child("personPageButton:3") && child("personCell:0:1"); }));
    EXPECT_EQ(child("personPageButton:4"), nullptr);
    const QString shots = QStringLiteral(VELMORAN_TEST_ARTEFACTS) + "/persons";
    QDir().mkpath(shots);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(quick));
    // What the window shows once its photos are in and it has stopped changing.
    auto grab = [&] { return qtwaits::settledPicture(quick); };
    const QImage shot = grab();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(shots + "/person-database.png")) << shots.toStdString();
    EXPECT_EQ(child("personCell:0:1")->property("text").toString(), "w01");
    EXPECT_EQ(child("personCell:0:4")->property("text").toString(), "Person 2-01");

    // Row 1 is the second person, so the name field is expected to change to "Person 2-02".
    QMetaObject::invokeMethod(page, "rowClicked", Q_ARG(QVariant, 1));
    ASSERT_TRUE(settle([&] {
        return child("personNameField") &&
               child("personNameField")->property("text").toString() == "Person 2-02";
    }));
    EXPECT_TRUE(grab().save(shots + "/person-database-form.png"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(", ").toStdString();
    QCoreApplication::removeTranslator(&english);
}
