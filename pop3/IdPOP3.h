// The client side of POP3 (RFC 1939, the subset the program needs): connect,
// greeting, log-in with USER/PASS or APOP, message count and sizes, deletion
// and QUIT. Every reply is classified as "+OK" (code 1) or "-ERR" (code 2).
//
// Everything the server sends (greeting, reply texts, listing lines) is
// untrusted: it is only parsed for numbers and the APOP timestamp, and
// otherwise only carried as message text for display.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/IdLimits.h"
#include "decode/IdMessageClient.h"
#include "pop3/SignIn.h"

namespace glp {

class TIdMessage;
class TSaslMechanism;

// Reply classification stored in LastReply().NumericCode().
inline constexpr int16_t kPOP3ReplyOK = 1;   // "+OK"
inline constexpr int16_t kPOP3ReplyERR = 2;  // "-ERR"
// The default POP3 port.
inline constexpr int32_t kPOP3DefaultPort = 110;
// The port of POP3 over TLS from the first byte (POP3S).
inline constexpr int32_t kPOP3SDefaultPort = 995;

// The socket handler kind a connect with security to port uses.
TIdTLSMode TLSModeFor(TSecurityChoice security, int32_t port) noexcept;

// Status text of a session that runs in plain text.
inline constexpr const char* kSessionNotEncrypted = "Verbindung nicht verschlüsselt.";
// Reasons of EIdTLSError when STLS cannot be had.
inline constexpr const char* kNoStlsOffered = "Der Server bietet kein STLS an";
inline constexpr const char* kStlsRefused = "Der Server lehnt STLS ab: ";
// Most capability lines kept from one "CAPA" listing; a server cannot grow
// the kept list past it (the rest of the listing is read and dropped).
inline constexpr size_t kMaxCapabilityLines = 64;

// Messages whose "TOP n 0" and "LIST n" a pipelined listing has sent ahead
// of the reply it is reading. Enough to fill a round trip of 20-80 ms on a
// fast line; each costs only its commands' bytes on our side.
inline constexpr int32_t kPipelineDepth = 128;
// Command bytes sent ahead and not yet answered. Kept below what the
// smallest socket buffers hold, so a server that stops reading until its
// replies are read never makes a send wait.
inline constexpr int32_t kPipelineSendBytes = 4096;
// Bytes read and dropped for the replies still in flight when a listing is
// stopped; past it the connection is dropped instead of read further.
inline constexpr int64_t kPipelineDrainBytes = 1 * kMiB;

// One message's outcome of a header listing (TIdPOP3::FetchHeadlines).
struct TIdHeadlineOutcome {
    int32_t Number = 0;
    // "TOP n 0" answered "+OK" and the header block is in the message.
    bool HeaderRead = false;
    // "LIST n": the size, -1 when the reply held no usable number.
    int32_t Size = -1;
    // A step of this message failed; Error holds the exception's message
    // (the server's text for a "-ERR").
    bool Failed = false;
    std::string Error;
};

// What a header listing tells its caller, always in message order. An
// exception a handler raises ends the listing and passes on; a connection
// with replies still in flight is then dropped, as it is out of step.
struct TIdHeadlineEvents {
    // Before message n is read; false stops the listing (nothing more is
    // sent, the replies in flight are read and dropped). May be empty.
    std::function<bool(int32_t number)> OnBegin;
    // The header block of message n has been read into the message.
    std::function<void(int32_t number, const TIdMessage& msg)> OnHeader;
    // Message n is done: its size, or the failure of one of its steps.
    std::function<void(const TIdHeadlineOutcome& outcome)> OnOutcome;
};

// "Nicht erkannter POP3-Response-Header:\n\"%s\"".
inline constexpr const char* kUnrecognisedReplyFormat =
    "Nicht erkannter POP3-Response-Header:\n\"%s\"";
// "Unmögliche Angabe in der Antwort des Servers:\n\"%s\"": a count or size
// that cannot be true (negative).
inline constexpr const char* kImpossibleValueFormat =
    "Unmögliche Angabe in der Antwort des Servers:\n\"%s\"";
// "Antwort passt nicht zum Befehl \"%s\":\n\"%s\"": a reply that cannot be
// the answer to the command sent (a scan listing for another message, a
// bare "+OK" where a size belongs, a line that is no unique-id listing).
inline constexpr const char* kOutOfStepFormat = "Antwort passt nicht zum Befehl \"%s\":\n\"%s\"";
// Limit names of the unique-id listing.
inline constexpr std::string_view kUniqueIdLengthLimitName =
    "Länge einer eindeutigen Kennung (UIDL)";
inline constexpr std::string_view kUniqueIdCountLimitName = "Einträge der UIDL-Liste";
inline constexpr std::string_view kCharactersUnit = "Zeichen";

// The dialogue is out of step: a reply (kOutOfStepFormat, with the command
// and the server's untrusted text) cannot answer the command sent, so no
// later reply can be matched to its command either. The connection has
// been dropped when this is raised.
class EIdPOP3OutOfStep : public EIdException {
public:
    using EIdException::EIdException;
};

// The longest "AUTH" command line with its initial response, CR LF
// included (RFC 5034): a longer one goes out as the first continuation line.
inline constexpr size_t kMaxAuthCommandOctets = 255;
// Status text before a SASL sign-in: "Anmeldung mit " + the mechanism's
// name + ".", so the log tells which one Automatic took.
inline constexpr const char* kSignInWithMechanism = "Anmeldung mit ";
// What the verbose log shows in place of a SASL message (it may hold the
// password, as PLAIN's does, or what an observer could replay).
inline constexpr const char* kHiddenSaslMessage = "****";

// The server refused a SASL sign-in ("-ERR" to "AUTH" or its last
// response). The message is the server's text, as for every "-ERR";
// ResponseCode is its RFC 2449/3206 code without brackets ("AUTH",
// "SYS/TEMP", "SYS/PERM", "IN-USE", "LOGIN-DELAY"), "" when it has none.
class EIdPOP3AuthFailed : public EIdProtocolReplyError {
public:
    EIdPOP3AuthFailed(int32_t replyCode, std::string message, std::string responseCode)
        : EIdProtocolReplyError(replyCode, std::move(message)),
          ResponseCode(std::move(responseCode)) {}
    std::string ResponseCode;
};

// Nothing was sent because the sign-in chosen cannot be had safely or at
// all (a password in the clear under Automatic, a mechanism not offered).
class EIdSignInRefused : public EIdException {
public:
    using EIdException::EIdException;
};

// The response code at the start of a reply text ("[AUTH] bad" -> "AUTH"),
// "" when there is none. Untrusted: at most kMaxResponseCodeLength
// printable characters are taken.
inline constexpr size_t kMaxResponseCodeLength = 32;
std::string ResponseCodeOf(std::string_view replyText);

// How long QUIT's reply is waited for when the connection has no
// ReadTimeout of its own: the reply says whether deletions were made.
inline constexpr int32_t kQuitReplyTimeoutMs = 30000;
inline constexpr const char* kNoApopTimestamp = "Server unterstützt kein APOP (kein Zeitstempel)";

class TIdPOP3 : public TIdMessageClient {
public:
    // Port 110, APOP off.
    TIdPOP3();
    // Wipes the SASL messages kept for masking.
    ~TIdPOP3() override;
    TIdPOP3(const TIdPOP3&) = delete;
    TIdPOP3& operator=(const TIdPOP3&) = delete;

