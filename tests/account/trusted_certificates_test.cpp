// Certificates trusted for good: the verdict table, the file's round trip
// and damaged lines, and HOST[:PORT] as glp trust forget takes it.
#include <gtest/gtest.h>

#include "account/StateFile.h"
#include "account/TrustedCertificates.h"
#include "base/SysUtils.h"
#include "tests/account/AccountTestSupport.h"

namespace glp {
namespace {

using testing::FileText;
using testing::ModeOf;
using testing::NewTestFolder;
using testing::PutFile;

// Feeds values to the certificate store, the host-and-port splitter and the window state functions
// and compares what comes back. The store tests change a TTrustedCertificates through Trust and
// Forget; nothing reaches the disk until Save, so they read the path again to see what was
// written. Tests that touch files work in a folder from NewTestFolder and share nothing but the
// two fingerprint constants.
const std::string kFingerprintA =
    "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:"
    "99";
// Differs from kFingerprintA in its first pair only, 11 for AA, so a Changed verdict hangs on that
// single byte.
const std::string kFingerprintB =
    "11:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:"
    "99";

TEST(TrustedCertificates, VerdictForEachCaseOfHostPortAndFingerprint) {
    TTrustedCertificates trust;
    trust.Trust("mail.example.org", 995, kFingerprintA, "2026-12-01");
    struct Row {
        const char* host;
        int32_t port;
        const std::string& fingerprint;
        TTrustVerdict verdict;
    };
    // One stored entry answers all five rows. Host names match in any letter case; the same host
    // and port with another fingerprint is Changed. Port 110 is NotTrusted although host and
    // fingerprint match the entry for 995, because trust is not carried from one port to another.
    const Row rows[] = {
        {"mail.example.org", 995, kFingerprintA, TTrustVerdict::Trusted},
        {"MAIL.example.org", 995, kFingerprintA, TTrustVerdict::Trusted},
        {"mail.example.org", 995, kFingerprintB, TTrustVerdict::Changed},
        {"mail.example.org", 110, kFingerprintA, TTrustVerdict::NotTrusted},
        {"other.example.org", 995, kFingerprintA, TTrustVerdict::NotTrusted},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(trust.Judge(row.host, row.port, row.fingerprint), row.verdict)
            << row.host << ":" << row.port;
    }
}

TEST(TrustedCertificates, TrustReplacesForgetRemovesAndTheFileIsPrivate) {
    const std::string path = NewTestFolder() + "/glimmerpost/trusted-certificates";
    TTrustedCertificates trust = TTrustedCertificates::Read(path);
    EXPECT_TRUE(trust.Entries().empty());
    trust.Trust("a.example", 995, kFingerprintA, "2026-12-01");
    trust.Trust("a.example", 110, kFingerprintA, "2026-12-01");
    trust.Trust("b.example", 995, kFingerprintA, "2026-12-02");
    // Host and port repeat the first call, so this replaces that entry: four Trust calls leave
    // three entries.
    trust.Trust("a.example", 995, kFingerprintB, "2026-12-03");
    trust.Save();
    EXPECT_EQ(ModeOf(path), 0600u);

    TTrustedCertificates read = TTrustedCertificates::Read(path);
    EXPECT_TRUE(read.Problems().empty());
    ASSERT_EQ(read.Entries().size(), 3u);
    EXPECT_EQ(read.Find("a.example", 995)->Fingerprint, kFingerprintB);
    EXPECT_EQ(read.Find("a.example", 995)->Date, "2026-12-03");
    // Forget returns how many entries it removed. With the 995 entry gone, the call without a port
    // finds only the one for 110, whatever the letter case, and a third call finds none.
    EXPECT_EQ(read.Forget("a.example", 995), 1u);
    EXPECT_EQ(read.Forget("A.EXAMPLE", std::nullopt), 1u);
    EXPECT_EQ(read.Forget("a.example", std::nullopt), 0u);
    read.Save();
    EXPECT_FALSE(testing::Exists(path + ".bak"));
    // Both hosts are refused by an exception: an entry is one line with its fields parted by
    // spaces, where a host of two words or none could not be read back.
    EXPECT_THROW(read.Trust("two words", 995, kFingerprintA, "2026-12-04"), Exception);
    EXPECT_THROW(read.Trust("", 995, kFingerprintA, "2026-12-04"), Exception);
    // Counts what the last Save wrote: b.example alone, after both a.example entries were
    // forgotten.
    EXPECT_EQ(TTrustedCertificates::Read(path).Entries().size(), 1u);
}

TEST(TrustedCertificates, DamagedLinesAreNamedSkippedAndKeptAsBackupOnSave) {
    const std::string path = NewTestFolder() + "/trusted-certificates";
    const std::string text =
        "# mine\n"
        "good.example 995 " +
        kFingerprintA +
        " 2026-12-01\n"
        "short.example 995\n"
        "port.example 0 " +
        kFingerprintA +
        " 2026-12-01\n"
        "fp.example 995 AB:CD 2026-12-01\n"
        "date.example 995 " +
        kFingerprintA +
        " yesterday\n"
        "good.example 995 " +
        kFingerprintB + " 2026-12-02\n";
    PutFile(path, text);
    TTrustedCertificates trust = TTrustedCertificates::Read(path);
    ASSERT_EQ(trust.Entries().size(), 1u);
    EXPECT_EQ(trust.Entries()[0].Fingerprint, kFingerprintA);
    std::vector<int> lines;
    for (const auto& problem : trust.Problems()) lines.push_back(problem.Line);
    // Lines count from 1 and include the comment, which takes a number but is no problem itself.
    EXPECT_EQ(lines, (std::vector<int>{3, 4, 5, 6, 7}));
    trust.Trust("new.example", 995, kFingerprintB, "2026-12-16");
    trust.Save();
    EXPECT_EQ(FileText(path + ".bak"), text);
}

TEST(TrustedCertificates, ChangedWarningNamesHostAndDate) {
    EXPECT_EQ(ChangedCertificateWarning("mail.example.org", "2026-12-01"),
              "The certificate of mail.example.org changed since you trusted it on 2026-12-01. "
              "This can mean someone is intercepting the connection.");
}

TEST(SplitHostPort, TakesHostWithOrWithoutPort) {
    struct Row {
        const char* text;
        bool ok;
        const char* host;
        std::optional<int32_t> port;
    };
    // Brackets part an IPv6 address from its port; without them "::1" is all host, and its last
    // "1" is not taken for a port. 0 and 70000 fall outside 1 to 65535, and a colon with nothing
    // on either side of it is refused too.
    const Row rows[] = {
        {"mail.example.org", true, "mail.example.org", std::nullopt},
        {"mail.example.org:995", true, "mail.example.org", 995},
        {"[::1]:995", true, "::1", 995},
        {"[::1]", true, "::1", std::nullopt},
        {"::1", true, "::1", std::nullopt},
        {"host:0", false, "", std::nullopt},
        {"host:70000", false, "", std::nullopt},
        {"host:", false, "", std::nullopt},
        {":995", false, "", std::nullopt},
        {"[::1", false, "", std::nullopt},
        {"", false, "", std::nullopt},
    };
    for (const Row& row : rows) {
        std::string host;
        std::optional<int32_t> port;
        const bool ok = SplitHostPort(row.text, host, port);
        EXPECT_EQ(ok, row.ok) << row.text;
        if (!ok || !row.ok) continue;
        EXPECT_EQ(host, row.host) << row.text;
        EXPECT_EQ(port, row.port) << row.text;
    }
}

TEST(WindowState, ValuesRoundTripAndADamagedFileOnlyLosesThem) {
    const std::string path = NewTestFolder() + "/state/glimmerpost/window.conf";
    // A line break inside a value would spill into a second line of the file, so "broken" is left
    // out while its neighbours are kept. The geometry value ends in "=", the sign that also parts
    // key from value, and must come back whole.
    WriteWindowState(
        path, {{"geometry", "AdnQywADAAA="}, {"last-account", "Home"}, {"broken", "two\nlines"}});
    EXPECT_EQ(ModeOf(path), 0600u);
    TWindowState state = ReadWindowState(path);
    EXPECT_TRUE(state.Problems.empty());
    EXPECT_EQ(state.Values, (std::map<std::string, std::string>{{"geometry", "AdnQywADAAA="},
                                                                {"last-account", "Home"}}));
    PutFile(path, "[window]\nlast-account = Home\ngarbage\n");
    state = ReadWindowState(path);
    ASSERT_EQ(state.Problems.size(), 1u);
    EXPECT_EQ(state.Problems[0].Line, 3);
    EXPECT_EQ(state.Values["last-account"], "Home");
}

}  // namespace
}  // namespace glp
