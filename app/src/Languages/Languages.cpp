#include "Languages/Languages.h"

#include "Config/Config.h"
#include "Languages/AppLanguageModel.h"
#include "Utils/Utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTranslator>
#include <QtDebug>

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
    return QCoreApplication::applicationDirPath() +
           QString::fromStdString(Utils::readBrandingValue("languagePath")) + code + QStringLiteral(".qm");
}

void populateAppLanguageModel(AppLanguageModel &model) {
    ensureResources();
    model.clearItems();
    QFile file(QStringLiteral(":/res/") + QStringLiteral("lang.dat"));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "lang.dat" << "not found";
        return;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() < 2)
            continue;
        AppLanguage language;
        language.shortName = fields[0];
        language.longName = fields.mid(1).join(QLatin1Char(' '));
        language.imageSource = QStringLiteral(":/res/images/lang/") + language.shortName + QStringLiteral(".png");
        model.appendItem(language);
    }
}

void installTranslator(Config &config, QTranslator &translator) {
    if (config.getLanguage().isEmpty()) {
        const QString locale = QLocale::system().name();
        const int underscore = locale.lastIndexOf(QLatin1Char('_'));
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