    // What the last EndConnection learned about the deletions marked in
    // its session.
    enum class TQuitOutcome : uint8_t {
        NothingMarked,  // no message was marked
        Confirmed,      // "+OK" to QUIT: the server deleted them
        NotConfirmed    // no "+OK" (no QUIT sent, "-ERR", no reply): they stay
    };

    std::string Username;
    // Sent in "PASS" or mixed into the APOP digest; never logged.
    std::string Password;
    bool APOP = false;
    // The OAuth2 access token of XOAUTH2 and OAUTHBEARER; never logged.
    std::string AccessToken;
    // How to sign in. Password keeps the dialogue without a choice
    // ("USER"/"PASS", or "APOP" when APOP is set, which also wins over any
    // other choice).
    TSignInChoice SignIn = TSignInChoice::Password;
    // Most messages a mailbox may announce; a larger count is refused.
    int32_t MaxMessageCount = kDefaultMaxMessageCount;
    // How the session is protected (TLSOptions of TIdTCPClient hold the
    // extra CA file and an accepted fingerprint). None keeps the plain
    // dialogue unchanged.
    TSecurityChoice Security = TSecurityChoice::None;
    // Receives each command line before it is sent (a pipelined one before
    // the first send that includes it), the password of "PASS" replaced by
    // "****" (for a verbose log).
    std::function<void(const std::string& line)> OnCommandSent;

