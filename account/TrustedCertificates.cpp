/*
 * Keeps the certificates a user accepted, by host and port, and judges a presented fingerprint
 * against them. Read parses the file line by line, keeps the good lines and records the others as
 * problems. Trust and Forget change only the list in memory; Save writes it out through Render.
 * Two flags set by Read, existed_ and inOurForm_, tell Save whether rewriting would lose something
 * that Render does not reproduce, in which case a backup is kept.
 */
#include "account/TrustedCertificates.h"

#include <algorithm>
#include <ctime>
#include <sstream>

#include "account/PrivateFile.h"
#include "base/SysUtils.h"

namespace glp {
namespace {

constexpr const char* kFileHeader =
    "# Certificates Glimmerpost trusts although they cannot be verified:\n"
    "# host port SHA-256-fingerprint date-trusted\n";
// "AB:" times 31 and "CD": 32 pairs of hex digits.
constexpr size_t kFingerprintLength = 32 * 3 - 1;
constexpr size_t kDateLength = 10;

// The length is 32 * 3 - 1 = 95, so colons fall at indexes 2, 5 and so on up to 92, and the text
// ends with a digit. Lower-case digits are refused because Judge compares fingerprints byte for
// byte.
bool IsFingerprint(std::string_view text) {
    if (text.size() != kFingerprintLength) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':') return false;
        } else if (HexDigitValue(c) < 0 || (c >= 'a' && c <= 'f')) {
            return false;
        }
    }
    return true;
}

bool IsDate(std::string_view text) {
    if (text.size() != kDateLength || text[4] != '-' || text[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

bool ValidPort(std::string_view text, int32_t& port) {
    return TryStrToInt(text, port) && port >= 1 && port <= 65535;
}

std::string Render(const std::vector<TTrustedCertificate>& entries) {
    std::string text = kFileHeader;
    for (const auto& e : entries) {
        text += e.Host + " " + IntToStr(e.Port) + " " + e.Fingerprint + " " + e.Date + "\n";
    }
    return text;
}

}  // namespace

TTrustedCertificates TTrustedCertificates::Read(const std::string& path) {
    TTrustedCertificates trust;
    trust.path_ = path;
    TFileText text;
    try {
        text = ReadPrivateFile(path, kMaxTrustFileBytes);
    } catch (const EPrivateFileError& e) {
        trust.problems_.push_back({path, 0, e.Message()});
        // A file that could not be read counts as existing and not in our form, so a later Save
        // asks for a backup before replacing it.
        trust.existed_ = true;
        trust.inOurForm_ = false;
        return trust;
    }
    trust.existed_ = text.Exists;
    if (text.TooLarge) {
        trust.problems_.push_back({path, 0, "too large; not read"});
        trust.inOurForm_ = false;
        return trust;
    }
    std::istringstream lines(text.Text);
    std::string line;
    // Blank and comment lines are counted too, so the number in a problem matches the line an
    // editor shows.
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        std::istringstream fields(trimmed);
        TTrustedCertificate entry;
        std::string port, surplus;
        fields >> entry.Host >> port >> entry.Fingerprint >> entry.Date;
        // An empty Date means fewer than four fields; a successful read into surplus means more
        // than four.
        if (entry.Date.empty() || (fields >> surplus)) {
            trust.problems_.push_back(
                {path, number, "expected: host port fingerprint date; ignored"});
        } else if (!ValidPort(port, entry.Port)) {
            trust.problems_.push_back(
                {path, number, "port '" + port + "' is not 1 to 65535; ignored"});
        } else if (!IsFingerprint(entry.Fingerprint)) {
            trust.problems_.push_back(
                {path, number, "not a SHA-256 fingerprint (AB:CD:...); ignored"});
        } else if (!IsDate(entry.Date)) {
            trust.problems_.push_back(
                {path, number, "date '" + entry.Date + "' is not YYYY-MM-DD; ignored"});
        } else if (trust.Find(entry.Host, entry.Port) != nullptr) {
            trust.problems_.push_back(
                {path, number,
                 "second line for " + entry.Host + ":" + port + "; the first is kept"});
        } else {
            trust.entries_.push_back(std::move(entry));
        }
    }
    // Rendering the entries again and comparing finds what parsing drops, such as a user's own
    // comments or different spacing. A missing file has nothing to lose and counts as in our form.
    trust.inOurForm_ =
        !text.Exists || (trust.problems_.empty() && Render(trust.entries_) == text.Text);
    return trust;
}

const TTrustedCertificate* TTrustedCertificates::Find(std::string_view host, int32_t port) const {
    for (const auto& entry : entries_) {
        // Hosts are compared through SameText, here and in Forget, so both pick the same entries.
        if (entry.Port == port && SameText(entry.Host, host)) return &entry;
    }
    return nullptr;
}

TTrustVerdict TTrustedCertificates::Judge(std::string_view host, int32_t port,
                                          std::string_view fingerprint) const {
    const TTrustedCertificate* entry = Find(host, port);
    if (entry == nullptr) return TTrustVerdict::NotTrusted;
    return entry->Fingerprint == fingerprint ? TTrustVerdict::Trusted : TTrustVerdict::Changed;
}

void TTrustedCertificates::Trust(const std::string& host, int32_t port,
                                 const std::string& fingerprint, const std::string& date) {
    // One line of blank-separated fields: a host with a blank could not be
    // read back.
    if (host.empty() || std::any_of(host.begin(), host.end(), IsTrimByte)) {
        throw Exception("cannot trust a certificate for the host name '" + host + "'");
    }
    // Removing the old entry first keeps one entry per host and port, so Find cannot return an
    // outdated fingerprint.
    Forget(host, port);
    entries_.push_back({host, port, fingerprint, date});
}

// Without a port, the host's entries on all ports go. Returns how many were removed.
size_t TTrustedCertificates::Forget(std::string_view host, std::optional<int32_t> port) {
    return std::erase_if(entries_, [&](const TTrustedCertificate& entry) {
        return SameText(entry.Host, host) && (!port || entry.Port == *port);
    });
}

void TTrustedCertificates::Save() {
    if (path_.empty()) return;
    // The flags change only after the write succeeds, so a Save that raised still asks for the
    // backup next time. After a success, further saves leave the .bak alone instead of replacing
    // it with our own output.
    WritePrivateFile(path_, Render(entries_), existed_ && !inOurForm_);
    existed_ = true;
    inOurForm_ = true;
}

std::string ChangedCertificateWarning(std::string_view host, std::string_view date) {
    return "The certificate of " + std::string(host) + " changed since you trusted it on " +
           std::string(date) + ". This can mean someone is intercepting the connection.";
}

std::string TodayText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Ten characters and the closing null; the date is in local time.
    char text[kDateLength + 1];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// "[::1]:993" gives host "::1" and port 993, "h:993" gives "h" and 993, and "::1" is all host
// because it has more than one colon. A colon with nothing after it, as in "h:", fails, since
// portText is then set but empty. On false, host may already have been changed.
bool SplitHostPort(std::string_view text, std::string& host, std::optional<int32_t>& port) {
    port.reset();
    std::optional<std::string_view> portText;
    if (text.starts_with('[')) {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            portText = rest.substr(1);
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        const size_t colon = text.find(':');
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    } else {
        // No colon, or an IPv6 address without brackets (no port then).
        host = text;
    }
    if (host.empty()) return false;
    if (portText) {
        int32_t value = 0;
        if (!ValidPort(*portText, value)) return false;
        port = value;
    }
    return true;
}

}  // namespace glp
