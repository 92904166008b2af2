// Qt's own texts (standard buttons, file dialogs) in Russian, like the rest of the window.
#pragma once

class QCoreApplication;

namespace kiren {

// Loads Qt's Russian translations from Qt's translations folder (Debian package
// qt6-translations-l10n) into AApp. False when they are not installed: Qt's texts stay English.
bool LoadQtTranslations(QCoreApplication& AApp);

}  // namespace kiren