    // Connects to Host:Port, reads the greeting, protects the session as
    // Security says and logs in ("APOP", or "USER" and "PASS"). With STLS:
    // "CAPA", "STLS", the handshake (everything received before it is
    // dropped), then "CAPA" again. Reports hsStatusText with what protects
    // the session (the TLS line, or kSessionNotEncrypted). A connect failure
    // passes on unchanged. A failure after the connect ("-ERR" ->
    // EIdProtocolReplyError with the server's text, an unrecognised reply, a
    // greeting without timestamp for APOP, EIdTLSError when STLS is needed
    // but not offered or refused, a TLS failure) first runs EndConnection
    // ("QUIT" and close), then passes on. Nothing of the log-in is sent
    // over a connection that was to be protected but is not.
    void StartConnection(int32_t timeout = -1) override;

    // Sends "QUIT" when open, then closes the connection in every case with
    // the two disconnect statuses. When messages were marked for deletion,
    // QUIT's reply is read (at most ReadTimeout, else kQuitReplyTimeoutMs)
    // and QuitOutcome() tells whether the server confirmed the deletions. A
    // failed "QUIT" send is passed on after the close.
    void EndConnection() override;
    TQuitOutcome QuitOutcome() const noexcept { return quitOutcome_; }
    // Why the deletions were not confirmed ("" otherwise): the server's
    // reply text or the error met while waiting for it.
    const std::string& QuitFailure() const noexcept { return quitFailure_; }
    // Messages marked for deletion in this session (cleared by the next
    // StartConnection).
    int32_t MarkedCount() const noexcept { return markedCount_; }

    // Reads one reply, classifies it (1 "+OK", 2 "-ERR", case-insensitive)
    // and checks it against allowedCodes (empty = any). Any other reply
    // raises EIdException "Nicht erkannter POP3-Response-Header:..." even
    // when any code is allowed; a code not allowed raises
    // EIdProtocolReplyError with the reply's text lines.
    int16_t AwaitReply(const TIdReplyCodes& allowedCodes) override;

    // "STAT": the number of messages (0 for a bare "+OK"). Raises
    // EIdProtocolReplyError on "-ERR", EConvertError when the text before
    // the first blank is not a number, EIdProtocolReplyError
    // kImpossibleValueFormat for a negative count or size, EIdLimitExceeded
    // for a count above MaxMessageCount.
    int32_t QueryCount();

    // "STAT" as count and total size in octets. The count as QueryCount
    // (raising the same); the size is -1 when the reply holds no usable
    // number after the count.
    struct TMailboxStat {
        int32_t Count = 0;
        int64_t Size = -1;
    };
    TMailboxStat QueryStat();

    // "UIDL" (RFC 1939): the unique id of each message, by number. false on
    // "-ERR" (a server without UIDL), with ids empty. The listing is read up
    // to its "." line; count is the message count "STAT" gave. Every line
    // must be "n id" with n from 1 to count and an id of 1 to 70 printable
    // characters, and there are at most count lines: past that the
    // connection is dropped and EIdLimitExceeded raised (an id too long,
    // more lines than messages), or EIdPOP3OutOfStep (a line of another
    // form), so memory stays within count ids of 70 bytes.
    bool QueryUniqueIds(int32_t count, std::map<int32_t, std::string>& ids);

