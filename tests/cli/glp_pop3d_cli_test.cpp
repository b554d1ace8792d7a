// glp end to end: the real binary against glp-pop3d serving small fixtures.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/DisplayText.h"
#include "tests/cli/GlpProcess.h"
#include "tests/support/TestCertificates.h"

namespace glp {
namespace {

using nlohmann::json;
using testing::DemoServer;
using testing::RunGlp;

namespace fs = std::filesystem;

// Three messages, which the tests address as 1 to 3 in file name order: a subject with an escape
// character, a From that cannot be parsed, and an attachment named "../x". Number 9 is used below
// for a message that does not exist. Another fixture here would break the counts and shift the
// numbers after it.
const std::string kCliMailbox = std::string(GLP_TEST_DATA_DIR) + "/cli";
const std::string kDemoMailbox = std::string(GLP_TEST_DATA_DIR) + "/demo";
const std::string kPassword = "demo";

// The size POP3 reports for a fixture file: every LF sent as CR LF.
int Pop3Size(const std::string& path) {
    // A CR already in the file is taken off again, because its LF has been counted as CR LF.
    // "a\nb\r\n" has 5 bytes, 2 LF and 1 CR, so 5 + 2 - 1 = 6, the length of "a\r\nb\r\n". The sum
    // holds as long as each CR stands before an LF.
    const std::string bytes = testing::ReadFile(path);
    return static_cast<int>(bytes.size() + std::count(bytes.begin(), bytes.end(), '\n') -
                            std::count(bytes.begin(), bytes.end(), '\r'));
}

// A newline at the end of the text adds no empty last line: "a\nb\n" gives two lines, so back() is
// the last line printed. Empty text gives an empty vector, so check the size before indexing.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Display column at which needle starts in line.
size_t ColumnOf(const std::string& line, const std::string& needle) {
    // find counts bytes, but alignment is a matter of columns: "Grüße " takes 8 bytes in UTF-8 and
    // 6 columns. So the text before the needle is measured with DisplayWidth. A needle that is not
    // there gives npos, which never equals a real column.
    const size_t at = line.find(needle);
    return at == std::string::npos ? std::string::npos : DisplayWidth(line.substr(0, at));
}

// Message 2's From cannot be parsed: it shows as written, the row is read.
// (Without the sender check, whose answers would come from the machine's DNS.)
TEST(GlpListTest, JsonListsEveryMessageWithAnUnparsableSenderAsWritten) {
    DemoServer server(kCliMailbox);
    ASSERT_NE(server.Port(), 0);
    // The rows below are compared as whole objects, so a sender_check member would make them
    // unequal even if its verdict did not depend on the network.
    const auto result = RunGlp(server.Args({"--json", "--no-sender-check", "list"}), kPassword);
    // Stop here when the run failed: json::parse throws on output that is not JSON, and the
    // exception would hide the message glp wrote to stderr.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const json list = json::parse(result.out);
    // Has to be an ASSERT: list is const, and indexing a const json array past its end is
    // undefined.
    ASSERT_EQ(list.size(), 3u);
    // JSON output hands over the subject with its escape character intact. The table test below
    // expects a replacement character for the same message, since that output goes to a terminal.
    EXPECT_EQ(list[0], (json{{"number", 1},
                             {"subject", "Grüße \x1B[31mred"},
                             {"from", "Kim Example <kim@example.org>"},
                             {"date", "2025-06-02T10:00:00"},
                             {"size", Pop3Size(kCliMailbox + "/01-latin1-subject.eml")}}));
    // The From text is passed through unchanged, and the row still has its subject, date and size.
    // An "error" member would make the comparison fail.
    EXPECT_EQ(list[1], (json{{"number", 2},
                             {"subject", "Unparsable sender"},
                             {"from", "Broken <one@example.org> two@example.org"},
                             {"date", "2025-06-03T11:00:00"},
                             {"size", Pop3Size(kCliMailbox + "/02-bad-from.eml")}}));
    EXPECT_EQ(list[2]["number"], 3);
    EXPECT_EQ(list[2]["date"], "2025-06-04T12:30:45");
    EXPECT_EQ(list[2]["size"], Pop3Size(kCliMailbox + "/03-attachment-path.eml"));
}

// Alignment is checked by taking the column of each heading from the first line and looking for
// the matching cell at that same display column in the rows.
TEST(GlpListTest, TableIsAlignedAndSendsNoControlCharacters) {
    DemoServer server(kCliMailbox);
    const auto result = RunGlp(server.Args({"list"}), kPassword);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Searches the whole output, headings included, for an escape character, which a terminal
    // would otherwise act on.
    EXPECT_EQ(result.out.find('\x1B'), std::string::npos);
    const auto lines = Lines(result.out);
    // One heading line and one line for each of the three messages, so lines[n] is the row of
    // message n.
    ASSERT_EQ(lines.size(), 4u);
    const size_t fromColumn = ColumnOf(lines[0], "From");
    EXPECT_EQ(ColumnOf(lines[1], "Kim Example"), fromColumn);
    EXPECT_EQ(ColumnOf(lines[3], "Lee Example"), fromColumn);
    EXPECT_EQ(ColumnOf(lines[1], "2025-06-02"), ColumnOf(lines[0], "Date"));
    // The unparsable sender has to start in the same column as the parsed ones, written out in
    // full.
    EXPECT_EQ(ColumnOf(lines[2], "Broken <one@example.org> two@example.org"), fromColumn);
    // Only the escape character is replaced, by U+FFFD. The "[31m" after it stays as ordinary
    // text, so the reader can see that something was there.
    EXPECT_NE(lines[1].find("Grüße \uFFFD[31mred"), std::string::npos);
}

TEST(GlpListTest, DemoMailboxListsCleanlyInUtf8) {
    DemoServer server(kDemoMailbox);
    const auto result = RunGlp(server.Args({"--json", "list"}), kPassword);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const json list = json::parse(result.out);
    // The expected count comes from the folder itself, so demo messages can be added without
    // touching it. Files with other extensions are left out; the comparison yields a bool, which
    // adds 0 or 1.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(kDemoMailbox)) {
        files += entry.path().extension() == ".eml";
    }
    ASSERT_EQ(list.size(), files);
    for (const auto& entry : list) {
        // Checked row by row, with the row dumped on failure, because one unreadable message need
        // not make the run as a whole fail.
        EXPECT_FALSE(entry.contains("error")) << entry.dump();
        EXPECT_TRUE(entry["date"].is_string()) << entry.dump();
    }
    // Index 8 is message 9, so a new demo file that sorts before it moves this subject to another
    // index.
    EXPECT_EQ(list[8]["subject"], "Grüße aus Köln - schöne Tage!");  // ISO-8859-1 encoded word
}

TEST(GlpVerboseTest, WritesStatusAndLogLinesToStandardError) {
    DemoServer server(kCliMailbox);
    // -v is the only difference from a plain listing. The loop checks that each text is present,
    // not the order they come in. "TOP 1 0" asks for the header of message 1 and zero lines of its
    // body, which is all that a listing needs.
    const auto result = RunGlp(server.Args({"-v", "list"}), kPassword);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The demo server offers PIPELINING: the listing's commands are shown too.
    for (const char* line : {"Connecting to 127.0.0.1:", "[POP] ", "> STAT\n", "> TOP 1 0\n",
                             "> LIST 3\n", "Reading messsage 1 of 3\n", "...done.\n"}) {
        EXPECT_NE(result.err.find(line), std::string::npos) << line;
    }
    // Log lines must stay out of stdout, or a script reading the listing would take them for rows.
    EXPECT_EQ(result.out.find("[POP]"), std::string::npos);
}

TEST(GlpIPv6Test, ListsFromAServerOnIPv6LoopbackWithOrWithoutBrackets) {
    DemoServer server(kCliMailbox, {"--listen", "::1"});
    ASSERT_NE(server.Port(), 0);
    // Both spellings have to connect, yet each must reappear unchanged in the log: "Connecting to
    // ::1:" for the first and "Connecting to [::1]:" for the second.
    for (const char* host : {"::1", "[::1]"}) {
        SCOPED_TRACE(host);
        const auto result =
            RunGlp(server.Args({"--host", host, "-v", "--json", "list"}), kPassword);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(nlohmann::json::parse(result.out).size(), 3u);
        // The log names the host as typed.
        EXPECT_NE(result.err.find(std::string("Connecting to ") + host + ":"), std::string::npos)
            << result.err;
    }
}

TEST(GlpTlsDemoServerTest, ListsTheDemoMailboxOverStartTlsAndTls) {
    const auto& certificates = test::Certificates();
    // TLS port 0 leaves the choice of a free port to the system, so parallel runs do not collide.
    // TlsPort() then gives the number really in use, and 0 there means that no TLS port was
    // opened.
    DemoServer server(kDemoMailbox, {"--tls-cert", certificates.ServerCert, "--tls-key",
                                     certificates.ServerKey, "--tls-port", "0"});
    ASSERT_NE(server.TlsPort(), 0);
    // The unencrypted listing is the reference: each encrypted run below has to produce the same
    // JSON.
    const auto plain = RunGlp(server.Args({"--security", "none", "--json", "list"}), kPassword);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    struct Case {
        const char* security;
        int port;
    };
    // "starttls" and "auto" start on the plain port and upgrade the connection, while "tls" needs
    // the port that speaks TLS from the first byte. For "auto" the certificate line expected below
    // is the proof that it did upgrade and did not stay in plain text.
    for (const Case& each : {Case{"starttls", server.Port()}, Case{"tls", server.TlsPort()},
                             Case{"auto", server.Port()}}) {
        SCOPED_TRACE(each.security);
        // The arguments are spelled out here because the port changes with the case and the host
        // must be "localhost", the name the certificate is checked against. The CA file makes the
        // test certificate verifiable.
        const auto result = RunGlp(
            {"--host", "localhost", "--port", std::to_string(each.port), "--user", "demo",
             "--security", each.security, "--ca-file", certificates.CAFile, "-v", "--json", "list"},
            kPassword);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(json::parse(result.out), json::parse(plain.out));
        // Equal listings alone would not show that the certificate was checked, so the log line is
        // required as well.
        EXPECT_NE(result.err.find("Zertifikat geprüft für localhost."), std::string::npos)
            << result.err;
    }
}

TEST(GlpShowTest, JsonDescribesTheMessageAndItsAttachment) {
    DemoServer server(kCliMailbox);
    const auto result = RunGlp(server.Args({"--json", "show", "3"}), kPassword);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const json message = json::parse(result.out);
    // nlohmann::json keeps object members sorted by name, so this list is alphabetical whatever
    // order glp writes them in. A new member of the document has to be added at its alphabetical
    // place.
    std::vector<std::string> keys;
    for (const auto& [key, value] : message.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"body",
                                              "cc",
                                              "charset",
                                              "content_disposition",
                                              "content_transfer_encoding",
                                              "content_type",
                                              "date",
                                              "date_value",
                                              "from",
                                              "from_all",
                                              "header_faults",
                                              "headers",
                                              "message_id",
                                              "newsgroups",
                                              "number",
                                              "organization",
                                              "parts",
                                              "priority",
                                              "readable",
                                              "receipt_recipient",
                                              "recipients",
                                              "references",
                                              "reply_to",
                                              "sender",
                                              "sender_check",
                                              "subject"}));
    EXPECT_EQ(message["from"], (json{{"name", "Lee Example"},
                                     {"address", "lee@example.org"},
                                     {"text", "Lee Example <lee@example.org>"},
                                     {"shown", "Lee Example <lee@example.org>"}}));
    // The readable view of this same message prints "Priority:     3" where the JSON has 2, so the
    // two forms number priorities one apart.
    EXPECT_EQ(message["priority"], 2);
    EXPECT_EQ(message["date"], "2025-06-04T12:30:45");
    // Each entry of headers is a whole line, name and value together, and index 4 is the fifth
    // header line of the fixture.
    EXPECT_EQ(message["headers"][4], "Subject: Attachment with a path in its name");
    ASSERT_EQ(message["parts"].size(), 2u);
    EXPECT_EQ(message["parts"][0]["kind"], "text");
    EXPECT_EQ(message["parts"][0]["lines"][0],
              "The attachment's name tries to leave the directory.");
    // The name is reported as the sender wrote it, "../x"; it is only reduced when saving. Size
    // and digest belong to the decoded content, the 6 bytes of "hello\n" that the save test reads
    // back, not to the base64 text.
    EXPECT_EQ(
        message["parts"][1],
        (json{{"index", 1},
              {"kind", "attachment"},
              {"content_type", "text/plain; name=\"../x\""},
              {"content_transfer", "base64"},
              {"content_disposition", "attachment; filename=\"../x\""},
              {"file_name", "../x"},
              {"size", 6},
              {"sha256", "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03"}}));
}

