#include "pop3/IdPOP3.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>

#include "base/SecretMask.h"
#include "base/SysUtils.h"
#include "net/IdExceptions.h"
#include "net/IdIOHandlerSocket.h"
#include "pop3/ListingLines.h"
#include "sasl/SaslBase64.h"
#include "sasl/SaslCramMd5.h"
#include "sasl/SaslOAuth.h"
#include "sasl/SaslPlain.h"
#include "sasl/SaslScram.h"

namespace glp {
namespace {

const TIdReplyCodes kRequireOK = {kPOP3ReplyOK};

// Line 0 of the last reply's text (the reply after its first four
// characters), or "" when the reply had no text.
const std::string& FirstTextLine(const TIdRFCReply& reply) {
    static const std::string empty;
    return reply.Text.empty() ? empty : reply.Text.front();
}

// The text after the first blank of line, or the whole line without one.
std::string_view AfterFirstBlank(std::string_view line) {
    const size_t blank = line.find(' ');
    return blank == std::string_view::npos ? line : line.substr(blank + 1);
}

}  // namespace

TIdPOP3::TIdPOP3() {
    Port = kPOP3DefaultPort;
    APOP = false;
}

TIdPOP3::~TIdPOP3() {
    ForgetSentSecrets();
}

void TIdPOP3::ForgetSentSecrets() noexcept {
    for (std::string& sent : sentSecrets_) WipeSecret(sent);
    sentSecrets_.clear();
}

std::string TIdPOP3::MaskEchoes(std::string text) const {
    for (const std::string* secret : {&Password, &AccessToken}) {
        if (secret->empty()) continue;
        MaskSecret(text, *secret);
        std::string encoded = EncodeBase64(*secret);
        MaskSecret(text, encoded);
        WipeSecret(encoded);
    }
    for (const std::string& sent : sentSecrets_) MaskSecret(text, sent);
    return text;
}

int16_t TIdPOP3::AwaitReply(const TIdReplyCodes& allowedCodes) {
    GatherReply();
    return ClassifyLastReply(allowedCodes);
}

int16_t TIdPOP3::ClassifyLastReply(const TIdReplyCodes& allowedCodes) {
    TIdRFCReply& reply = LastReply();
    if (SameText(reply.TextCode(), "+OK")) {
        reply.SetNumericCode(kPOP3ReplyOK);
    } else if (SameText(reply.TextCode(), "-ERR")) {
        reply.SetNumericCode(kPOP3ReplyERR);
        // Only shown, never parsed for data: masked where it is kept. A
        // "+OK" text keeps its bytes, as counts and sizes are read from it
        // (a short password could match a digit).
        for (std::string& line : reply.Text) line = MaskEchoes(std::move(line));
    } else {
        for (std::string& line : reply.Text) line = MaskEchoes(std::move(line));
        throw EIdException(FormatS(kUnrecognisedReplyFormat, reply.TextWithLineEnds()));
    }
    return VerifyReplyCode(static_cast<int16_t>(reply.NumericCode()), allowedCodes);
}

TIdTLSMode TLSModeFor(TSecurityChoice security, int32_t port) noexcept {
    switch (security) {
        case TSecurityChoice::ImplicitTLS:
            return tlsImplicit;
        case TSecurityChoice::STARTTLS:
            return tlsExplicit;
        case TSecurityChoice::Automatic:
            return port == kPOP3SDefaultPort ? tlsImplicit : tlsExplicit;
        case TSecurityChoice::None:
            break;
    }
    return tlsNone;
}

void TIdPOP3::StartConnection(int32_t timeout) {
    ForgetCapabilities();
    ForgetSentSecrets();
    markedCount_ = 0;
    quitOutcome_ = TQuitOutcome::NothingMarked;
    quitFailure_.clear();
    TLSMode = TLSModeFor(Security, Port);
    TIdMessageClient::StartConnection(timeout);
    try {
        AwaitReply(kRequireOK);
        // The APOP timestamp is taken from the greeting before later
        // replies replace it.
        const std::string greeting = FirstTextLine(LastReply());
        ProtectSession();
        LogIn(greeting);
    } catch (...) {
        // Keep the reason the log-in failed: a failing QUIT on a connection
        // the server is dropping would only hide it. The close itself runs
        // in every case.
        const std::exception_ptr reason = std::current_exception();
        try {
            EndConnection();
        } catch (const Exception&) {
        }
        std::rethrow_exception(reason);
    }
}

void TIdPOP3::ProtectSession() {
    // TLS from the first byte: the handler has reported the session.
    if (TLSActive()) return;
    if (Security == TSecurityChoice::None) {
        ReportStatus(hsStatusText, kSessionNotEncrypted);
        return;
    }
    if (!QueryCapabilities() || !HasCapability("STLS")) {
        // Automatic keeps a local server (the demo, a test server) usable in
        // plain text; nothing leaves the machine there.
        if (Security == TSecurityChoice::Automatic && PeerIsLoopback()) {
            ReportStatus(hsStatusText, kSessionNotEncrypted);
            return;
        }
        throw EIdTLSError(HostWithoutBrackets(Host), kNoStlsOffered);
    }
    if (RunCommand("STLS", -1) != kPOP3ReplyOK)
        throw EIdTLSError(HostWithoutBrackets(Host),
                          kStlsRefused + Trim(FirstTextLine(LastReply())));
    StartTLS();
    // What the server said it offers before the handshake cannot be trusted.
    ForgetCapabilities();
    QueryCapabilities();
}

bool TIdPOP3::PeerIsLoopback() const {
    const auto* socket = dynamic_cast<const TIdIOHandlerSocket*>(IOHandler());
    return socket != nullptr && IsLoopbackAddress(socket->PeerAddress());
}

void TIdPOP3::SendLine(const std::string& text) {
    if (OnCommandSent) OnCommandSent(text.starts_with("PASS ") ? std::string("PASS ****") : text);
    TIdMessageClient::SendLine(text);
}

void TIdPOP3::LogIn(const std::string& greeting) {
    // USER/PASS and APOP need no facts: their dialogue stays as it was.
    const TSignInChoice choice = APOP ? TSignInChoice::APOP : SignIn;
    if (choice == TSignInChoice::Password) return SignInWith(TSignInMethod::UserPass, greeting);
    if (choice == TSignInChoice::APOP) return SignInWith(TSignInMethod::Apop, greeting);
    if (!capabilitiesAsked_) QueryCapabilities();
    TSignInFacts facts;
    facts.Choice = choice;
    facts.SaslMechanisms = SaslMechanisms();
    facts.CapaAnswered = capabilitiesAnswered_;
    facts.GreetingHasTimestamp = !ApopTimestamp(greeting).empty();
    facts.Protected = TLSActive();
    facts.PeerIsLoopback = PeerIsLoopback();
    const TSignInDecision decision = ChooseSignIn(facts);
    if (!decision.Refusal.empty()) throw EIdSignInRefused(decision.Refusal);
    SignInWith(decision.Method, greeting);
}

void TIdPOP3::SignInWith(TSignInMethod method, const std::string& greeting) {
    switch (method) {
        case TSignInMethod::UserPass:
            RunCommand("USER " + Username, kRequireOK);
            RunCommand("PASS " + Password, kRequireOK);
            return;
        case TSignInMethod::Apop: {
            const std::string timestamp = ApopTimestamp(greeting);
            if (timestamp.empty()) throw EIdException(kNoApopTimestamp);
            RunCommand("APOP " + Username + " " + ApopDigest(timestamp, Password), kRequireOK);
            return;
        }
        case TSignInMethod::ScramSha256:
        case TSignInMethod::ScramSha1: {
            TSaslScram scram(method == TSignInMethod::ScramSha256 ? TSaslScram::THash::Sha256
                                                                  : TSaslScram::THash::Sha1,
                             Username, Password);
            return Authenticate(scram);
        }
        case TSignInMethod::CramMd5: {
            TSaslCramMd5 cram(Username, Password);
            return Authenticate(cram);
        }
        case TSignInMethod::Plain: {
            TSaslPlain plain(Username, Password);
            return Authenticate(plain);
        }
        case TSignInMethod::XOAuth2:
        case TSignInMethod::OAuthBearer: {
            TSaslBearer bearer(method == TSignInMethod::XOAuth2 ? TSaslBearer::TKind::XOAuth2
                                                                : TSaslBearer::TKind::OAuthBearer,
                               Username, AccessToken);
            try {
                return Authenticate(bearer);
            } catch (EIdPOP3AuthFailed& failure) {
                // The status of the server's JSON says why the token failed.
                if (bearer.FailureStatus().empty()) throw;
                std::string text = TrimRight(failure.Message());
                const std::string lineEnd = failure.Message().substr(text.size());
                text += MaskEchoes(" (status " + bearer.FailureStatus() + ")") + lineEnd;
                throw EIdPOP3AuthFailed(failure.ReplyCode, text, failure.ResponseCode);
            }
        }
    }
}

void TIdPOP3::EndConnection() {
    std::exception_ptr quitFailure;
    bool quitSent = false;
    // An abandoned session is dropped: the server has not read what came
    // before, so a QUIT now would land in the middle of the dialogue.
    const bool abandoned = IOHandler() != nullptr && IOHandler()->AbandonRequested();
    try {
        if (IsOpen() && !abandoned) {
            SendLine("QUIT");
            quitSent = true;
        }
    } catch (...) {
        quitFailure = std::current_exception();
    }
    if (markedCount_ > 0) {
        // Only "+OK" to QUIT means the marked messages were deleted.
        quitOutcome_ = TQuitOutcome::NotConfirmed;
        quitFailure_ = "QUIT wurde nicht gesendet.";
        if (quitSent) AwaitQuitReply();
    }
    TIdMessageClient::EndConnection();
    if (quitFailure) std::rethrow_exception(quitFailure);
}

void TIdPOP3::AwaitQuitReply() noexcept {
    const int32_t readTimeout = ReadTimeout;
    if (ReadTimeout <= 0) ReadTimeout = kQuitReplyTimeoutMs;
    try {
        if (AwaitReply({}) == kPOP3ReplyOK) {
            quitOutcome_ = TQuitOutcome::Confirmed;
            quitFailure_.clear();
        } else {
            quitFailure_ = LastReply().TextWithLineEnds();
        }
    } catch (const Exception& e) {
        quitFailure_ = e.Message();
    } catch (const std::exception& e) {
        quitFailure_ = e.what();
    }
    ReadTimeout = readTimeout;
}

int32_t TIdPOP3::QueryCount() {
    RunCommand("STAT", kRequireOK);
    const std::string& line = FirstTextLine(LastReply());
    if (line.empty()) return 0;
    // The count is the text before the first blank; a line without a blank
    // therefore yields "" and the conversion error.
    const size_t blank = line.find(' ');
    const int32_t count = StrToInt(
        blank == std::string::npos ? std::string_view() : std::string_view(line).substr(0, blank));
    // A false count would make a listing run once per message that is not
    // there.
    if (count < 0 || StrToIntDef(AfterFirstBlank(line), 0) < 0) FailImpossibleValue();
    if (MaxMessageCount > 0 && count > MaxMessageCount)
        throw EIdLimitExceeded(kMessageCountLimitName, MaxMessageCount, "");
    return count;
}

void TIdPOP3::FailImpossibleValue() {
    throw EIdProtocolReplyError(
        kPOP3ReplyOK, FormatS(kImpossibleValueFormat, MaskEchoes(LastReply().TextWithLineEnds())));
}

TIdPOP3::TMailboxStat TIdPOP3::QueryStat() {
    TMailboxStat stat;
    stat.Count = QueryCount();
    const std::string& line = FirstTextLine(LastReply());
    if (line.find(' ') == std::string::npos) return stat;
    // The size is the word after the count; servers may add text after it.
    const std::string_view sizeText = AfterFirstBlank(line);
    const std::string_view word = sizeText.substr(0, sizeText.find(' '));
    int64_t size = -1;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), size);
    if (error == std::errc() && end == word.data() + word.size() && size >= 0) stat.Size = size;
    return stat;
}

