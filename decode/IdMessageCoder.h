// The machinery that splits a message body into parts: part decoders, the
// factories that recognise where a part starts, and the process-wide
// registry of those factories.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Classes.h"
#include "base/IdLimits.h"
#include "message/IdMessage.h"
#include "net/IdComponent.h"
#include "net/IdTCPStream.h"

namespace glp {

// What a part becomes.
enum TIdPartKind : uint8_t {
    pkUnknown = 0,    // the part's header block did not end properly
    pkText = 1,       // a text part (TIdText)
    pkAttachment = 2  // an attachment (TIdAttachment)
};

// Reads one part of a message straight from the connection. Made by a
// factory (or by the decoder of the previous part) for one part; reception
// gives it a LineSource, calls ReadPartHeader, then ReadPartBody, stores the
// part and frees the decoder.
class TIdMessageDecoder : public TIdComponent {
public:
    // message is the message being received; it outlives the decoder.
    explicit TIdMessageDecoder(TIdMessage& message) : message_(message) {}

    // File name the part announces (untrusted: never use it as a path).
    std::string PartFileName;
    // The part's header lines as "Name=value" entries.
    TStringList PartHeaders;
    TIdPartKind PartKind = pkUnknown;
    // Where the part's lines come from; set by reception before reading.
    std::unique_ptr<TIdTCPStream> LineSource;
    // Most bytes of the part's own header lines together.
    int64_t MaxHeaderBytes = kDefaultMaxHeaderBytes;
    // Most bytes of one line: a longer line than the connection's line limit
    // is read in pieces and joined up to this.
    int64_t MaxLineBytes = kDefaultMaxTextBytes;
    // Why the content could not be decoded, "" when it could. The part's
    // lines are still read to its end, so the other parts are not lost.
    std::string DecodeError;

    // The value of the first PartHeaders entry whose text before the first
    // "=" equals name ignoring case; "" when there is none.
    std::string PartHeaderValue(std::string_view name) const;

    // Reads the part's content into destination (decoded where the part says
    // so) up to the part's end. Sets messageEnded when the message's last
    // line (".") ended it. Returns the decoder of the part that follows
    // directly, or null. Raises what the line source and the content
    // decoders raise (EIdException family, EStringListError).
    virtual std::unique_ptr<TIdMessageDecoder> ReadPartBody(TStream& destination,
                                                            bool& messageEnded) = 0;
    // Reads the part's own header lines, sets PartKind and PartFileName.
    // Reads nothing in this base.
    virtual void ReadPartHeader() {}

    // One line from LineSource without its line end: the connection's
    // ReceiveLongLine up to MaxLineBytes, with all its errors.
    std::string ReadSourceLine();
    // The same into line, keeping its room (no allocation per line).
    void ReadSourceLine(std::string& line);

    TIdMessage& Message() const noexcept { return message_; }

private:
    TIdMessage& message_;
};

// A stateless factory that recognises the first line of a part.
class TIdMessageDecoderInfo {
public:
    virtual ~TIdMessageDecoderInfo() = default;
    // A new decoder for the part that line (as read, before any dot
    // removal) starts, or null when the line starts no part of this kind.
    virtual std::unique_ptr<TIdMessageDecoder> RecognizePartStart(TIdMessage& message,
                                                                  const std::string& line) = 0;
};

// The process-wide registry of part decoder factories. The standard ones,
// "MIME" then "UUE", are registered before anything else is registered or
// looked up. Registration is meant for start-up (and tests); it is not
// guarded against concurrent use.
class TIdMessageDecoderList {
public:
    // Appends a factory under name (a label only; names may repeat).
    static void RegisterPartDecoder(std::string name,
                                    std::unique_ptr<TIdMessageDecoderInfo> factory);
    // Asks the factories in registration order; the first decoder wins.
    static std::unique_ptr<TIdMessageDecoder> FindPartDecoder(TIdMessage& message,
                                                              const std::string& line);
    // Removes the factories registered under name; returns how many. For
    // tests that register a factory of their own.
    static int UnregisterPartDecoder(std::string_view name);
    // The registered names in order.
    static std::vector<std::string> FactoryNames();
};

// Registers "MIME" then "UUE" once per process; later calls do nothing.
// Every operation of TIdMessageDecoderList calls it first, so callers never
// need to.
void RegisterStandardPartDecoders();

}  // namespace glp
