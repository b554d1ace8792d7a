/*
 * Runs the sender check over saved messages and turns its results into text or JSON.
 * RunCheckSender collects the files, makes one checker from the options and passes each message
 * through it; the resulting TSenderCheck goes to SenderCheckJson or PrintSenderCheck. SenderMark
 * and PrintSenderWarnings give shorter forms for a list of messages. A file that cannot be read
 * sets the exit code to 1 but does not stop the run.
 */
#include "cli/SenderCheckOutput.h"

#include <algorithm>
#include <filesystem>

#include "cli/DisplayText.h"
#include "cli/TextOutput.h"
#include "sendercheck/SavedMessage.h"

namespace glp {
namespace {

using Json = nlohmann::ordered_json;

// Empty stands for absent, so the JSON says null instead of "".
Json TextOrNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(DisplayText(text));
}

// The files named, folders walked below, each in name order.
std::vector<std::string> MessageFiles(const std::vector<std::string>& paths,
                                      std::vector<std::string>& unreadable) {
    std::vector<std::string> files;
    for (const auto& path : paths) {
        std::error_code error;
        // A path that does not exist is no directory either, so it stays in the list and the
        // reading step deals with it.
        if (!std::filesystem::is_directory(path, error)) {
            files.push_back(path);
            continue;
        }
        std::vector<std::string> found;
        // skip_permission_denied passes over folders that may not be entered; error reports other
        // failures to open the starting one.
        std::filesystem::recursive_directory_iterator walk(
            path, std::filesystem::directory_options::skip_permission_denied, error);
        if (error) {
            unreadable.push_back(path);
            continue;
        }
        for (const auto& entry : walk) {
            // With the error argument, an entry whose status cannot be read counts as no regular
            // file instead of throwing.
            if (entry.is_regular_file(error)) found.push_back(entry.path().string());
        }
        // A directory walk has no set order, so each folder's files are sorted, while the paths
        // keep the order given: b.eml followed by folder a holding 2 and 1 yields b.eml, a/1, a/2.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

}  // namespace

// Only the DNS servers come from the options; the other settings keep their defaults.
TSenderCheckSettings SenderCheckSettings(const CliOptions& options) {
    TSenderCheckSettings settings;
    settings.Dns.Servers = options.DnsServers;
    return settings;
}

// An id set in the options wins over the one derived from the host, and is lower-cased so that its
// typed spelling does not matter.
std::string TrustedAuthservId(const CliOptions& options) {
    if (!options.TrustedAuthservId.empty()) return LowerCase(options.TrustedAuthservId);
    return DefaultTrustedId(options.Host);
}

// Builds the nested values first and then moves them into the outer object. The ordered JSON type
// keeps the members in the order written here.
Json SenderCheckJson(const TSenderCheck& check) {
    Json dkim = Json::array();
    for (const auto& signature : check.Dkim) {
        // The signature's Reason is left out here; PrintSenderCheck shows it.
        dkim.push_back({{"domain", DisplayText(signature.Domain)},
                        {"selector", DisplayText(signature.Selector)},
                        {"algorithm", DisplayText(signature.Algorithm)},
                        {"result", signature.Result},
                        {"body", signature.Body}});
    }
    // Stays null without a DMARC result, so the member is there either way.
    Json dmarc = nullptr;
    if (check.Dmarc) {
        dmarc = {{"domain", TextOrNull(check.Dmarc->Domain)},
                 {"policy", TextOrNull(check.Dmarc->Policy)},
                 {"result", check.Dmarc->Result}};
    }
    Json provider = nullptr;
    if (check.Provider) {
        provider = {{"authserv_id", DisplayText(check.Provider->AuthservId)},
                    {"spf", TextOrNull(check.Provider->Spf)},
                    {"dkim", TextOrNull(check.Provider->Dkim)},
                    {"dmarc", TextOrNull(check.Provider->Dmarc)}};
    }
    return {{"verdict", SenderVerdictName(check.Verdict)},
            {"domain", TextOrNull(check.Domain)},
            {"reason", DisplayText(check.Reason)},
            {"dkim", std::move(dkim)},
            {"dmarc", std::move(dmarc)},
            {"provider", std::move(provider)}};
}

// A verdict without a case of its own gives an empty mark.
std::string SenderMark(const TSenderCheck& check) {
    switch (check.Verdict) {
        case TSenderVerdict::Verified:
            return "verified";
        case TSenderVerdict::Failed:
            return "FAILED";
        case TSenderVerdict::Unknown:
            return "unknown";
        default:
            return "";
    }
}

// The map is sorted by message number, and so are the warnings. The blank line comes before the
// first warning only, so without a failed sender nothing is printed.
void PrintSenderWarnings(std::ostream& out, const std::map<int32_t, TSenderCheck>& checks) {
    bool first = true;
    for (const auto& [number, check] : checks) {
        if (check.Verdict != TSenderVerdict::Failed) continue;
        if (first) out << '\n';
        first = false;
        out << number << ": possibly forged: " << TerminalLine(check.Reason) << '\n';
    }
}

void PrintSenderCheck(std::ostream& out, const TSenderCheck& check) {
    out << "Sender check: " << SenderVerdictName(check.Verdict) << ": "
        << TerminalLine(check.Reason) << '\n';
    for (const auto& signature : check.Dkim) {
        out << "  DKIM " << TerminalLine(signature.Domain) << " selector "
            << TerminalLine(signature.Selector) << " (" << TerminalLine(signature.Algorithm)
            << "): " << signature.Result << ", body " << signature.Body;
        if (!signature.Reason.empty()) out << " (" << TerminalLine(signature.Reason) << ")";
        out << '\n';
    }
    if (check.Dmarc) {
        out << "  DMARC " << TerminalLine(check.Dmarc->Domain) << ": policy "
            << (check.Dmarc->Policy.empty() ? "none published" : check.Dmarc->Policy) << ", "
            << check.Dmarc->Result << '\n';
    }
    if (check.Provider) {
        // A result the provider left out prints as "-", where the JSON has null.
        const auto word = [](const std::string& result) {
            return result.empty() ? std::string("-") : TerminalLine(result);
        };
        out << "  Provider " << TerminalLine(check.Provider->AuthservId) << ": spf "
            << word(check.Provider->Spf) << ", dkim " << word(check.Provider->Dkim) << ", dmarc "
            << word(check.Provider->Dmarc) << '\n';
    }
}

int RunCheckSender(const CliOptions& options, std::ostream& out, std::ostream& errors) {
    std::vector<std::string> unreadable;
    const std::vector<std::string> files = MessageFiles(options.Paths, unreadable);
    TSenderChecker checker(SenderCheckSettings(options));
    // Deriving the id needs a host that was chosen, by --host or through a named account. Without
    // either, just the id set in the options is passed on, which may be empty.
    const std::string trusted = options.WasGiven("--host") || !options.Account.empty()
                                    ? TrustedAuthservId(options)
                                    : options.TrustedAuthservId;
    Json documents = Json::array();
    int exitCode = 0;
    for (const auto& path : unreadable) {
        errors << "glp: " << TerminalLine(path) << ": cannot be read\n";
        // Failures go into the document too, so a reader of out alone still sees them.
        if (options.Json)
            documents.push_back({{"file", DisplayText(path)}, {"error", "cannot be read"}});
        exitCode = 1;
    }
    TSavedMessage message;
    for (const auto& file : files) {
        try {
            ReadSavedMessage(file, message);
        } catch (const Exception& e) {
            errors << "glp: " << TerminalLine(e.Message()) << '\n';
            if (options.Json)
                documents.push_back(
                    {{"file", DisplayText(file)}, {"error", DisplayText(e.Message())}});
            exitCode = 1;
            // What message holds after a failed read must not reach the checker.
            continue;
        }
        const TSenderCheck check = checker.Check(message.Header, &message.Body, trusted);
        if (options.Json) {
            documents.push_back(
                {{"file", DisplayText(file)}, {"sender_check", SenderCheckJson(check)}});
        } else {
            out << TerminalLine(file) << '\n';
            PrintSenderCheck(out, check);
        }
    }
    // Written once at the end, so out holds a single array, "[]" when there was no file to report.
    if (options.Json) out << documents.dump(2) << '\n';
    return exitCode;
}

}  // namespace glp
