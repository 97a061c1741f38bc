#pragma once
// The language list from the compiled-in lang.dat and the translator of the
// configured language; MainController's language operations forward here.
#include "Languages/AppLanguage.h"

#include <QList>
#include <QString>

class AppLanguageModel;
class Config;
class QTranslator;

namespace Languages {

// The program folder + branding languagePath + code + ".qm".
QString languageFilePath(const QString &code);

// Registers the compiled-in resources (the list, the flags, the QML, the font).
void ensureResources();

// The rows of a list in lang.dat's form (a code, white space, the language's own name;
// one a line), in its order; lines without a name are skipped.
QList<AppLanguage> parseLanguageList(const QString &text);
// The compiled-in lang.dat's rows (none when it is missing).
QList<AppLanguage> readLanguageList();

// The model gets the rows of lang.dat whose translation file is installed.
void populateAppLanguageModel(AppLanguageModel &model);

// Makes the configured language (the system locale's when empty) the active one,
// falling back to English. The translator is removed and re-installed.
void installTranslator(Config &config, QTranslator &translator);

} // namespace Languages