    // "LIST": the total of all message sizes in bytes, or -1 on any failure
    // (nothing raised, except EIdOperationAbandoned after RequestAbandon).
    // The listing is always read up to its "." line, so the next command
    // gets its own reply; empty lines and sizes that are not numbers add
    // nothing, a negative size makes the total -1. A listing of more than
    // MaxMessageCount lines raises EIdLimitExceeded (connection dropped).
    int32_t QueryMailboxTotal();

    // "LIST n": the size of message n (-1 when its digits do not fit).
    // Raises EIdProtocolReplyError on "-ERR". A "+OK" that is no scan
    // listing "n size" for this very n drops the connection and raises
    // EIdPOP3OutOfStep: the reply answers some other command.
    int32_t QueryMessageSize(int32_t number);

    // "CAPA" (RFC 2449): asks the server's capabilities and keeps them for
    // this session, replacing an earlier answer. true on "+OK", with the
    // listing read up to its "." line; false on "-ERR" (a server without
    // CAPA), keeping no capabilities. A connection failure or an
    // unrecognised reply raises like any command. Nothing asks CAPA
    // unless a caller does, so a plain session's dialogue is unchanged.
    bool QueryCapabilities();
    // The capability lines of the last answer this session (untrusted
    // server text, at most kMaxCapabilityLines).
    const std::vector<std::string>& Capabilities() const noexcept { return capabilities_; }
    // True when a kept capability line's first word is name, ignoring case
    // ("PIPELINING", "STLS", "UIDL", ...).
    bool HasCapability(std::string_view name) const;
    // Forgets the kept capabilities (a new session, or after STLS, where
    // the answer given before the handshake must not be trusted).
    void ForgetCapabilities() noexcept {
        capabilities_.clear();
        capabilitiesAsked_ = false;
        capabilitiesAnswered_ = false;
    }

    // The mechanisms of the kept "SASL" capability, upper-cased.
    std::vector<std::string> SaslMechanisms() const;

    // "AUTH" (RFC 5034) with mechanism: the initial response on the command
    // line when the line fits in kMaxAuthCommandOctets, else as the first
    // continuation line; each "+ " challenge answered in base64. A challenge
    // the mechanism refuses (not base64, malformed, a forged SCRAM server
    // signature) is cancelled with "*" and raises ESaslError after the
    // server's reply; "-ERR" raises EIdPOP3AuthFailed; "+OK" before the
    // mechanism is complete raises ESaslError (the server proved nothing).
    // OnCommandSent sees every SASL message as kHiddenSaslMessage. Reports
    // hsStatusText kSignInWithMechanism + name + "." first.
    void Authenticate(TSaslMechanism& mechanism);

    // "DELE n"; returns true. Raises EIdProtocolReplyError on "-ERR".
    bool MarkForDeletion(int32_t number);

    // "TOP n 0" and the header block into msg; true, or raises.
    bool FetchHeaderOnly(int32_t number, TIdMessage& msg);