int32_t TIdPOP3::QueryMailboxTotal() {
    try {
        RunCommand("LIST", kRequireOK);
        // Summed wider so that a huge listing cannot overflow; the result is
        // capped at the largest size the interface can report.
        int64_t total = 0;
        bool impossible = false;
        int64_t lines = 0;
        for (std::string line = ReceiveLine(); line != "."; line = ReceiveLine()) {
            if (line.empty()) continue;
            if (MaxMessageCount > 0 && ++lines > MaxMessageCount) {
                // An endless listing: the rest is not read.
                DropSocket();
                throw EIdLimitExceeded(kMessageCountLimitName, MaxMessageCount, "");
            }
            const int32_t size = StrToIntDef(AfterFirstBlank(line), 0);
            if (size < 0) impossible = true;
            total += size;
            if (total > std::numeric_limits<int32_t>::max())
                total = std::numeric_limits<int32_t>::max();
        }
        return impossible ? -1 : static_cast<int32_t>(std::max<int64_t>(total, 0));
    } catch (const EIdOperationAbandoned&) {
        // The user asked the running command to end; that is not a total
        // that could not be had.
        throw;
    } catch (const EIdLimitExceeded&) {
        // The connection is gone; the caller must not go on with it.
        throw;
    } catch (const Exception&) {
        return -1;
    }
}

