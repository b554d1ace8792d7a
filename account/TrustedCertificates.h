// Certificates the user trusts for good although they cannot be verified
// (a home server's self-signed certificate): one line per host and port in
// $XDG_CONFIG_HOME/glimmerpost/trusted-certificates,
//
//   mail.example.org 995 AB:CD:...:EF 2026-12-16
//
// (host, port, SHA-256 fingerprint, the day it was trusted). A certificate
// that verifies normally needs no line. The file is hand-editable and
// untrusted: a line that cannot be read is reported and ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/ConfigProblem.h"

namespace glp {

// A trust file larger than this is not read.
inline constexpr size_t kMaxTrustFileBytes = 1024 * 1024;

struct TTrustedCertificate {
    std::string Host;
    int32_t Port = 0;
    std::string Fingerprint;  // "AB:CD:..." (32 pairs, upper case)
    std::string Date;         // "YYYY-MM-DD"

    bool operator==(const TTrustedCertificate&) const = default;
};

// What a certificate that failed verification means for host and port.
enum class TTrustVerdict {
    NotTrusted,  // no line for them: ask (window) or refuse (glp, timer)
    Trusted,     // its fingerprint is the one trusted: accept without a question
    Changed,     // another certificate was trusted there: warn, default No
};

class TTrustedCertificates {
public:
    // Reads path; a missing file trusts nothing. Never raises: an unreadable
    // file or line becomes a problem.
    static TTrustedCertificates Read(const std::string& path);
    // Without a path (Path() empty): in memory only, Save does nothing.
    TTrustedCertificates() = default;

    const std::string& Path() const noexcept { return path_; }
    const std::vector<TTrustedCertificate>& Entries() const noexcept { return entries_; }
    const std::vector<TConfigProblem>& Problems() const noexcept { return problems_; }

    // The line for host and port (host compared without case); nullptr when none.
    const TTrustedCertificate* Find(std::string_view host, int32_t port) const;
    // What a certificate with fingerprint ("AB:CD:..."), which failed
    // verification, means for host and port.
    TTrustVerdict Judge(std::string_view host, int32_t port, std::string_view fingerprint) const;
    // Trusts fingerprint for host and port from date on, replacing the line
    // there was. Raises Exception for an empty host or one with a blank or
    // control character (the line could not be read back).
    void Trust(const std::string& host, int32_t port, const std::string& fingerprint,
               const std::string& date);
    // Removes the line for host and port, or every line of host when port is
    // empty. Returns how many went.
    size_t Forget(std::string_view host, std::optional<int32_t> port);
    // Writes the file (atomically, 0600 in a 0700 folder); a file read with
    // problems or not in our form is kept first as .bak. Raises
    // EPrivateFileError.
    void Save();

private:
    std::string path_;
    std::vector<TTrustedCertificate> entries_;
    std::vector<TConfigProblem> problems_;
    bool existed_ = false;
    bool inOurForm_ = true;
};

// The text that opens the question (and glp's refusal) for a changed
// certificate: "The certificate of HOST changed since you trusted it on
// DATE. This can mean someone is intercepting the connection."
std::string ChangedCertificateWarning(std::string_view host, std::string_view date);

// Today's date as "YYYY-MM-DD" (local time), for new lines.
std::string TodayText();

// "HOST" or "HOST:PORT" ("[v6]:PORT" for an IPv6 address with a port) split
// up; false when the port is not 1 to 65535 or the host is empty.
bool SplitHostPort(std::string_view text, std::string& host, std::optional<int32_t>& port);

}  // namespace glp
