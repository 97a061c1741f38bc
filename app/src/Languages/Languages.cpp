/*
 * Finds the interface languages and activates one. The list is read from a compiled-in resource,
 * cut into rows and offered only where a translation file exists beside the program. Activation
 * takes the configured code, or derives one from the system locale, and loads its file or else the
 * English one into the caller's translator.
 */
#include "Languages/Languages.h"

#include "Config/Config.h"
#include "Languages/AppLanguageModel.h"
#include "Utils/Utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTranslator>
#include <QtDebug>

// Q_INIT_RESOURCE must expand outside any namespace, so this helper stays at file scope.
static void initAppResources() {
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(uifont);
}

namespace Languages {

void ensureResources() {
    static const bool once = (initAppResources(), true);
    (void)once;
}

QString languageFilePath(const QString &code) {
    // applicationDirPath() has no trailing slash, so the branding value must bring its own
    // separators at both ends.
    return QCoreApplication::applicationDirPath() +
           QString::fromStdString(Utils::readBrandingValue("languagePath")) + code + QStringLiteral(".qm");
}

QList<AppLanguage> parseLanguageList(const QString &text) {
    QList<AppLanguage> out;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // simplified() also drops a trailing carriage return and joins runs of white space: "pt
        // Português  Brasil" gives shortName "pt" and longName "Português Brasil". A blank line
        // gives one empty field and is skipped.
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 2)
            continue;
        AppLanguage language;
        language.shortName = fields[0];
        language.longName = fields.mid(1).join(QLatin1Char(' '));
        language.imageSource =
            QStringLiteral(":/res/images/lang/") + language.shortName + QStringLiteral(".png");
        out.append(language);
    }
    return out;
}

QList<AppLanguage> readLanguageList() {
    ensureResources();
    QFile file(QStringLiteral(":/res/") + QStringLiteral("lang.dat"));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "lang.dat"
                             << "not found";
        return {};
    }
    return parseLanguageList(QString::fromUtf8(file.readAll()));
}

void populateAppLanguageModel(AppLanguageModel &model) {
    model.clearItems();
    // A language without its translation file would show English (or the message
    // ids) after the restart its choice asks for: only those that can be had are offered.
    for (const AppLanguage &language : readLanguageList())
        if (QFile::exists(languageFilePath(language.shortName)))
            model.appendItem(language);
}

void installTranslator(Config &config, QTranslator &translator) {
    if (config.getLanguage().isEmpty()) {
        const QString locale = QLocale::system().name();
        const int underscore = locale.lastIndexOf(QLatin1Char('_'));
        // "de_DE" has its underscore at 2 and gives "de"; a name without one, such as "C", stores
        // an empty code.
        config.setLanguage(underscore < 0 ? QString() : locale.left(underscore));
    }
    const QString language = config.getLanguage();
    qDebug() << "Language:" << language;
    const QString path = languageFilePath(language);
    qDebug() << "Language file:" << path;
    QCoreApplication::removeTranslator(&translator);
    if (!translator.load(path)) {
        const QString english = languageFilePath(QStringLiteral("en"));
        qDebug() << "EN language file:" << english;
        translator.load(english);
    }
    if (!QCoreApplication::installTranslator(&translator))
        qWarning() << "Error load translator for language:" << language;
}

} // namespace Languages