// A From that cannot be parsed is no failure of the command: the exit code stays 0, the field is
// shown as written, and the fault is reported in the text of the message itself.
TEST(GlpShowTest, UnparsableSenderShowsAsWrittenAndTheMessageShows) {
    DemoServer server(kCliMailbox);
    const auto result = RunGlp(server.Args({"show", "2"}), kPassword);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* text :
         {"From:         Broken <one@example.org> two@example.org\n",
          "Subject:      Unparsable sender\n", "The From header cannot be read.\n",
          "Unreadable header field From: @ Outside-Adresse\n"}) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text;
    }
}

TEST(GlpShowTest, ReadableViewShowsFieldsPartsAndAttachments) {
    DemoServer server(kCliMailbox);
    const auto result = RunGlp(server.Args({"show", "3"}), kPassword);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* text : {"From:         Lee Example <lee@example.org>\n",
                             "Subject:      Attachment with a path in its name\n",
                             "Priority:     3\n", "-----------(Message Part 0)-----------\n",
                             "The attachment's name tries to leave the directory.\n"}) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text;
    }
    // Attachments are listed after the text parts, so the last line describes part 1. Its first 7
    // characters are the part index, two spaces and the name as the sender wrote it. The index is
    // what "save" takes as its second argument.
    const auto lines = Lines(result.out);
    EXPECT_EQ(lines.back().substr(0, 7), "1  ../x");
}

