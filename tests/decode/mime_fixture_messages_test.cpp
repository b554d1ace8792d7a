// Reception of the fixture messages in tests/data/mime and tests/data/uue
// through a real connection, compared with their golden summaries (made by
// tests/data/mime/make_fixtures.py with independent encoders).
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decode/IdMessageClient.h"
#include "message/IdMessage.h"
#include "tests/support/ScriptedServer.h"

namespace glp {
namespace {

namespace fs = std::filesystem;

// Replays stored messages through the receiving client and compares what it kept with expected
// summaries. Each test parameter names a pair of files, an .eml and a .golden. The .eml is put
// into wire form, served, received and reduced to one line for the body and one for each text or
// attachment, and these lines must equal the golden ones in order. The parameters come from
// listing the data directories, so a new pair becomes a test without a code change.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Two lower-case hex digits per digest byte, high half first: the byte 0x0A gives "0a", and the 32
// bytes give 64 characters. The golden files must use the same form, since the summaries are
// compared as strings.
std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Gives the kind, the number of lines and a hash, separated by blanks. Each line is hashed with a
// "\n" after it, the last one too, so {"a"} hashes "a\n" and {"a", ""} hashes "a\n\n".
std::string LinesSummary(const char* kind, const TStringList& lines) {
    std::string joined;
    for (const auto& l : lines) joined += l + "\n";
    return std::string(kind) + " " + std::to_string(lines.size()) + " " + Sha256Hex(joined);
}

std::string Printable(std::string_view name) {
    std::string out;
    // Room for the backslash, the "x", two digits and the closing NUL.
    char buf[5];
    // The bytes must be unsigned here: 0xFC gives "\xfc", while a negative char would be widened
    // to more digits and cut off by the buffer size.
    for (unsigned char c : name) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// The message as the server sends it after "+OK": CR LF line ends, leading
// dots doubled, the final ".".
std::string OnTheWire(const std::string& eml) {
    std::string wire;
    std::istringstream in(eml);
    for (std::string line; std::getline(in, line);) {
        // getline removes only the LF. Dropping the CR as well makes files with LF and with CR LF
        // line ends give the same wire text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line holding just "." goes out as "..", otherwise it would end the message early.
        if (!line.empty() && line[0] == '.') wire += '.';
        wire += line + "\r\n";
    }
    return wire + ".\r\n";
}

// Receives the message and summarises it like the golden file; removes the
// attachments' storage files.
std::vector<std::string> ReceiveAndSummarise(const std::string& wire, bool drip) {
    test::ScriptedServer server;
    if (drip) {
        server.Drip(wire, std::chrono::milliseconds(0));
    } else {
        server.Send(wire);
    }
    server.AwaitClientClose();
    TIdMessageClient client;
    client.Host = test::ScriptedServer::Host();
    client.Port = server.Port();
    client.StartConnection();

    TIdMessage msg;
    // The body is read only when the header call returns an empty string.
    if (client.ReadMessageHeader(msg, "").empty()) client.ReadMessageBody(msg, ".");

    // The body line comes first even when the body is empty, followed by the parts in list order.
    // The golden files depend on this order.
    std::vector<std::string> summary = {LinesSummary("body", msg.Body)};
    for (int i = 0; i < msg.PartList.Count(); ++i) {
        const TIdMessagePart& part = msg.PartList[i];
        if (const auto* text = dynamic_cast<const TIdText*>(&part)) {
            summary.push_back(LinesSummary("text", text->TextLines));
        } else if (const auto* a = dynamic_cast<const TIdAttachment*>(&part)) {
            // The stored file has to be read before it is removed below. Its size and hash are
            // taken from the raw bytes, so a changed line end in an attachment would show.
            const std::string bytes = ReadFile(a->StoragePath);
            summary.push_back("attachment \"" + Printable(a->SuggestedFileName) + "\" " +
                              std::to_string(bytes.size()) + " " + Sha256Hex(bytes));
            fs::remove(a->StoragePath);
        }
    }
    client.EndConnection();
    return summary;
}

std::vector<std::string> GoldenLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> FixtureNames() {
    std::vector<std::string> names;
    for (const char* dir : {"mime", "uue"}) {
        for (const auto& entry : fs::directory_iterator(fs::path(GLP_TEST_DATA_DIR) / dir)) {
            if (entry.path().extension() == ".eml") {
                names.push_back(std::string(dir) + "/" + entry.path().stem().string());
            }
        }
    }
    // A directory iterator gives its entries in no fixed order; sorting keeps the order of the
    // tests stable.
    std::sort(names.begin(), names.end());
    return names;
}

// The parameter is the directory and the file name without extension, such as "mime/" and a stem;
// both file paths are built from it.
class FixtureMessage : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureMessage, MatchesGoldenWholeAndByteByByte) {
    const fs::path base = fs::path(GLP_TEST_DATA_DIR) / GetParam();
    const std::string wire = OnTheWire(ReadFile(base.string() + ".eml"));
    const std::vector<std::string> golden = GoldenLines(base.string() + ".golden");
    // A missing golden file reads as empty text and gives no lines, so the test stops here and not
    // with a confusing comparison.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(ReceiveAndSummarise(wire, false), golden);
    EXPECT_EQ(ReceiveAndSummarise(wire, true), golden) << "byte by byte";
}

INSTANTIATE_TEST_SUITE_P(Decode, FixtureMessage, ::testing::ValuesIn(FixtureNames()),
                         [](const auto& info) {
                             std::string n = info.param;
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so the slash has to go. The same rule holds for
                             // the stems of the fixture files.
                             std::replace(n.begin(), n.end(), '/', '_');
                             return n;
                         });

}  // namespace
}  // namespace glp
