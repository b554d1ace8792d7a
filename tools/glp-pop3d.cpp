// glp-pop3d: a small POP3 server that offers the .eml files of one directory
// as a mailbox, for demos and tests. The directory is never changed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "base/SysUtils.h"
#include "tools/Pop3Mailbox.h"
#include "tools/Pop3Server.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: glp-pop3d [--listen ADDR] [--port N] [--user NAME] [--password PW]\n"
    "                 [--apop] [--any-address] DIR\n"
    "Serves the .eml files of DIR (sorted by name) as one POP3 mailbox.\n"
    "Defaults: --listen 127.0.0.1 --port 1110 --user demo --password demo.\n";

struct Options {
    std::string listen = "127.0.0.1";
    int port = 1110;
    glp::Pop3Account account{"demo", "demo"};
    bool apop = false;
    bool anyAddress = false;
    std::string dir;
};

class UsageError : public glp::Exception {
public:
    using Exception::Exception;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--listen") {
            options.listen = value();
        } else if (arg == "--port") {
            const std::string text = value();
            int32_t port = -1;
            if (!glp::TryStrToInt(text, port) || port < 0 || port > 65535) {
                throw UsageError("invalid port " + text);
            }
            options.port = port;
        } else if (arg == "--user") {
            options.account.user = value();
        } else if (arg == "--password") {
            options.account.password = value();
        } else if (arg == "--apop") {
            options.apop = true;
        } else if (arg == "--any-address") {
            options.anyAddress = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (arg.starts_with("-") || !options.dir.empty()) {
            throw UsageError("unexpected argument " + std::string(arg));
        } else {
            options.dir = arg;
        }
    }
    if (options.dir.empty()) throw UsageError("mailbox directory missing");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "glp-pop3d: " << e.what() << "\n" << kUsage;
        return kExitUsage;
    }
    try {
        glp::Pop3Mailbox mailbox = glp::Pop3Mailbox::LoadDirectory(options.dir);
        const glp::ListenSocket listener =
            glp::OpenListenSocket(options.listen, options.port, options.anyAddress);
        glp::InstallStopSignals();
        std::cout << "listening on " << listener.addressText << std::endl;
        std::cerr << "glp-pop3d: " << mailbox.Messages().size() << " message(s) from "
                  << options.dir << std::endl;
        glp::RunServer(listener.fd, mailbox, options.account, options.apop);
        close(listener.fd);
    } catch (const glp::Exception& e) {
        std::cerr << "glp-pop3d: " << e.what() << "\n";
        return kExitFailure;
    }
    return 0;
}
