#pragma once

class QCoreApplication;

namespace rimglow::ui {

// Qt's own texts (the edit fields' context menu, the spin edits' steps) in German, like every
// caption of the window: Qt's German translations, from the folder where Qt keeps them
// (Debian package qt6-translations-l10n). False when they are not there; the texts then stay
// in English.
bool loadQtTranslations(QCoreApplication& application);

}  // namespace rimglow::ui
