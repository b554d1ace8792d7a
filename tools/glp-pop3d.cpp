// glp-pop3d: a small POP3 server that offers the .eml files of one directory
// as a mailbox, read again at every log-in, for demos and tests. The
// directory is never changed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/SysUtils.h"
#include "tools/Pop3Mailbox.h"
#include "tools/Pop3Server.h"
#include "tools/TlsServerContext.h"

namespace {

// Turns the command line into an Options value, then starts a POP3 server from it and maps the
// outcome to an exit status. ParseOptions checks everything that can be judged from the arguments
// alone and throws UsageError, which main answers with the usage text and status 2. After that,
// main loads the mailbox, then any certificate, then opens the sockets, so a glp::Exception from
// an earlier step ends the start with status 1 before a port is opened. RunServer then holds
// control until it returns, after which the sockets are closed.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: glp-pop3d [--listen ADDR] [--port N] [--user NAME] [--password PW]\n"
    "                 [--apop] [--any-address]\n"
    "                 [--tls-cert FILE --tls-key FILE [--tls-port N]] DIR\n"
    "Serves the .eml files of DIR (sorted by name) as one POP3 mailbox,\n"
    "read again at every log-in; deletions never touch the files.\n"
    "Defaults: --listen 127.0.0.1 --port 1110 --user demo --password demo.\n"
    "--tls-cert and --tls-key (PEM; the key without pass phrase) offer STLS\n"
    "on the port; --tls-port adds a port with TLS from the first byte.\n"
    "Exit status: 0 after SIGTERM or SIGINT, 1 when it cannot start (mailbox,\n"
    "address, certificate or key), 2 on wrong usage.\n";

struct Options {
    std::string listen = "127.0.0.1";
    int port = 1110;
    glp::Pop3Account account{"demo", "demo"};
    bool apop = false;
    bool anyAddress = false;
    std::string tlsCert;
    std::string tlsKey;
    int tlsPort = -1;  // -1: no implicit-TLS listener
    std::string dir;
};

// A type of its own lets main tell a wrong command line (status 2, usage text) from other
// glp::Exception failures (status 1, message only).
class UsageError : public glp::Exception {
public:
    using Exception::Exception;
};

int PortValue(const std::string& text) {
    int32_t port = -1;
    // The range test runs only after a successful conversion; 0 and 65535 pass, while -1 and 65536
    // are refused. Since no negative port gets through, -1 stays free to mean "not given" in
    // tlsPort.
    if (!glp::TryStrToInt(text, port) || port < 0 || port > 65535) {
        throw UsageError("invalid port " + text);
    }
    return port;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Captures i by reference and advances it, so the loop's own ++i then steps past the
        // value: with "--port 2110 mail", i goes from 1 to 2 here, then to 3 for "mail". The value
        // is taken as it stands, even if it starts with a dash.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--listen") {
            options.listen = value();
        } else if (arg == "--port") {
            options.port = PortValue(value());
        } else if (arg == "--tls-port") {
            options.tlsPort = PortValue(value());
        } else if (arg == "--tls-cert") {
            options.tlsCert = value();
        } else if (arg == "--tls-key") {
            options.tlsKey = value();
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
    // True when exactly one of the two is set; both or neither pass.
    if (options.tlsCert.empty() != options.tlsKey.empty()) {
        throw UsageError("--tls-cert and --tls-key go together");
    }
    if (options.tlsPort >= 0 && options.tlsCert.empty()) {
        throw UsageError("--tls-port needs --tls-cert and --tls-key");
    }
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
        // Stays null without a certificate; declared outside the if so that it outlives RunServer,
        // which gets only a raw pointer.
        std::unique_ptr<glp::TlsServerContext> tls;
        if (!options.tlsCert.empty()) {
            tls = std::make_unique<glp::TlsServerContext>(options.tlsCert, options.tlsKey);
        }
        std::vector<glp::Listener> listeners{
            {glp::OpenListenSocket(options.listen, options.port, options.anyAddress), false}};
        if (options.tlsPort >= 0) {
            listeners.push_back(
                {glp::OpenListenSocket(options.listen, options.tlsPort, options.anyAddress), true});
        }
        // Comes before the listening lines are printed, so a script that waits for them can send
        // its stop signal at once.
        glp::InstallStopSignals();
        // One write for all lines: a reader that takes only the first line
        // and closes the pipe must not see a later write fail.
        std::string listening;
        for (const auto& listener : listeners) {
            // The label follows the listener first: with a certificate and both ports, the plain
            // port shows (STLS) and the second (TLS).
            listening += "listening on " + listener.socket.addressText +
                         (listener.implicitTls ? " (TLS)\n"
                          : tls                ? " (STLS)\n"
                                               : "\n");
        }
        // Flushed because RunServer blocks next and piped output would otherwise stay in the
        // buffer; the message count goes to stderr, leaving stdout to the listening lines.
        std::cout << listening << std::flush;
        std::cerr << "glp-pop3d: " << mailbox.Messages().size() << " message(s) from "
                  << options.dir << std::endl;
        glp::RunServer(listeners, mailbox, {options.account, options.apop, tls.get()});
        for (const auto& listener : listeners) close(listener.socket.fd);
    } catch (const glp::Exception& e) {
        std::cerr << "glp-pop3d: " << e.what() << "\n";
        return kExitFailure;
    }
    return 0;
}
