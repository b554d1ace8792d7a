// The connection that can receive mail messages: reads a message's header
// block and body from the connection into a TIdMessage, splitting the body
// into text parts and attachments with the registered part decoders.
//
// Everything read here comes from the server and is untrusted: lines are
// stored as data only, bounded by the connection's MaxLineLength.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/IdLimits.h"
#include "net/IdTCPClient.h"

namespace glp {

class TIdMessage;
class TIdMessageDecoder;

// "Unbekannter Typ von Botschaftsteil.": a part whose header block did not
// end properly.
inline constexpr const char* kUnknownPartKind = "Unbekannter Typ von Botschaftsteil.";

// What reception hands a part decoder to write a part's content into: passes
// writes on to the part's text buffer or storage file while the message's
// budget of bytes lasts (used is shared by all parts of one kind); past it
// raises EIdLimitExceeded before anything more is written.
class TIdBoundedStream : public TStream {
public:
    TIdBoundedStream(TStream& inner, int64_t& used, int64_t limit, std::string_view limitName)
        : inner_(inner), used_(used), limit_(limit), limitName_(limitName) {}

    size_t Read(void*, size_t) override { return 0; }
    void Write(const void* buffer, size_t n) override;
    TStream& Inner() const noexcept { return inner_; }

private:
    TStream& inner_;
    int64_t& used_;
    int64_t limit_;
    std::string_view limitName_;
};

class TIdMessageClient : public TIdTCPClient {
public:
    // Limits on what one message may make reception hold or write (0 = no
    // limit). Past one, EIdLimitExceeded: the connection is dropped (the
    // rest of the message stays unread) and a partial storage file removed.
    // A header block: the message's, and each part's own.
    int64_t MaxHeaderBytes = kDefaultMaxHeaderBytes;
    // Body lines outside any part and text parts together (and one line).
    int64_t MaxTextBytes = kDefaultMaxTextBytes;
    // The storage files of the message's attachments together.
    int64_t MaxAttachmentBytes = kDefaultMaxAttachmentBytes;
    // Multipart boundaries in force at once.
    int32_t MaxMimeNesting = kDefaultMaxMimeNesting;
    // Parts of the message.
    int32_t MaxParts = kDefaultMaxParts;
    // The size the server announced for the message being read (-1 when
    // unknown). Decoded attachments cannot be larger than the message, so
    // their storage is also limited to twice this plus
    // kAnnouncedSizeMarginBytes (room for a server that counts line ends
    // differently).
    int64_t AnnouncedMessageSize = -1;
    static constexpr int64_t kAnnouncedSizeMarginBytes = kMiB;

    // Reads the rest of a message up to the line equal to delimiter (or until
    // a part decoder meets the message's end ".") into msg.
    //
    // With msg.NoDecode the lines go undecoded into msg.Body (dot-unstuffed).
    // Otherwise every line outside a part is offered to the part decoder
    // registry: unrecognised lines go into msg.Body (a leading ".." loses its
    // first dot), a recognised one starts a chain of part decoders whose
    // parts are appended to msg.PartList (text parts in memory, attachments
    // straight into a new private temporary file each).
    //
    // A line longer than the connection's MaxLineLength is read in pieces
    // and joined. A part whose content cannot be decoded is stored with its
    // DecodeError set and what was decoded before; reading goes on.
    //
    // Runs inside one read work span, closed on every way out. Raises what
    // the connection raises (EIdConnClosedGracefully, ...), EIdException
    // kUnknownPartKind, EIdLimitExceeded, and whatever a part decoder
    // raises. On failure everything stored before stays in msg; the failing
    // part is not stored and its storage file is removed.
    virtual void ReadMessageBody(TIdMessage& msg, const std::string& delimiter);

    // Reads header lines into msg.HeaderLines up to the line that ends the
    // block, then runs msg.FillFromHeaders(). With an empty altEnd the block
    // ends at the empty line or at "."; otherwise only at a line equal to
    // altEnd, and empty lines are skipped. Lines are stored unchanged (no
    // dot-unstuffing, continuation lines as separate entries). A line that
    // is neither a field nor a continuation (RFC 5322, 2.2) ends the header
    // too: kNotAFieldFault goes into msg.HeaderFaults, and the line is the
    // first line ReadMessageBody reads (with altEnd, it and the lines up to
    // altEnd are read and not kept).
    //
    // Returns the line that ended the block. Runs inside one read work span,
    // closed on every way out. Raises what the connection raises, and
    // EIdLimitExceeded past MaxHeaderBytes; lines stored before a failure
    // stay.
    virtual std::string ReadMessageHeader(TIdMessage& msg, const std::string& altEnd);
    // True when the last ReadMessageHeader read its block up to the end
    // line, also when filling the fields then failed: the dialogue is still
    // in step with the server after such a failure.
    bool HeaderBlockEnded() const noexcept { return headerBlockEnded_; }

private:
    // The attachment storage limit for this message.
    int64_t AttachmentLimit() const noexcept;
    // Drops the connection when the error being handled is a limit.
    void DropAfterLimit() noexcept;
    void ReadBodyLines(TIdMessage& msg, const std::string& delimiter);
    std::string ReadHeaderLines(TIdMessage& msg, const std::string& altEnd);
    // Runs decoder and the decoders it hands over to, storing each part.
    void ReadPartChain(TIdMessage& msg, std::unique_ptr<TIdMessageDecoder> decoder,
                       bool& messageEnded);
    // Both steps return the decoder of the part that follows, or null.
    std::unique_ptr<TIdMessageDecoder> ReadTextPart(TIdMessage& msg, TIdMessageDecoder& decoder,
                                                    bool& messageEnded);
    std::unique_ptr<TIdMessageDecoder> ReadAttachmentPart(TIdMessage& msg,
                                                          TIdMessageDecoder& decoder,
                                                          bool& messageEnded);

    // Bytes of text and of attachment storage of the message being read.
    int64_t textHeld_ = 0;
    int64_t attachmentsWritten_ = 0;
    bool headerBlockEnded_ = false;
    // The line that ended the header without being empty: the body's first.
    std::optional<std::string> firstBodyLine_;
};

}  // namespace glp
