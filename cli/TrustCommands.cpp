/*
 * Links the command line to the store of trusted certificates. Before a session, the entry for the
 * host and port supplies the fingerprint to accept; after a refusal, the same store tells whether
 * a warning is due. The trust commands parse their target, change the store object they are given
 * and save it before reporting, so a success line on out means that saving raised nothing.
 */
#include "cli/TrustCommands.h"

#include <nlohmann/json.hpp>

#include "cli/DisplayText.h"
#include "cli/TextOutput.h"

namespace glp {

void AcceptTrustedCertificate(CliOptions& options, const TTrustedCertificates& trust) {
    if (!options.Fingerprint.empty()) return;
    if (const TTrustedCertificate* entry = trust.Find(options.Host, options.Port)) {
        options.Fingerprint = entry->Fingerprint;
    }
}

std::optional<std::string> ChangeWarning(const CliOptions& options,
                                         const TTrustedCertificates& trust,
                                         const EIdTLSCertificateError& refusal) {
    if (trust.Judge(options.Host, options.Port, refusal.Fingerprint) != TTrustVerdict::Changed) {
        return std::nullopt;
    }
    // Find's result is used without a null test: this relies on Judge answering Changed only when
    // an entry for this host and port exists.
    return ChangedCertificateWarning(options.Host, trust.Find(options.Host, options.Port)->Date);
}

void PrintTrusted(const CliOptions& options, const TTrustedCertificates& trust, std::ostream& out,
                  std::ostream& errors) {
    // Problems go to errors in both modes, so with --json out still holds nothing but the array.
    for (const TConfigProblem& problem : trust.Problems()) {
        errors << "glp: " << TerminalLines(problem.Text()) << '\n';
    }
    if (options.Json) {
        // Made an array explicitly: a default json value is null, and an empty store would print
        // "null" instead of "[]".
        nlohmann::json list = nlohmann::json::array();
        for (const auto& e : trust.Entries()) {
            list.push_back({{"host", DisplayText(e.Host)},
                            {"port", e.Port},
                            {"fingerprint", e.Fingerprint},
                            {"date", e.Date}});
        }
        out << list.dump(2) << '\n';
        return;
    }
    if (trust.Entries().empty()) out << "No certificate is trusted for good.\n";
    for (const auto& e : trust.Entries()) {
        out << TerminalLines(e.Host) << ':' << e.Port << "  " << e.Fingerprint << "  trusted on "
            << e.Date << '\n';
    }
}

void AddTrusted(const CliOptions& options, TTrustedCertificates& trust, std::ostream& out) {
    std::string host;
    std::optional<int32_t> port;
    // SplitHostPort also accepts HOST alone and then leaves port empty, which ForgetTrusted needs.
    // Trusting needs one exact port, so an empty one is refused here.
    if (!SplitHostPort(options.TrustTarget, host, port) || !port) {
        throw EUsageError("not HOST:PORT: '" + options.TrustTarget + "'");
    }
    trust.Trust(host, *port, options.Fingerprint, TodayText());
    trust.Save();
    if (!options.Json) {
        out << "trusting " << options.Fingerprint << " for " << TerminalLines(host) << ':' << *port
            << '\n';
    }
}

void ForgetTrusted(const CliOptions& options, TTrustedCertificates& trust, std::ostream& out) {
    std::string host;
    std::optional<int32_t> port;
    if (!SplitHostPort(options.TrustTarget, host, port)) {
        throw EUsageError("not HOST or HOST:PORT: '" + options.TrustTarget + "'");
    }
    // With HOST alone, port is passed on empty, and more than one line may go; hence the count and
    // the plural below.
    const size_t removed = trust.Forget(host, port);
    // Thrown before Save, so a target without an entry leaves the file unwritten.
    if (removed == 0) {
        throw Exception("no certificate is trusted for " + options.TrustTarget);
    }
    trust.Save();
    if (!options.Json) {
        out << "forgot " << removed << " trusted certificate" << (removed == 1 ? "" : "s") << " of "
            << TerminalLines(options.TrustTarget) << '\n';
    }
}

}  // namespace glp
