// Rimglow: the screen's edges and centre as room lighting, set up in one window.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/factory.h"
#include "ui/qt/display_loss.h"
#include "ui/qt/display_session.h"
#include "ui/qt/error_report.h"
#include "ui/qt/pictures/pictures.h"
#include "ui/qt/qt_setup_window.h"
#include "ui/qt/session_end.h"
#include "ui/qt/translations.h"

int main(int argc, char* argv[]) {
    using namespace rimglow;

    // Without a display Qt would abort with a core dump: say which session is missing instead.
    const std::string missingSession =
        ui::missingSessionText(argc, argv, [](const char* name) { return std::getenv(name); });
    if (!missingSession.empty()) {
        std::fprintf(stderr, "rimglow: %s\n", missingSession.c_str());
        return 1;
    }

    QApplication application(argc, argv);
    // From here on the end of the session ends the program through its save.
    ui::SessionEnd sessionEnd;
    ui::loadQtTranslations(application);
    // The name the desktop lists the running program under.
    QApplication::setApplicationName(QString::fromLatin1(ui::kApplicationTitle));
    QApplication::setDesktopFileName(QStringLiteral("rimglow"));
    QApplication::setWindowIcon(ui::bulbIcon());

    ui::Backends backends;
    try {
        backends.screen = platform::makeScreenSource();
        backends.idclient = platform::makeConnection();
        backends.store = platform::makeUserKeyStore();
    } catch (const std::exception& error) {
        // Without its screen, connection or store the program cannot work at all.
        QMessageBox::critical(nullptr, QString::fromLatin1(ui::kApplicationTitle),
                              ui::errorBoxText(error.what()));
        return 1;
    }

    ui::QtSetupWindow setupWindow(std::move(backends));
    setupWindow.show();
    // As closing the window: save, then end. With nobody left to read a box, a save that
    // fails is reported on standard error, and the program ends all the same.
    sessionEnd.onSignal(
        [&setupWindow](int) { QApplication::exit(setupWindow.endSession() ? 0 : 1); });
    // A display that goes away takes the program with it: the setup is stored on the way out.
    const ui::DisplayLoss displayLoss([&setupWindow] {
        if (setupWindow.endSession()) {
            std::fputs(
                "rimglow: Die Verbindung zur Anzeige ist abgebrochen; die Einstellungen "
                "wurden gespeichert.\n",
                stderr);
        }
    });
    return QApplication::exec();
}