// With --json a failure still gives a parsable document on stdout, carrying the requested number,
// while the same text goes to stderr and the exit code is 1.
TEST(GlpShowTest, RefusedFetchPrintsAnErrorDocument) {
    DemoServer server(kCliMailbox);
    const auto result = RunGlp(server.Args({"--json", "show", "9"}), kPassword);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(json::parse(result.out),
              (json{{"number", 9}, {"error", "Error retrieving message"}}));
    EXPECT_EQ(result.err, "Error retrieving message\n");
}

TEST(GlpSaveTest, ReducesTheNameAndNeverOverwrites) {
    DemoServer server(kCliMailbox);
    const fs::path parent = testing::MakeTempDirectory();
    // The target lies one level below a directory the test owns. If the "../x" of the attachment
    // were followed, the file would land in parent, where the check further down would find it.
    const fs::path dir = parent / "into";
    fs::create_directory(dir);

    const auto saved = RunGlp(server.Args({"save", "3", "1", dir.string()}), kPassword);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    // stdout gives the path really written, with the name reduced from "../x" to "x".
    EXPECT_EQ(saved.out, (dir / "x").string() + "\n");
    EXPECT_EQ(testing::ReadFile(dir / "x"), "hello\n");
    EXPECT_FALSE(fs::exists(parent / "x"));

    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the second run looks at it. The changed content tells an untouched file from one that
    // was written again.
    std::ofstream(dir / "x", std::ios::trunc) << "mine";
    const auto again = RunGlp(server.Args({"save", "3", "1", dir.string()}), kPassword);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "Fehler beim Speichern der Anlage. Die Datei existiert bereits.\n");
    EXPECT_EQ(testing::ReadFile(dir / "x"), "mine");
}

