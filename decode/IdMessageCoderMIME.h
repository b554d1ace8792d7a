// The MIME part decoder: the parts of a multipart message, and the body of a
// single-part message sent in base64 or quoted-printable.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "decode/IdMessageCoder.h"

namespace glp {

// True for the transfer encodings the MIME decoder decodes: "base64" and
// "quoted-printable", in any letter case.
bool IsDecodedTransferEncoding(std::string_view encoding) noexcept;

// Recognises a delimiter line of the message's innermost boundary ("--"
// followed by it, any letter case, blanks and tabs after it ignored as
// transport padding (RFC 2046, 5.1.1)),
// and the first body line of a message whose own transfer encoding is base64
// or quoted-printable (that line becomes the decoder's PendingLine). A
// closing delimiter line of a nested boundary (the innermost one, above the
// message's own) starts no part but pops that boundary, so the parent's next
// delimiter line is recognised again.
// The name of an attachment that names no file: "part-<index>" and the
// extension of its media type from a small table ("part-3.png"), ".bin"
// for any other type. index is the part's place in the message's parts.
std::string UnnamedPartFileName(int index, std::string_view contentType);

// The base64 damage texts (the part keeps the whole bytes decoded).
inline constexpr std::string_view kBase64DataAfterEnd =
    "Base64-Daten nach dem Ende (\"=\") ignoriert.";
inline constexpr std::string_view kBase64IncompleteEnd = "Base64-Daten enden mitten in einem Byte.";

class TIdMessageDecoderInfoMIME : public TIdMessageDecoderInfo {
public:
    std::unique_ptr<TIdMessageDecoder> RecognizePartStart(TIdMessage& message,
                                                          const std::string& line) override;
};

class TIdMessageDecoderMIME : public TIdMessageDecoder {
public:
    // A decoder for the part after a delimiter line: PartBoundary is the
    // message's innermost boundary, EncodedBody follows the message's own
    // transfer encoding unless the message is a multipart (whose encoding,
    // which RFC 2045, 6.4 forbids, is ignored: its parts carry their own).
    explicit TIdMessageDecoderMIME(TIdMessage& message);
    // The same, with line as the first line of the content.
    TIdMessageDecoderMIME(TIdMessage& message, std::string line);

    // A line already read that ReadPartBody takes first (it may be empty:
    // a body that starts with an empty line keeps it).
    std::optional<std::string> PendingLine;
    // The message's own type, disposition and transfer encoding describe
    // this part (a single-part base64 or quoted-printable body), and no part
    // header lines are read.
    bool EncodedBody = false;
    // The boundary whose delimiter lines end this part.
    std::string PartBoundary;

    // Reads header lines up to the empty line into PartHeaders ("Name=value",
    // continuation lines joined with one space), pushes the boundary of a
    // nested multipart, then classifies the part. At the line "." PartKind
    // stays pkUnknown. With EncodedBody only classifies, from the message.
    void ReadPartHeader() override;
    // Copies or decodes content lines into destination (base64 and
    // quoted-printable decoded, anything else copied with CR LF line ends,
    // one leading dot removed except for base64) until the line "." (sets
    // messageEnded), a delimiter line of PartBoundary (returns the next
    // part's decoder) or its closing delimiter line (pops the innermost
    // boundary); both may end in blanks and tabs. Delimiter lines are tested
    // before any dot removal. Base64 (RFC 2045, 6.8): characters outside the
    // alphabet are ignored and "=" ends the data; data after it, or one
    // character left over at the end, keeps the whole bytes decoded and
    // marks the part damaged (DecodeError). Raises EStringListError for a
    // closing delimiter line on an empty boundary stack.
    std::unique_ptr<TIdMessageDecoder> ReadPartBody(TStream& destination,
                                                    bool& messageEnded) override;

    // Sets PartKind and PartFileName from a Content-Type and a
    // Content-Disposition value (both untrusted). An attachment is a part
    // whose disposition type is "attachment", whose type mentions "NAME"
    // anywhere, or whose type is not text, multipart or message (an image
    // with only a Content-ID, application/octet-stream, ...); anything else
    // is text. The name comes from an RFC 2231
    // "filename*" / "name*" parameter when there is one (percent escapes
    // turned into bytes), else from the text after "filename=" or "name="
    // (up to the closing quote when quoted, else the rest of the value),
    // with encoded words decoded. An attachment without a name gets one from
    // its position and type (UnnamedPartFileName).
    void ClassifyPart(std::string_view contentType, std::string_view disposition);

private:
    void AddHeaderLine(std::string_view line);
};

}  // namespace glp
