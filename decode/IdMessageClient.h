// The connection that can receive mail messages: reads a message's header
// block and body from the connection into a TIdMessage, splitting the body
// into text parts and attachments with the registered part decoders.
//
// Everything read here comes from the server and is untrusted: lines are
// stored as data only, bounded by the connection's MaxLineLength.
#pragma once

#include <memory>
#include <string>

#include "net/IdTCPClient.h"

namespace glp {

class TIdMessage;
class TIdMessageDecoder;

// "Unbekannter Typ von Botschaftsteil.": a part whose header block did not
// end properly.
inline constexpr const char* kUnknownPartKind = "Unbekannter Typ von Botschaftsteil.";

class TIdMessageClient : public TIdTCPClient {
public:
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
    // Runs inside one read work span, closed on every way out. Raises what
    // the connection raises (EIdConnClosedGracefully,
    // EIdReadLnMaxLineLengthExceeded, ...), EIdException kUnknownPartKind,
    // and whatever a part decoder raises. On failure everything stored
    // before stays in msg; the failing part is not stored and its storage
    // file is removed.
    virtual void ReadMessageBody(TIdMessage& msg, const std::string& delimiter);

    // Reads header lines into msg.HeaderLines up to the line that ends the
    // block, then runs msg.FillFromHeaders(). With an empty altEnd the block
    // ends at the empty line or at "."; otherwise only at a line equal to
    // altEnd, and empty lines are skipped. Lines are stored unchanged (no
    // dot-unstuffing, continuation lines as separate entries).
    //
    // Returns the line that ended the block. Runs inside one read work span,
    // closed on every way out. Raises what the connection raises; lines
    // stored before a failure stay.
    virtual std::string ReadMessageHeader(TIdMessage& msg, const std::string& altEnd);

private:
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
};

}  // namespace glp