    // Lists the header block and size of every message in numbers, in that
    // order: for each, events.OnBegin, msg.Reset(), "TOP n 0" into msg,
    // events.OnHeader, "LIST n", events.OnOutcome. A failing step (any
    // Exception) ends that message as failed and the listing goes on, as
    // the window's and glp's listings always did.
    //
    // With UsePipelining and "PIPELINING" in the server's CAPA answer (asked
    // once per session), the commands go out up to kPipelineDepth messages
    // ahead while the replies are read; otherwise the dialogue is strictly
    // one command at a time. The outcomes are the same either way. When a
    // reply cannot be read in step (the connection broke, an unrecognised
    // reply, an overlong line) the message being read fails with that error,
    // a connection still open is dropped (the replies in flight can no
    // longer be told apart), and the rest goes on one command at a time.
    void FetchHeadlines(const std::vector<int32_t>& numbers, TIdMessage& msg,
                        const TIdHeadlineEvents& events);
    // Whether a listing may pipeline: "CAPA" is asked the first time in a
    // session (nothing is asked without UsePipelining) and must list
    // "PIPELINING". A "-ERR" to "CAPA" means no.
    bool PipeliningOffered();
    // Pipelined listings allowed (glp's --no-pipelining clears it).
    bool UsePipelining = true;
    // "RETR n" and the whole message into msg; false on "-ERR". A size in
    // the "+OK" reply becomes AnnouncedMessageSize for the reading.
    bool FetchWhole(int32_t number, TIdMessage& msg);

    // The APOP digest: MD5 of timestamp + password as 32 lower-case hex
    // digits.
    static std::string ApopDigest(std::string_view timestamp, std::string_view password);

    // The APOP timestamp of a greeting text: from the first "<" up to and
    // including the first ">" after it; empty when there is none.
    static std::string ApopTimestamp(std::string_view greeting);

    // Sends text + CR LF, telling OnCommandSent first.
    void SendLine(const std::string& text) override;

    // text (untrusted server text) with every echo of this session's
    // secrets masked (MaskSecret): Password and AccessToken as they are and
    // in base64, and each SASL message sent since StartConnection. Every
    // reply text this class puts into an exception, LastReply of a "-ERR",
    // QuitFailure and the SASL errors are already masked this way.
    std::string MaskEchoes(std::string text) const;

protected:
    // Whether the connection's peer is a loopback address (decides what
    // Automatic may send in the clear). Virtual so that tests can play a
    // server elsewhere.
    virtual bool PeerIsLoopback() const;

private:
    void ProtectSession();
    // The sign-in of TSignInDecision for this session.
    void SignInWith(TSignInMethod method, const std::string& greeting);
    // AwaitReply's classification and check of the reply already in
    // LastReply.
    int16_t ClassifyLastReply(const TIdReplyCodes& allowedCodes);
    // Sends a line of the AUTH dialogue, showing OnCommandSent shown instead.
    void SendAuthLine(const std::string& text, const std::string& shown);
    void LogIn(const std::string& greeting);
    // The header block after a "+OK" to "TOP n 0", into msg.
    void ReadHeaderBlock(TIdMessage& msg);
    // The reply to "LIST n", as QueryMessageSize.
    int32_t ReadSizeReply(int32_t number);
    // Drops the connection and raises EIdPOP3OutOfStep for command and the
    // server's text.
    [[noreturn]] void FailOutOfStep(const std::string& command, const std::string& text);
    // One message of a listing, one command at a time.
    void FetchHeadlineInStep(int32_t number, TIdMessage& msg, const TIdHeadlineEvents& events);
    // Reads and drops the "TOP n 0" and "LIST n" replies of messages still
    // in flight after a listing was stopped (at most kPipelineDrainBytes);
    // a failure closes the connection instead of passing on.
    void DrainReplies(size_t messages);
    void FetchHeadlinesPipelined(const std::vector<int32_t>& numbers, TIdMessage& msg,
                                 const TIdHeadlineEvents& events);
    // Reads QUIT's reply into QuitOutcome / QuitFailure; never raises.
    void AwaitQuitReply() noexcept;
    [[noreturn]] void FailImpossibleValue();

    // Wipes and forgets the SASL messages kept for MaskEchoes.
    void ForgetSentSecrets() noexcept;

    std::vector<std::string> capabilities_;
    // The SASL messages sent this session, as sent (base64).
    std::vector<std::string> sentSecrets_;
    int32_t markedCount_ = 0;
    TQuitOutcome quitOutcome_ = TQuitOutcome::NothingMarked;
    std::string quitFailure_;
    bool capabilitiesAsked_ = false;
    bool capabilitiesAnswered_ = false;
};

}  // namespace glp
