// Opens both windows on a running POP3 server the way a user would (connect,
// Get Headlines, view one message), places them side by side and prints
// their X window ids, one line each ("main 0x..." and "viewer 0x..."), so
// that scripts/window-shots.sh can photograph them. Waits until its standard
// input closes, then ends.
//
//   GLP_PASSWORD=... window_shots HOST PORT USER MESSAGE
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTreeWidget>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/ErrorGuard.h"
#include "app/UHaupt.h"
#include "app/UViewMail.h"

namespace {

// Room between the two windows on the screen, in device-independent pixels.
constexpr int kWindowGap = 16;

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("GLP"));
    const QStringList args = QApplication::arguments();
    const char* password = std::getenv("GLP_PASSWORD");
    if (args.size() != 5 || password == nullptr) {
        std::fprintf(stderr, "usage: GLP_PASSWORD=... window_shots HOST PORT USER MESSAGE\n");
        return 2;
    }
    const int message = args[4].toInt();
    // An error box would block the run; the error goes to standard error.
    glp::SetErrorDisplay([](const QString&, const QString& text) {
        std::fprintf(stderr, "window_shots: %s\n", qPrintable(text));
    });

    glp::THaupt haupt;
    glp::TMsgViewer viewer(haupt);
    haupt.MsgViewer = &viewer;
    haupt.move(0, 0);
    haupt.show();
    haupt.EdServer->setText(args[1]);
    haupt.EdPort->setText(args[2]);
    haupt.EdUser->setText(args[3]);
    haupt.EdPw->setText(QString::fromUtf8(password));
    haupt.BtnConnect->click();
    haupt.BtnGetHeadlines->click();
    QTreeWidgetItem* line = haupt.LvList->topLevelItem(message - 1);
    if (line == nullptr) {
        std::fprintf(stderr, "window_shots: the list has no message %d\n", message);
        return 1;
    }
    haupt.LvList->setCurrentItem(line);
    viewer.move(haupt.frameGeometry().right() + kWindowGap, 0);
    haupt.BtnView->click();
    if (!viewer.isVisible()) {
        std::fprintf(stderr, "window_shots: the viewer did not open\n");
        return 1;
    }
    haupt.activateWindow();

    std::printf("main 0x%llx\nviewer 0x%llx\n", static_cast<unsigned long long>(haupt.winId()),
                static_cast<unsigned long long>(viewer.winId()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QApplication::quit();
    });
    return QApplication::exec();
}