int32_t TIdPOP3::QueryMessageSize(int32_t number) {
    SendLine("LIST " + IntToStr(number));
    return ReadSizeReply(number);
}

int32_t TIdPOP3::ReadSizeReply(int32_t number) {
    AwaitReply(kRequireOK);
    const std::optional<int32_t> size = ScanListingSize(FirstTextLine(LastReply()), number);
    if (!size) FailOutOfStep("LIST " + IntToStr(number), LastReply().TextWithLineEnds());
    return *size;
}

void TIdPOP3::FailOutOfStep(const std::string& command, const std::string& text) {
    DropSocket();
    // The command is ours and holds no "%s"; the server's text goes last.
    throw EIdPOP3OutOfStep(FormatS(FormatS(kOutOfStepFormat, command), MaskEchoes(text)));
}

bool TIdPOP3::MarkForDeletion(int32_t number) {
    RunCommand("DELE " + IntToStr(number), kRequireOK);
    ++markedCount_;
    return true;
}

std::string TIdPOP3::ApopTimestamp(std::string_view greeting) {
    const size_t open = greeting.find('<');
    if (open == std::string_view::npos) return {};
    const size_t close = greeting.find('>', open);
    if (close == std::string_view::npos) return {};
    return std::string(greeting.substr(open, close - open + 1));
}

std::string TIdPOP3::ApopDigest(std::string_view timestamp, std::string_view password) {
    std::string input(timestamp);
    input += password;
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    if (EVP_Digest(input.data(), input.size(), hash, &hashLength, EVP_md5(), nullptr) != 1) {
        throw EIdException("MD5 nicht verfügbar");
    }
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string digest;
    digest.reserve(2 * hashLength);
    for (unsigned int i = 0; i < hashLength; ++i) {
        digest += kHexDigits[hash[i] >> 4];
        digest += kHexDigits[hash[i] & 0x0F];
    }
    return digest;
}

}  // namespace glp
