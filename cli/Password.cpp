#include "cli/Password.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "base/IdException.h"

namespace glp {
namespace {

// Restores the terminal's settings on every way out of the prompt.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        active_ = tcgetattr(fd_, &saved_) == 0;
        if (!active_) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        // TCSANOW: what was typed already stays in the input; a flush
        // would throw away a password typed before the prompt appeared.
        tcsetattr(fd_, TCSANOW, &quiet);
    }
    ~EchoOff() {
        if (active_) tcsetattr(fd_, TCSANOW, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

Secret PromptWithoutEcho() {
    // Echo goes off before the prompt shows, so nothing typed on seeing it
    // is echoed.
    EchoOff echoOff(STDIN_FILENO);
    std::cerr << "Password: " << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) {
        WipeSecret(line);
        throw Exception("no password entered");
    }
    return Secret(std::move(line));
}

}  // namespace

Secret ObtainPassword() {
    if (const char* fromEnvironment = std::getenv(kPasswordVariable))
        return Secret(fromEnvironment);
    if (isatty(STDIN_FILENO)) return PromptWithoutEcho();
    throw Exception(std::string("no password: set ") + kPasswordVariable +
                    " or run glp on a terminal");
}

void CheckCredentials(const std::string& user, const Secret& password) {
    constexpr std::string_view kLineBreaks("\r\n\0", 3);
    if (user.find_first_of(kLineBreaks) != std::string::npos || password.Contains(kLineBreaks))
        throw EIdException("Ungültiges Zeichen in der Befehlszeile.");
}

}  // namespace glp
