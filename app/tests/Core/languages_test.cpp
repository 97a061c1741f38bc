/*
 * Checks the chain from a language code to the text on the screen. A list of languages is parsed
 * from the resources, cut down to those installed and offered through a list model, and the chosen
 * one is loaded into a QTranslator that turns message ids into text. Cloud error codes take the
 * same way, through a message id. The last test compares the translation sources themselves, since
 * a missing id is not replaced from another language.
 */
#include "Config/Config.h"
#include "Languages/AppLanguageModel.h"
#include "Languages/CloudErrors.h"
#include "Languages/Languages.h"
#include "test_app.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTranslator>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// Paths beside the program and installed translators need an application object, so the tests that
// use them call this first.
QCoreApplication &app() {
    return testApp();
}

TEST(AppLanguages, ListFromResources) {
    const QList<AppLanguage> all = Languages::readLanguageList();
    ASSERT_EQ(all.size(), 26);
    EXPECT_EQ(all[0].shortName, "uk");
    EXPECT_EQ(all[0].longName, QString::fromUtf8("Українська"));
    EXPECT_EQ(all[11].longName, QString::fromUtf8("Lietuvių kalba"));
    EXPECT_EQ(all[25].shortName, "he");
    for (const AppLanguage &item : all) {
        // The image path is built from the short name, so each new language in the list also needs
        // a picture of that name in the resources.
        EXPECT_EQ(item.imageSource, ":/res/images/lang/" + item.shortName + ".png");
        EXPECT_TRUE(QFile::exists(item.imageSource)) << item.shortName.toStdString();
    }
    // A line without a name is skipped; spaces serve as well as a tab; a name keeps its
    // words with one space between them.
    const QList<AppLanguage> made = Languages::parseLanguageList("xx\r\nyy   Two   Words\r\n\r\nzz\tOne\r\n");
    // Of the four lines "xx" has no name and one is blank, which leaves "yy" and "zz". The
    // carriage returns must go too, or the last name would not equal "One".
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made[0].shortName, "yy");
    EXPECT_EQ(made[0].longName, "Two Words");
    EXPECT_EQ(made[1].longName, "One");
}

// Only the languages whose translation file is installed are offered, in the list's
// order: a choice of another would show English after the restart it asks for.
TEST(AppLanguages, TheModelOffersTheInstalledLanguages) {
    app();
    AppLanguageModel model;
    Languages::populateAppLanguageModel(model);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.getItem(0).shortName, "en");
    EXPECT_EQ(model.getItem(1).shortName, "de");
    // The roles count up from Qt::UserRole, which is 256: short name, long name, image. 259 is one
    // past the last and gives an invalid value.
    EXPECT_EQ(model.roleNames().value(256), "shortName");
    EXPECT_EQ(model.roleNames().value(258), "imageSource");
    EXPECT_EQ(model.data(model.index(0), 257).toString(), "English");
    EXPECT_EQ(model.data(model.index(1), 257).toString(), "Deutsch");
    EXPECT_FALSE(model.data(model.index(0), 259).isValid());
    // Re-population starts from an empty list.
    Languages::populateAppLanguageModel(model);
    // Appending to the old rows would give four.
    EXPECT_EQ(model.rowCount(), 2);
}

TEST(AppLanguages, ModelEdits) {
    AppLanguageModel model;
    AppLanguage a{"xx", "Two Words", "img"};
    model.appendItem(a);
    // An index outside the list, whether -1 or the row count itself, gives an empty item.
    EXPECT_EQ(model.getItem(-1).shortName, "");
    EXPECT_EQ(model.getItem(1).longName, "");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setItem(0, AppLanguage{"yy", "Y", "i"});
    // Row 5 does not exist, so this call changes nothing and sends no dataChanged, which is why
    // two calls count as one signal.
    model.setItem(5, AppLanguage{"zz", "Z", "i"});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.getItem(0).shortName, "yy");
    // With one row in the model, index 1 is past the end and the removal is ignored.
    model.removeItem(1);
    EXPECT_EQ(model.rowCount(), 1);
    model.removeItem(0);
    EXPECT_EQ(model.rowCount(), 0);
    model.appendItem(a);
    model.clearItems();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(AppLanguages, TranslatorFallsBackToEnglish) {
    app();
    EXPECT_EQ(Languages::languageFilePath("de"), QCoreApplication::applicationDirPath() + "/lang/lang_de.qm");
    ASSERT_TRUE(QFile::exists(Languages::languageFilePath("en"))) << "built by lrelease";
    Config config;
    QTranslator translator;
    config.setLanguage("de");
    Languages::installTranslator(config, translator);
    EXPECT_EQ(qtTrId("connection.errors.connection_error"), "Verbindungsfehler");
    config.setLanguage("xx");
    // The same translator object is loaded again, so the German texts must be gone: "xx" has no
    // file and the English one takes its place.
    Languages::installTranslator(config, translator);
    EXPECT_EQ(qtTrId("connection.errors.connection_error"), "Connection error");
    EXPECT_EQ(CloudErrors::getString(5005), "The activation code has expired");
    EXPECT_EQ(CloudErrors::getString(0), "");
    QCoreApplication::removeTranslator(&translator);
}

