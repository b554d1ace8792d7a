// Runs tests/sendercheck/dkim_fixtures.py: fresh keys, signed messages in a
// private temporary folder and a DNS server on 127.0.0.1 that serves the
// keys and DMARC records. The server ends when this object ends (its stdin
// is closed) and the folder is removed. Header-only, so benchmarks use it
// without GoogleTest.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace glp {

class DkimFixtureServer {
public:
    // extraArgs: "--delay-ms", "5", "--bench", "2000", "300", ...
    explicit DkimFixtureServer(const std::vector<std::string>& extraArgs = {}) {
        char folder[] = "/tmp/GLPdkimXXXXXX";
        if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = folder;
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> args = {GLP_SYSTEM_PYTHON, GLP_DKIM_FIXTURES_SCRIPT, folder_};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        FILE* output = fdopen(out[0], "r");
        char line[128] = {};
        if (output == nullptr || fgets(line, sizeof line, output) == nullptr ||
            sscanf(line, "PORT %d", &port_) != 1) {
            if (output != nullptr) fclose(output);
            Stop();
            throw std::runtime_error("the DKIM fixture server did not start");
        }
        fclose(output);
    }
    ~DkimFixtureServer() { Stop(); }
    DkimFixtureServer(const DkimFixtureServer&) = delete;
    DkimFixtureServer& operator=(const DkimFixtureServer&) = delete;

    int Port() const { return port_; }
    // "127.0.0.1:port", as --dns-server takes it.
    std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& Folder() const { return folder_; }
    std::string Path(const std::string& name) const { return folder_ + "/" + name + ".eml"; }

private:
    void Stop() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    std::string folder_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

}  // namespace glp
