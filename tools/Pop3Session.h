// One POP3 dialogue (RFC 1939) of the demo server, free of sockets: it takes
// command lines and returns the reply bytes to send.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/Pop3Mailbox.h"

namespace glp {

struct Pop3Account {
    std::string user;
    std::string password;
};

class Pop3Session {
public:
    // apopTimestamp is the "<...>" the greeting offers; empty: no APOP.
    // offerStls: CAPA lists STLS and STLS is accepted (RFC 2595) until TLS
    // runs.
    Pop3Session(Pop3Mailbox& mailbox, Pop3Account account, std::string apopTimestamp,
                bool offerStls = false);

    // The greeting line with its CR LF.
    std::string Greeting() const;
    // Handles one command line (without its line end; untrusted) and returns
    // the complete reply: one line, or a multi-line reply ended by ".", with
    // dot-stuffing and CR LF line ends.
    std::string Handle(std::string_view line);
    // True once the dialogue is over (QUIT, or too many failed log-ins); the
    // caller closes the connection after sending the last reply.
    bool Finished() const noexcept { return finished_; }
    // True after an accepted STLS: the caller sends the reply, drops any
    // input that came with the command, runs the TLS handshake and then
    // calls TlsStarted (or ends the connection when the handshake fails).
    bool TlsRequested() const noexcept { return tlsRequested_; }
    // The dialogue starts over under TLS: a USER given before is forgotten,
    // and STLS is neither listed nor accepted any more.
    void TlsStarted();

private:
    enum class State { Authorization, Transaction };
    struct Command;
    static const Command kCommands[];

    std::string User(std::string_view arg);
    std::string Pass(std::string_view arg);
    std::string Apop(std::string_view arg);
    std::string Capa(std::string_view arg);
    std::string Stls(std::string_view arg);
    std::string Quit(std::string_view arg);
    std::string Stat(std::string_view arg);
    std::string List(std::string_view arg);
    std::string Uidl(std::string_view arg);
    std::string Top(std::string_view arg);
    std::string Retr(std::string_view arg);
    std::string Dele(std::string_view arg);
    std::string Rset(std::string_view arg);
    std::string Noop(std::string_view arg);

    std::string LoginFailed();
    void EnterTransaction();
    // Resolves a message number argument to an index of a message not marked
    // for deletion; on failure sets error to the -ERR reply.
    bool FindMessage(std::string_view numberText, size_t& index, std::string& error) const;
    std::string ScanLine(size_t index) const;

    Pop3Mailbox& mailbox_;
    Pop3Account account_;
    std::string apopTimestamp_;
    State state_ = State::Authorization;
    std::string pendingUser_;
    bool userGiven_ = false;
    int failedLogins_ = 0;
    bool finished_ = false;
    bool stlsOffered_ = false;
    bool tlsRequested_ = false;
    std::vector<bool> marked_;
};

}  // namespace glp