// Part 0 is the text of the message. The directory must stay empty, so the refusal has to come
// before a file is created.
TEST(GlpSaveTest, TextPartIsNotSaved) {
    DemoServer server(kCliMailbox);
    const std::string dir = testing::MakeTempDirectory();
    const auto result = RunGlp(server.Args({"save", "3", "0", dir}), kPassword);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "part 0 is not an attachment\n");
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(GlpDeleteTest, DeletedMessageIsGoneInTheNextSession) {
    DemoServer server(kCliMailbox);
    // Both runs need the same DemoServer object, as it carries the deletion from one session to
    // the next. POP3 numbers messages anew in each session, so the old messages 2 and 3 are at
    // index 0 and 1 afterwards.
    ASSERT_EQ(RunGlp(server.Args({"delete", "1"}), kPassword).exitCode, 0);
    const auto result = RunGlp(server.Args({"--json", "list"}), kPassword);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const json list = json::parse(result.out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["subject"], "Unparsable sender");
    EXPECT_EQ(list[1]["subject"], "Attachment with a path in its name");
}

TEST(GlpDeleteTest, ARefusedNumberDeletesNothing) {
    DemoServer server(kCliMailbox);
    // Number 1 exists and 9 does not. The command is all or nothing: a deletion of 1 must not take
    // effect when a later number is refused, hence the count of 3 in the next session.
    const auto refused = RunGlp(server.Args({"delete", "1", "9"}), kPassword);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_FALSE(refused.err.empty());
    const auto result = RunGlp(server.Args({"--json", "list"}), kPassword);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(json::parse(result.out).size(), 3u);
}

