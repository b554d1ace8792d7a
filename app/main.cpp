// Program start-up: the application object titled "GLP", the main window and
// the hidden viewer, then the event loop until the main window closes.
// "--help" and "--version" are answered without opening a display.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include "account/ConfigPaths.h"
#include "app/Autostart.h"
#include "app/SingleInstance.h"
#include "app/StartOptions.h"
#include "app/UHaupt.h"
#include "app/UViewMail.h"
#include "base/IdTempFile.h"
#include "base/ProcessPrivacy.h"

int main(int argc, char* argv[]) {
    // Passwords and tokens pass through this process's memory.
    glp::KeepMemoryPrivate();
    if (glp::AsksForInformationOnly(argc, argv)) {
        // Ends the program when it prints; returns when the word was the
        // value of another option.
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("glimmerpost"));
        glp::ProcessStartArguments(QCoreApplication::arguments());
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("GLP"));
    // Lets the desktop match the window to the installed launcher entry.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(glp::kAppId));
    const glp::TStartOptions options = glp::ProcessStartArguments(QApplication::arguments());
    // A second start leaves the work to the running one (a start at log-in
    // has nothing to ask of it); when that one does not answer, this one
    // runs on its own.
    glp::TSingleInstance instance;
    if (!instance.Claim()) {
        if (options.Hidden && !options.CheckNow) return 0;
        if (instance.AskRunning(options.CheckNow)) return 0;
    }

    glp::THaupt haupt;
    glp::TMsgViewer msgViewer(haupt);
    haupt.MsgViewer = &msgViewer;
    // Closing the viewer while the main window waits in the tray does not
    // end the program.
    msgViewer.setAttribute(Qt::WA_QuitOnClose, false);
    // Listings check their senders with the system's resolver.
    haupt.SenderCheck = glp::TSenderCheckSettings{};
    try {
        // Settings given on the command line are for this run: the
        // remembered account is not overwritten with them.
        const bool ownSettings =
            !options.Server.isEmpty() || !options.Port.isEmpty() || !options.User.isEmpty();
        haupt.Remember({glp::AccountsFilePath(), glp::TrustedCertificatesPath(),
                        glp::WindowStatePath(), glp::MakeSecretService(), !ownSettings,
                        glp::SeenMailPath()});
        haupt.JunkDatabase = glp::JunkDatabasePath();
    } catch (const glp::Exception& e) {
        // No settings folder (no HOME): the window works, remembering nothing.
        haupt.LogLine("[EXCEPTION] " + e.Message());
    }
    glp::PrefillSession(options, haupt);
    instance.OnActivate = [&haupt] { haupt.ShowInFront(); };
    instance.OnCheckNow = [&haupt] { haupt.CheckNow(); };
    // A remembered place was checked against the screens already; the
    // designed size may be taller than a small screen.
    glp::FitIntoScreen(haupt);
    if (options.Hidden) {
        haupt.StartHidden();
    } else {
        haupt.show();
    }
    if (options.CheckNow) QTimer::singleShot(0, &haupt, [&haupt] { haupt.CheckNow(); });
    // Viewed attachments live in private temporary files; none stays after
    // the program, also when it is ended by a signal.
    glp::RemoveTemporaryFilesOnSignals();
    const int status = QApplication::exec();
    haupt.SaveRemembered();
    glp::RemoveAllTemporaryFiles();
    return status;
}
