#pragma once
// The language list from the compiled-in lang.dat and the translator of the
// configured language; MainController's language operations forward here.
#include <QString>

class AppLanguageModel;
class Config;
class QTranslator;

namespace Languages {

// The program folder + branding languagePath + code + ".qm".
QString languageFilePath(const QString &code);

// Registers the compiled-in resources (the list, the flags, the QML, the font).
void ensureResources();

void populateAppLanguageModel(AppLanguageModel &model);

// Makes the configured language (the system locale's when empty) the active one,
// falling back to English. The translator is removed and re-installed.
void installTranslator(Config &config, QTranslator &translator);

} // namespace Languages