TEST(AppLanguages, EmptyLanguageTakesTheLocale) {
    // The test starts its own program again with this variable set. The variable selects the
    // child's half, and without it each child would start another.
    if (qEnvironmentVariableIsSet("VELMORAN_LOCALE_CHILD")) {
        app();
        Config config;
        QSignalSpy spy(&config, &Config::languageChanged);
        QTranslator translator;
        Languages::installTranslator(config, translator);
        // The locale's language is written back into the configuration with one signal, even
        // though only English and German are installed.
        EXPECT_EQ(config.getLanguage(), "fr");
        EXPECT_EQ(spy.count(), 1);
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORAN_LOCALE_CHILD", "1");
    // The locale is taken from the environment of a new process, so it is set for the child and
    // the test's own process keeps its own.
    env.insert("LC_ALL", "fr_FR.UTF-8");
    env.insert("LANG", "fr_FR.UTF-8");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // applicationFilePath is empty while no application object exists, and the link in /proc then
    // leads to the running program. The filter keeps the child to this one test.
    child.start(QCoreApplication::applicationFilePath().isEmpty() ? "/proc/self/exe"
                                                                  : QCoreApplication::applicationFilePath(),
                {"--gtest_filter=AppLanguages.EmptyLanguageTakesTheLocale"});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

TEST(CloudErrorTexts, MessageIds) {
    // Code 0 means no error and has an empty id. Two codes may share a text, as 210 and 5001 do,
    // and codes without a text of their own, such as 3 and -7, become the connection error.
    struct Case {
        int code;
        const char *id;
    } cases[] = {{0, ""},
                 {202, "user.credentials.errors.user_account_is_not_activated"},
                 {210, "user.credentials.errors.user_is_blocked"},
                 {5001, "user.credentials.errors.user_is_blocked"},
                 {5004, "user.credentials.errors.user_already_exist"},
                 {9001, "cloud.errors.9001_cannot_delete_device_of_another_user"},
                 {3, "connection.errors.connection_error"},
                 {-7, "connection.errors.connection_error"}};
    for (const auto &c : cases)
        EXPECT_STREQ(CloudErrors::messageId(c.code), c.id) << c.code;
    EXPECT_EQ(static_cast<int>(CloudErrors::dummy_copy::CUSTOMER_5005_ACTIVATION_CODE_IS_EXPIRED), 5005);
    EXPECT_EQ(static_cast<int>(CloudErrors::dummy_copy::EMPTY_USER_MAIL), 100000);
}

} // namespace

// The translator has no fallback: a text missing from one language shows its id there.
TEST(AppLanguages, EveryLanguageHasEveryText) {
    const auto ids = [](const QString &language) {
        QFile file(appTestDir() + "/../translations/lang_" + language + ".ts");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language.toStdString();
        QSet<QString> out;
        QXmlStreamReader xml(&file);
        // The loop ends at a syntax error as well as at the end of the file. Without the hasError
        // check after it, a damaged file would only look like one with fewer texts.
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("message"))
                out.insert(xml.attributes().value("id").toString());
        }
        EXPECT_FALSE(xml.hasError()) << language.toStdString() << ": " << xml.errorString().toStdString();
        return out;
    };
    const QSet<QString> english = ids("en");
    const QSet<QString> german = ids("de");
    // Two empty sets would pass both comparisons below, so this makes sure that messages were
    // really read.
    EXPECT_GT(english.size(), 100);
    EXPECT_EQ(QStringList((english - german).values()), QStringList()) << "missing in German";
    EXPECT_EQ(QStringList((german - english).values()), QStringList()) << "missing in English";
}
