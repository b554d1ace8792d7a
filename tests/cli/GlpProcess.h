// Runs the real glp and glp-pop3d binaries for the command-line tests.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace glp::testing {

struct GlpResult {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Variables set for glp, after the defaults below.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs glp with args, standard input from /dev/null, GLP_PASSWORD set to
// password (unset when there is none). HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and
// XDG_STATE_HOME point into a fresh empty folder and the session bus
// nowhere, so no test reads or writes the user's settings or keyring;
// environment sets more (or other) variables. Waits for it to end; a glp
// still running after a generous guard time is killed (exit code 137).
GlpResult RunGlp(const std::vector<std::string>& args, const std::optional<std::string>& password,
                 const Environment& environment = {});

// A glp started in the background (as RunGlp starts it), for commands that
// run until a signal ends them.
class GlpChild {
public:
    GlpChild(const std::vector<std::string>& args, const std::optional<std::string>& password,
             const Environment& environment = {});
    ~GlpChild();
    GlpChild(const GlpChild&) = delete;
    GlpChild& operator=(const GlpChild&) = delete;

    // Waits (guarded as RunGlp) until its standard error holds text.
    bool WaitForError(const std::string& text) const;
    // Sends signal and waits for the end (guarded as RunGlp).
    GlpResult Stop(int signal);

private:
    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
};

// A glp-pop3d child serving directory on an ephemeral loopback port with the
// default user "demo" / "demo" (options adds more of its options); stopped
// when the object goes.
class DemoServer {
public:
    explicit DemoServer(const std::string& directory, std::vector<std::string> options = {});
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    // The port from its "listening on ADDR:PORT" line; 0 when it did not start.
    int Port() const { return port_; }
    // The port of its "--tls-port" listener; 0 when none was asked for.
    int TlsPort() const { return tlsPort_; }
    // "--port", port, "--user", "demo" followed by more.
    std::vector<std::string> Args(std::vector<std::string> more) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int tlsPort_ = 0;
};

// A fresh empty directory below the test's temporary directory.
std::string MakeTempDirectory();
std::string ReadFile(const std::string& path);

// A settings folder of its own for one test: XDG_CONFIG_HOME and its files.
struct SettingsFolder {
    std::string config = MakeTempDirectory();

    // Writes glimmerpost/NAME with text.
    void Put(const std::string& name, const std::string& text) const;
    std::string Read(const std::string& name) const;
    Environment Env() const { return {{"XDG_CONFIG_HOME", config}}; }
};

// An accounts file section: NAME on 127.0.0.1:port, no security, user
// "demo", then more lines.
std::string AccountSection(const std::string& name, int port, const std::string& more = "");

}  // namespace glp::testing
