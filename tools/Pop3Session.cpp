/*
 * Looks each client command up in a table of name, session state and handler, and lets the
 * matching handler build the reply. A session starts in the authorization state; PASS or APOP
 * moves it on through EnterTransaction, which refreshes the mailbox and sizes marked_ to it. From
 * then on marked_ holds one deletion flag per message, and message numbers sent by the client are
 * resolved through FindMessage. QUIT hands the flags to the mailbox, so a session that ends
 * without it deletes nothing.
 */
#include "tools/Pop3Session.h"

#include "base/IdGlobal.h"
#include "base/SysUtils.h"
#include "tools/Md5Hex.h"

namespace glp {

namespace {

// Failed log-in attempts after which the session is closed, so that one
// connection cannot try passwords without end.
constexpr int kMaxFailedLogins = 3;

// Multi-line replies start with this line too. Empty text gives a bare "+OK" without a trailing
// space, as NOOP needs.
std::string Ok(std::string_view text) {
    return text.empty() ? "+OK\r\n" : "+OK " + std::string(text) + "\r\n";
}
std::string Err(std::string_view text) {
    return "-ERR " + std::string(text) + "\r\n";
}

// Appends a line of a multi-line reply, doubling a leading dot.
void AppendStuffed(std::string& reply, const std::string& line) {
    // A line holding only "." ends a multi-line reply, so a message line "." goes out as ".." and
    // the client strips the extra dot.
    if (!line.empty() && line[0] == '.') reply += '.';
    reply += line;
    reply += "\r\n";
}

// A non-negative decimal number without sign; false for anything else
// (including values that do not fit an int).
bool ParseCount(std::string_view text, int& value) {
    // The digit loop below would let empty text through.
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    int32_t parsed = 0;
    // Digits alone can still be too large: "99999999999" passes the loop and fails here, leaving
    // value untouched.
    if (!TryStrToInt(text, parsed)) return false;
    value = parsed;
    return true;
}

}  // namespace

// One row of the command table. A row names a single state, so a command valid in both states
// needs two rows.
struct Pop3Session::Command {
    const char* name;
    State state;
    std::string (Pop3Session::*handler)(std::string_view);
};

// Names are in upper case because Handle upper-cases the keyword before comparing.
const Pop3Session::Command Pop3Session::kCommands[] = {
    {"USER", State::Authorization, &Pop3Session::User},
    {"PASS", State::Authorization, &Pop3Session::Pass},
    {"APOP", State::Authorization, &Pop3Session::Apop},
    {"CAPA", State::Authorization, &Pop3Session::Capa},
    {"CAPA", State::Transaction, &Pop3Session::Capa},
    {"STLS", State::Authorization, &Pop3Session::Stls},
    {"QUIT", State::Authorization, &Pop3Session::Quit},
    {"QUIT", State::Transaction, &Pop3Session::Quit},
    {"STAT", State::Transaction, &Pop3Session::Stat},
    {"LIST", State::Transaction, &Pop3Session::List},
    {"UIDL", State::Transaction, &Pop3Session::Uidl},
    {"TOP", State::Transaction, &Pop3Session::Top},
    {"RETR", State::Transaction, &Pop3Session::Retr},
    {"DELE", State::Transaction, &Pop3Session::Dele},
    {"RSET", State::Transaction, &Pop3Session::Rset},
    {"NOOP", State::Transaction, &Pop3Session::Noop},
};

// The mailbox is held by reference and must outlive the session; marked_ stays empty until log-in.
Pop3Session::Pop3Session(Pop3Mailbox& mailbox, Pop3Account account, std::string apopTimestamp,
                         bool offerStls)
    : mailbox_(mailbox),
      account_(std::move(account)),
      apopTimestamp_(std::move(apopTimestamp)),
      stlsOffered_(offerStls) {}

void Pop3Session::TlsStarted() {
    // The server loop tests this flag after each reply; left set, it would start another
    // handshake.
    tlsRequested_ = false;
    stlsOffered_ = false;
    // failedLogins_ is not reset, so failures before STLS still count towards the limit.
    userGiven_ = false;
    pendingUser_.clear();
}

std::string Pop3Session::Greeting() const {
    if (apopTimestamp_.empty()) return Ok("glp-pop3d ready");
    return Ok("glp-pop3d ready " + apopTimestamp_);
}

std::string Pop3Session::Handle(std::string_view line) {
    std::string rest(line);
    const std::string keyword = UpperCase(TakeUntil(rest, " "));
    bool knownKeyword = false;
    for (const auto& command : kCommands) {
        if (keyword != command.name) continue;
        knownKeyword = true;
        // A row with the right name but the wrong state does not end the search: CAPA after log-in
        // passes its first row and runs from the second. RETR before log-in matches by name only
        // and gets the "not valid in this state" reply.
        if (command.state == state_) return (this->*command.handler)(rest);
    }
    return knownKeyword ? Err("command not valid in this state") : Err("unknown command");
}

std::string Pop3Session::LoginFailed() {
    userGiven_ = false;
    pendingUser_.clear();
    // The first two failures leave the session open; the third sets finished_, and the server
    // closes after sending this reply.
    if (++failedLogins_ >= kMaxFailedLogins) {
        finished_ = true;
        return Err("authentication failed, closing connection");
    }
    return Err("authentication failed");
}

void Pop3Session::EnterTransaction() {
    state_ = State::Transaction;
    // The session's snapshot of the maildrop is taken at log-in.
    mailbox_.Refresh();
    // Must follow Refresh, which can change the number of messages; the flags are matched to
    // messages by index.
    marked_.assign(mailbox_.Messages().size(), false);
}

// The name is not checked here. A wrong one fails at PASS, with the same reply as a wrong
// password.
std::string Pop3Session::User(std::string_view arg) {
    if (arg.empty()) return Err("user name missing");
    pendingUser_ = std::string(arg);
    userGiven_ = true;
    return Ok("send PASS");
}

std::string Pop3Session::Pass(std::string_view arg) {
    if (!userGiven_) return Err("send USER first");
    // The argument is compared whole, not split at spaces. A failure also forgets the user name,
    // so the client must send USER again.
    if (pendingUser_ != account_.user || arg != account_.password) return LoginFailed();
    EnterTransaction();
    return Ok("logged in");
}

std::string Pop3Session::Apop(std::string_view arg) {
    if (apopTimestamp_.empty()) return Err("APOP not offered");
    std::string rest(arg);
    const std::string name = TakeUntil(rest, " ");
    // The client proves it knows the password by sending the MD5 of the greeting's timestamp
    // followed by the password, so this must be the same string that Greeting sent.
    if (name != account_.user || LowerCase(rest) != Md5Hex(apopTimestamp_ + account_.password)) {
        return LoginFailed();
    }
    EnterTransaction();
    return Ok("logged in");
}

std::string Pop3Session::Quit(std::string_view) {
    finished_ = true;
    // Before log-in there are no flags to commit, so the mailbox is left alone.
    if (state_ != State::Transaction) return Ok("bye");
    size_t removed = 0;
    for (bool m : marked_) removed += m ? 1 : 0;
    mailbox_.Remove(marked_);
    marked_.clear();
    return Ok("bye, " + IntToStr(static_cast<int64_t>(removed)) + " message(s) deleted");
}

bool Pop3Session::FindMessage(std::string_view numberText, size_t& index,
                              std::string& error) const {
    int number = 0;
    // With three messages, "3" gives index 2, while "0" and "4" are refused. The test for below 1
    // comes before the cast to size_t.
    if (!ParseCount(numberText, number) || number < 1 ||
        static_cast<size_t>(number) > mailbox_.Messages().size()) {
        error = Err("no such message");
        return false;
    }
    index = static_cast<size_t>(number) - 1;
    if (marked_[index]) {
        error = Err("message " + IntToStr(number) + " already deleted");
        return false;
    }
    return true;
}

std::string Pop3Session::ScanLine(size_t index) const {
    return IntToStr(static_cast<int64_t>(index) + 1) + " " +
           IntToStr(static_cast<int64_t>(mailbox_.Messages()[index].octets));
}

std::string Pop3Session::Stat(std::string_view) {
    size_t count = 0, octets = 0;
    // Messages of 100, 200 and 300 octets with the second one marked give "2 400".
    for (size_t i = 0; i < marked_.size(); ++i) {
        if (marked_[i]) continue;
        ++count;
        octets += mailbox_.Messages()[i].octets;
    }
    return Ok(IntToStr(static_cast<int64_t>(count)) + " " + IntToStr(static_cast<int64_t>(octets)));
}

std::string Pop3Session::List(std::string_view arg) {
    if (!arg.empty()) {
        size_t index = 0;
        std::string error;
        return FindMessage(arg, index, error) ? Ok(ScanLine(index)) : error;
    }
    std::string reply = Ok("scan listing follows");
    for (size_t i = 0; i < marked_.size(); ++i) {
        // Marked messages are skipped but the others keep their numbers: after DELE 2, the list
        // shows 1 and 3.
        if (!marked_[i]) reply += ScanLine(i) + "\r\n";
    }
    return reply + ".\r\n";
}

std::string Pop3Session::Capa(std::string_view) {
    // Commands are read one line at a time from whatever arrived, so a
    // client may send them ahead of the replies.
    return Ok("capability list follows") + (stlsOffered_ ? "STLS\r\n" : "") +
           "USER\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n";
}

std::string Pop3Session::Stls(std::string_view) {
    if (!stlsOffered_) return Err("STLS not offered");
    // Only sets a flag, because this reply must still go out in plain text before the handshake
    // starts.
    tlsRequested_ = true;
    return Ok("begin TLS negotiation");
}

std::string Pop3Session::Uidl(std::string_view arg) {
    const auto uidLine = [this](size_t i) {
        return IntToStr(static_cast<int64_t>(i) + 1) + " " + mailbox_.Messages()[i].uid;
    };
    if (!arg.empty()) {
        size_t index = 0;
        std::string error;
        return FindMessage(arg, index, error) ? Ok(uidLine(index)) : error;
    }
    std::string reply = Ok("unique-id listing follows");
    for (size_t i = 0; i < marked_.size(); ++i) {
        if (!marked_[i]) reply += uidLine(i) + "\r\n";
    }
    return reply + ".\r\n";
}

std::string Pop3Session::Top(std::string_view arg) {
    std::string rest(arg);
    const std::string numberText = TakeUntil(rest, " ");
    size_t index = 0;
    std::string error;
    if (!FindMessage(numberText, index, error)) return error;
    int bodyLines = 0;
    if (!ParseCount(rest, bodyLines)) return Err("TOP needs a message number and a line count");

    std::string reply = Ok("top of message follows");
    bool inBody = false;
    int bodySent = 0;
    for (const auto& line : mailbox_.Messages()[index].lines) {
        // Header lines and the empty line after them are not counted. A count of 0 therefore stops
        // at the first body line, and a count of 2 sends two body lines and stops at the third.
        if (inBody && bodySent++ >= bodyLines) break;
        AppendStuffed(reply, line);
        if (line.empty()) inBody = true;
    }
    return reply + ".\r\n";
}

std::string Pop3Session::Retr(std::string_view arg) {
    size_t index = 0;
    std::string error;
    if (!FindMessage(arg, index, error)) return error;
    const Pop3Message& message = mailbox_.Messages()[index];
    std::string reply = Ok(IntToStr(static_cast<int64_t>(message.octets)) + " octets");
    // octets does not include doubled dots, so the extra room covers some of them and the status
    // line: 6400 octets reserve 6564. A message with more dots just makes the string grow.
    reply.reserve(message.octets + message.octets / 64 + 64);
    for (const auto& line : message.lines) AppendStuffed(reply, line);
    reply += ".\r\n";
    return reply;
}

std::string Pop3Session::Dele(std::string_view arg) {
    size_t index = 0;
    std::string error;
    if (!FindMessage(arg, index, error)) return error;
    // Only marks the message, so later numbers do not shift and RSET can undo it.
    marked_[index] = true;
    return Ok("message " + IntToStr(static_cast<int64_t>(index) + 1) + " deleted");
}

std::string Pop3Session::Rset(std::string_view) {
    // Keeps the size, so each flag still belongs to its message. With no marks left, that size is
    // also the message count reported.
    marked_.assign(marked_.size(), false);
    return Ok("maildrop has " + IntToStr(static_cast<int64_t>(marked_.size())) + " messages");
}

std::string Pop3Session::Noop(std::string_view) {
    return Ok("");
}

}  // namespace glp