// A listening socket nobody accepts on: any connect attempt stays queued.
class SilentListener {
public:
    SilentListener() {
        // Non-blocking, so that accept returns at once when the queue is empty. With a blocking
        // socket, SomeoneConnected() would hang in exactly the case the tests hope for.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // sin_port is still 0 from the initialisation, which lets the system pick a free port.
        // getsockname reads the chosen port back into addr, and so has to come after bind.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // From here on the kernel completes connections by itself and queues them. A client can
        // therefore connect and exit, and its attempt can still be seen afterwards.
        listen(fd_, 4);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentListener() { close(fd_); }
    int Port() const { return port_; }
    // Call it after glp has exited. It takes one connection off the queue, so a second call
    // answers for the next connection and not for the same one.
    bool SomeoneConnected() {
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0) return false;
        close(client);
        return true;
    }

private:
    int fd_ = -1;
    // In host byte order, ready to be passed as --port.
    int port_ = 0;
};

// POP3 commands end at a line break, so a password of "demo\r\nDELE 1" after PASS would be read as
// two commands, the second deleting a message. CR and LF are tried one by one as well, in the user
// name and in the password.
TEST(GlpCredentialsTest, LineBreakIsRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* user;
        const char* password;
    };
    for (const Case& c : {Case{"demo", "demo\r\nDELE 1"}, Case{"demo", "demo\nDELE 1"},
                          Case{"demo\rDELE 1", "demo"}, Case{"demo\nDELE 1", "demo"}}) {
        // A fresh listener for each case, so a connection queued by one case cannot be counted
        // against the next.
        SilentListener listener;
        const auto result = RunGlp(
            {"--port", std::to_string(listener.Port()), "--user", c.user, "list"}, c.password);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "Ungültiges Zeichen in der Befehlszeile.\n");
        EXPECT_TRUE(result.out.empty());
        EXPECT_FALSE(listener.SomeoneConnected());
    }
}

TEST(GlpCredentialsTest, WithoutPasswordOrTerminalNothingIsSent) {
    SilentListener listener;
    // The empty braces mean that no password is given at all. The error has to name the variable
    // GLP_PASSWORD, so the user learns how to supply one.
    const auto result =
        RunGlp({"--port", std::to_string(listener.Port()), "--user", "demo", "list"}, {});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("GLP_PASSWORD"), std::string::npos);
    EXPECT_FALSE(listener.SomeoneConnected());
}

TEST(GlpCredentialsTest, RefusedLogInFailsWithTheServersText) {
    DemoServer server(kCliMailbox);
    const auto result = RunGlp(server.Args({"list"}), "wrong");
    EXPECT_EQ(result.exitCode, 1);
    // Only checks that there is some text, since the wording is up to the server. stdout stays
    // empty, so a script cannot mistake a refused log-in for an empty mailbox.
    EXPECT_FALSE(result.err.empty());
    EXPECT_TRUE(result.out.empty());
}

TEST(GlpUsageTest, WrongUsageExitsWithTwoAndSendsNothing) {
    SilentListener listener;
    // "show" lacks its message number. That is exit code 2, apart from the 1 of runs that fail for
    // other reasons, and it must be noticed before a connection is opened.
    const auto result = RunGlp({"--port", std::to_string(listener.Port()), "show"}, kPassword);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("usage: glp"), std::string::npos);
    EXPECT_FALSE(listener.SomeoneConnected());
}

}  // namespace
}  // namespace glp
