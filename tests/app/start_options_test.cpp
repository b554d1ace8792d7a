// The command line of glimmerpost: which arguments are answered without a
// window, and the presets that reach the session edits.
#include <QLineEdit>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/StartOptions.h"
#include "app/UHaupt.h"

namespace glp {
namespace {

// Takes the arguments by value because argv needs writable characters. The pointers refer to the
// strings in args, which live until the call returns.
bool AsksForInformation(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return AsksForInformationOnly(static_cast<int>(argv.size()), argv.data());
}

TEST(StartOptions, HelpAndVersionAreAnsweredWithoutAWindow) {
    EXPECT_TRUE(AsksForInformation({"glimmerpost", "--help"}));
    // The request is found even after another option and its value.
    EXPECT_TRUE(AsksForInformation({"glimmerpost", "--server", "h", "-v"}));
    EXPECT_TRUE(AsksForInformation({"glimmerpost", "--version"}));
    EXPECT_FALSE(AsksForInformation({"glimmerpost"}));
    // "version" without dashes is the value of --user here, not a request.
    EXPECT_FALSE(AsksForInformation({"glimmerpost", "--server", "h", "--user", "version"}));
}

TEST(StartOptions, PresetsFillOnlyTheEditsGiven) {
    THaupt window;
    const QString defaultPort = window.EdPort->text();
    // "--help" directly after --user is taken as the user name, so it ends up in the edit. The
    // port was not given and keeps its default.
    PrefillSession(
        ProcessStartArguments({"glimmerpost", "--user", "--help", "--server", "mail.example.org"}),
        window);
    EXPECT_EQ(window.EdServer->text(), "mail.example.org");
    EXPECT_EQ(window.EdUser->text(), "--help");
    EXPECT_EQ(window.EdPort->text(), defaultPort);

    EXPECT_FALSE(ProcessStartArguments({"glimmerpost"}).Hidden);
    EXPECT_TRUE(ProcessStartArguments({"glimmerpost", "--hidden"}).Hidden);

    // A second call with only a port must leave the server from the first call in place.
    PrefillSession(ProcessStartArguments({"glimmerpost", "--port=1110"}), window);
    EXPECT_EQ(window.EdPort->text(), "1110");
    EXPECT_EQ(window.EdServer->text(), "mail.example.org");
}

}  // namespace
}  // namespace glp
