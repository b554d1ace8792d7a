// Program start-up: the application object titled "GLP", the main window and
// the hidden viewer, then the event loop until the main window closes.
#include <QApplication>
#include <QLineEdit>
#include <QStringList>

#include "app/UHaupt.h"
#include "app/UViewMail.h"

namespace {

// Prefills the session edits from "--server H", "--port P" and "--user U"
// (no password: it would show in the process list).
void PrefillFromArguments(const QStringList& arguments, glp::THaupt& haupt) {
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& option = arguments[i];
        const QString& value = arguments[i + 1];
        if (option == QLatin1String("--server")) {
            haupt.EdServer->setText(value);
        } else if (option == QLatin1String("--port")) {
            haupt.EdPort->setText(value);
        } else if (option == QLatin1String("--user")) {
            haupt.EdUser->setText(value);
        } else {
            --i;  // not an option of ours: look at the next argument
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("GLP"));

    glp::THaupt haupt;
    glp::TMsgViewer msgViewer(haupt);
    haupt.MsgViewer = &msgViewer;
    PrefillFromArguments(QApplication::arguments(), haupt);
    haupt.show();
    return QApplication::exec();
}
