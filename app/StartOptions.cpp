/*
 * Turns the command line into TStartOptions and copies the given values into the main window's
 * edits. The three functions belong to successive stages of the start: the first reads the raw
 * argv before any application object exists, the second needs such an object, and the third needs
 * the window with its edits built. Values pass through as text and are not checked here.
 */
#include "app/StartOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLineEdit>

#include <cstring>

#include "GlpVersion.h"
#include "app/UHaupt.h"

namespace glp {

bool AsksForInformationOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // Only whole arguments match, wherever they stand: in "--user -h" the "-h" counts too,
        // although the parser would take it as the user name.
        for (const char* option : {"--help", "-h", "--help-all", "-?", "--version", "-v"}) {
            if (std::strcmp(argument, option) == 0) return true;
        }
    }
    return false;
}

TStartOptions ProcessStartArguments(const QStringList& arguments) {
    // Set before process(), which prints this version for "--version" and then ends the program.
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kProgramVersion));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Glimmerpost: a desktop checker for one POP3 mailbox. The password is "
                       "typed into the window."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Preset the POP3 server's host name."),
                                    QStringLiteral("host"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Preset the port."),
                                  QStringLiteral("port"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Preset the user name."),
                                  QStringLiteral("name"));
    const QCommandLineOption hidden(
        QStringLiteral("hidden"),
        QStringLiteral("Start in the panel's tray (the start at login) and check at once when "
                       "the password is remembered."));
    const QCommandLineOption checkNow(
        QStringLiteral("check-now"),
        QStringLiteral("Ask the running Glimmerpost to check now (started alone: check at once)."));
    parser.addOptions({server, port, user, hidden, checkNow});
    // Does not return for help, version or a faulty command line, so the code below sees only
    // arguments that parsed.
    parser.process(arguments);

    TStartOptions options;
    // value() gives an empty string for an option that was not given, so "--server=" has the same
    // effect as leaving it out.
    options.Server = parser.value(server);
    options.Port = parser.value(port);
    options.User = parser.value(user);
    options.Hidden = parser.isSet(hidden);
    options.CheckNow = parser.isSet(checkNow);
    return options;
}

void PrefillSession(const TStartOptions& options, THaupt& haupt) {
    // An empty value leaves the edit as it is: with only "--port 995" the server edit keeps its
    // text.
    if (!options.Server.isEmpty()) haupt.EdServer->setText(options.Server);
    if (!options.Port.isEmpty()) haupt.EdPort->setText(options.Port);
    if (!options.User.isEmpty()) haupt.EdUser->setText(options.User);
}

}  // namespace glp
