// The SASL sign-in step ("AUTH", RFC 5034): one command, then challenges
// ("+ " and base64) answered line by line until "+OK" or "-ERR". The
// mechanism turns challenges into responses; this step only frames them.
#include <limits>
#include <optional>

#include "base/SysUtils.h"
#include "pop3/IdPOP3.h"
#include "sasl/SaslBase64.h"
#include "sasl/SaslMechanism.h"

namespace glp {
namespace {

// Blank lines before a reply are skipped, as for every reply.
constexpr int32_t kUnlimitedAttempts = std::numeric_limits<int32_t>::max();

constexpr const char* kSaslBadBase64 = "SASL: Nachricht des Servers ist kein Base64";
constexpr const char* kSaslServerProvedNothing =
    "SASL: Der Server meldet Erfolg, bevor die Anmeldung vollständig ist";

// A continuation line: "+" alone or "+ " and data (never "+OK").
bool IsContinuation(const std::string& line) {
    return line == "+" || line.starts_with("+ ");
}

}  // namespace

std::string ResponseCodeOf(std::string_view replyText) {
    const std::string text = TrimLeft(replyText);
    if (!text.starts_with('[')) return {};
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close == 1 || close > kMaxResponseCodeLength + 1)
        return {};
    const std::string code = text.substr(1, close - 1);
    for (const char c : code)
        if (c < 0x21 || c > 0x7E) return {};
    return code;
}

void TIdPOP3::SendAuthLine(const std::string& text, const std::string& shown) {
    if (OnCommandSent) OnCommandSent(shown);
    // What is hidden from the log may come back in the server's text.
    if (text != shown && text != "=") {
        const size_t blank = text.find(' ');
        sentSecrets_.push_back(text.starts_with("AUTH ") && blank != std::string::npos
                                   ? text.substr(text.find(' ', blank + 1) + 1)
                                   : text);
    }
    TIdMessageClient::SendLine(text);
}

void TIdPOP3::Authenticate(TSaslMechanism& mechanism) {
    const std::string command = "AUTH " + std::string(mechanism.Name());
    ReportStatus(hsStatusText, kSignInWithMechanism + std::string(mechanism.Name()) + ".");
    // An initial response that does not fit on the command line waits for
    // the server's first (empty) challenge.
    std::optional<std::string> deferred;
    if (mechanism.HasInitialResponse()) {
        std::string initial = EncodeBase64(mechanism.InitialResponse());
        if (initial.empty()) initial = "=";
        const std::string line = command + " " + initial;
        if (line.size() + 2 <= kMaxAuthCommandOctets) {
            SendAuthLine(line, command + " " + kHiddenSaslMessage);
        } else {
            SendAuthLine(command, command);
            deferred = initial;
        }
        WipeSecret(initial);
    } else {
        SendAuthLine(command, command);
    }
    for (;;) {
        // Untrusted: a challenge, or the final "+OK" / "-ERR".
        const std::string line = ReceiveTrimmedLine(kUnlimitedAttempts);
        if (IsContinuation(line)) {
            std::string response;
            try {
                const std::optional<std::string> challenge =
                    DecodeBase64(Trim(std::string_view(line).substr(1)));
                if (!challenge) throw ESaslError(kSaslBadBase64);
                if (deferred) {
                    if (!challenge->empty()) throw ESaslError(kSaslUnexpectedChallenge);
                    response = std::move(*deferred);
                    deferred.reset();
                } else {
                    response = EncodeBase64(mechanism.Respond(*challenge));
                }
            } catch (const ESaslError& e) {
                // Cancel, so the server ends the exchange with "-ERR"; what it
                // answers changes nothing: this sign-in has failed.
                SendAuthLine("*", "*");
                try {
                    AwaitReply({});
                } catch (const Exception&) {
                }
                // A mechanism's error may quote the server's message.
                throw ESaslError(MaskEchoes(e.Message()));
            }
            SendAuthLine(response, kHiddenSaslMessage);
            WipeSecret(response);
            continue;
        }
        LastReply().FillFromLines(TStringList{line});
        if (ClassifyLastReply({}) == kPOP3ReplyERR)
            throw EIdPOP3AuthFailed(
                kPOP3ReplyERR, LastReply().TextWithLineEnds(),
                ResponseCodeOf(LastReply().Text.empty() ? std::string() : LastReply().Text[0]));
        if (!mechanism.Complete()) throw ESaslError(kSaslServerProvedNothing);
        return;
    }
}

}  // namespace glp
