// The limits on what a server and a message may make us hold or write, in
// one place. Everything a server sends is untrusted: without these, an
// endless reply, header block or attachment would grow memory or disk until
// the process dies. Each limit is the default of a setting on the class that
// applies it (so tests can set it low); docs/architecture.md lists them with
// what happens past each one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/IdException.h"

namespace glp {

inline constexpr int64_t kMiB = 1024 * 1024;

// A reply held in memory whole: a multi-line status reply, or lines
// collected into a list (an undecoded body). Bounds memory of one reply.
inline constexpr int64_t kDefaultMaxReplyBytes = 64 * kMiB;
// A message's header block ("TOP n 0" or the start of "RETR n"), and the
// header block of each of its parts. As Dovecot's lib-mail: 10 MiB.
inline constexpr int64_t kDefaultMaxHeaderBytes = 10 * kMiB;
// Text held in memory for one message: the body lines outside any part
// and all text parts together.
inline constexpr int64_t kDefaultMaxTextBytes = 64 * kMiB;
// Bytes written to the storage files of one message's attachments.
inline constexpr int64_t kDefaultMaxAttachmentBytes = 1024 * kMiB;
// Nested multiparts in force at once. Deeper nesting is no real mail, and
// each level costs a boundary kept and compared.
inline constexpr int32_t kDefaultMaxMimeNesting = 100;
// Parts of one message.
inline constexpr int32_t kDefaultMaxParts = 10000;
// Messages a mailbox may announce ("STAT", "LIST"): a listing runs once per
// message, so a false count would make it run for ever.
inline constexpr int32_t kDefaultMaxMessageCount = 1000000;
// A body line longer than the connection's line limit is read in pieces of
// this size (a part's content) instead of failing the message.
inline constexpr int32_t kBodyLinePieceBytes = 16384;

// A limit above was reached. The command fails; whatever was being read is
// abandoned (the connection is dropped, a partial storage file removed).
// Message: "Grenze überschritten: <what> (höchstens <limit> <unit>)."
class EIdLimitExceeded : public EIdException {
public:
    EIdLimitExceeded(std::string_view what, int64_t limit, std::string_view unit)
        : EIdException(Text(what, limit, unit)), Limit(limit) {}
    int64_t Limit;

private:
    static std::string Text(std::string_view what, int64_t limit, std::string_view unit) {
        std::string text = "Grenze überschritten: ";
        text.append(what).append(" (höchstens ").append(std::to_string(limit));
        if (!unit.empty()) text.append(" ").append(unit);
        return text + ").";
    }
};

// Limit names (the "<what>" of the message).
inline constexpr std::string_view kReplyLimitName = "Antwort des Servers";
inline constexpr std::string_view kHeaderLimitName = "Kopfzeilenblock";
inline constexpr std::string_view kTextLimitName = "Text der Nachricht im Speicher";
inline constexpr std::string_view kAttachmentLimitName = "Anlagen der Nachricht";
inline constexpr std::string_view kNestingLimitName = "Verschachtelung der MIME-Teile";
inline constexpr std::string_view kPartsLimitName = "Teile der Nachricht";
inline constexpr std::string_view kMessageCountLimitName = "Anzahl der Nachrichten";
inline constexpr std::string_view kBytesUnit = "Byte";

}  // namespace glp
