// glp and the certificates trusted for good in the window: accepted without
// a question, refused with a warning when they changed; "glp trust list"
// and "glp trust forget HOST[:PORT]" manage the file.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "account/TrustedCertificates.h"
#include "cli/CliOptions.h"
#include "net/IdExceptions.h"

namespace glp {

// Unless --fingerprint was given, accepts the certificate trusted for
// options' host and port (if any) for this run.
void AcceptTrustedCertificate(CliOptions& options, const TTrustedCertificates& trust);

// For a refused certificate: the warning that it changed since it was
// trusted on that host and port; nothing when it was never trusted there.
std::optional<std::string> ChangeWarning(const CliOptions& options,
                                         const TTrustedCertificates& trust,
                                         const EIdTLSCertificateError& refusal);

// trust list: "HOST:PORT  FINGERPRINT  trusted on DATE" per line (--json: an
// array of objects); the file's problems go to errors.
void PrintTrusted(const CliOptions& options, const TTrustedCertificates& trust, std::ostream& out,
                  std::ostream& errors);

// trust add HOST:PORT SHA256: trusts the certificate with that fingerprint
// for good there (replacing the line there was) and saves the file. Raises
// EUsageError for a target that is no HOST:PORT, EPrivateFileError when the
// file cannot be written.
void AddTrusted(const CliOptions& options, TTrustedCertificates& trust, std::ostream& out);

// trust forget HOST[:PORT]: removes the lines and saves the file. Raises
// EUsageError for a target that is no HOST[:PORT], Exception when nothing
// was trusted for it, EPrivateFileError when the file cannot be written.
void ForgetTrusted(const CliOptions& options, TTrustedCertificates& trust, std::ostream& out);

}  // namespace glp
