// The command line of glimmerpost: "--server H", "--port P" and "--user U"
// prefill the session edits (no password: it would show in the process
// list); "--hidden" starts in the tray; "--check-now" asks the running
// instance to check; "--help" and "--version" print and end the program.
#pragma once

#include <QString>
#include <QStringList>

namespace glp {

class THaupt;

struct TStartOptions {
    QString Server;  // empty: not given
    QString Port;
    QString User;
    bool Hidden = false;
    bool CheckNow = false;
};

// True when an argument looks like a request for the help or the version,
// which need no display: the caller then runs ProcessStartArguments under a
// QCoreApplication first.
bool AsksForInformationOnly(int argc, char** argv);

// Reads the program's arguments (arguments[0] is the program) with Qt's
// parser; needs an application object. "--help" and "--version" print to
// standard output and end the program with exit code 0; an unknown option or
// a missing value prints the error and ends it with exit code 1.
TStartOptions ProcessStartArguments(const QStringList& arguments);

// Puts the given settings into the main window's edits.
void PrefillSession(const TStartOptions& options, THaupt& haupt);

}  // namespace glp
