#include "decode/IdMessageCoderMIME.h"

#include <utility>

#include "base/IdGlobal.h"
#include "base/SysUtils.h"
#include "decode/IdCoderMIME.h"
#include "decode/IdCoderQuotedPrintable.h"
#include "decode/IdCoderRFC2231.h"
#include "message/IdCoderHeader.h"

namespace glp {

namespace {

constexpr std::string_view kDelimiterPrefix = "--";
constexpr std::string_view kMessageEndLine = ".";
constexpr std::string_view kLineEnd = "\r\n";

// Parameter names whose position gives the file name in the plain form.
// The text after the name skips exactly one more character (the "=").
constexpr std::string_view kFileNameKey = "FILENAME";
constexpr std::string_view kNameKey = "NAME";

bool IsContinuationLine(std::string_view line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// Value after "key" plus one character in value, by the key's first
// occurrence ignoring case; "" when absent.
std::string TextAfterKey(std::string_view value, std::string_view key) {
    const size_t p = TextPos(key, UpperCase(value));
    if (p == 0) return {};
    const size_t from = p - 1 + key.size() + 1;
    return from < value.size() ? std::string(value.substr(from)) : std::string();
}

// line without the blanks and tabs after a delimiter (transport padding,
// RFC 2046, 5.1.1; a boundary never ends in a blank).
std::string_view WithoutPadding(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

// True for "--" followed by boundary, ignoring case and transport padding.
bool IsDelimiterLine(std::string_view line, std::string_view boundary) {
    line = WithoutPadding(line);
    return line.size() == kDelimiterPrefix.size() + boundary.size() &&
           line.starts_with(kDelimiterPrefix) &&
           SameText(line.substr(kDelimiterPrefix.size()), boundary);
}

// Base64 content across lines (RFC 2045, 6.8): only characters of the
// alphabet count, anything else (blanks, line ends, stray characters) is
// ignored, and "=" ends the data.
struct TBase64Collector {
    std::string Carried;        // characters not yet decoded
    bool Ended = false;         // an "=" was met
    bool DataAfterEnd = false;  // and then more characters of the alphabet

    void Add(std::string_view line) {
        const TIdDecodeTable& table = SharedDecodeTables().Base64;
        for (const char c : line) {
            if (c == '=') {
                Ended = true;
            } else if (table[static_cast<unsigned char>(c)] == kNotInTable) {
                continue;
            } else if (Ended) {
                DataAfterEnd = true;
            } else {
                Carried.push_back(c);
            }
        }
    }
};

// The last, incomplete group of a base64 text padded so that it decodes to
// the bytes its bits hold, as tolerant readers do: two characters give one
// byte, three give two, a single character gives nothing.
std::string TolerantBase64Tail(std::string_view rest) {
    if (rest.size() < 2) return {};
    std::string group(rest);
    group.resize(4, '=');
    return group;
}

std::string UnquoteName(const std::string& s) {
    if (s.empty() || s[0] != '"') return s;
    const size_t close = s.find('"', 1);
    return s.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

// Extensions for the name of an attachment that gives none.
struct TypeExtension {
    std::string_view Type;
    std::string_view Extension;
};
constexpr TypeExtension kTypeExtensions[] = {
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/svg+xml", "svg"},
    {"image/bmp", "bmp"},
    {"image/tiff", "tif"},
    {"application/pdf", "pdf"},
    {"application/zip", "zip"},
    {"application/gzip", "gz"},
    {"application/json", "json"},
    {"application/xml", "xml"},
    {"application/msword", "doc"},
    {"application/pgp-signature", "asc"},
    {"application/pkcs7-signature", "p7s"},
    {"audio/mpeg", "mp3"},
    {"audio/ogg", "ogg"},
    {"video/mp4", "mp4"},
};

// The media type of a Content-Type value: before any ";", trimmed.
std::string MediaType(std::string_view contentType) {
    return LowerCase(Trim(contentType.substr(0, contentType.find(';'))));
}

// Parts shown as text unless they carry a name or say "attachment".
bool IsTextLikeType(std::string_view mediaType) {
    return mediaType.empty() || mediaType.starts_with("text/") ||
           mediaType.starts_with("multipart/") || mediaType.starts_with("message/") ||
           mediaType.find('/') == std::string_view::npos;
}

}  // namespace

std::string UnnamedPartFileName(int index, std::string_view contentType) {
    const std::string type = MediaType(contentType);
    std::string_view extension = "bin";
    for (const TypeExtension& known : kTypeExtensions)
        if (type == known.Type) extension = known.Extension;
    return "part-" + IntToStr(index) + "." + std::string(extension);
}

bool IsDecodedTransferEncoding(std::string_view encoding) noexcept {
    return SameText(encoding, "base64") || SameText(encoding, "quoted-printable");
}

namespace {

// The message's whole body is one encoded part: base64 or quoted-printable
// on a message that is not a multipart.
bool EncodesWholeBody(const TIdMessage& message) {
    return IsDecodedTransferEncoding(message.ContentTransferEncoding) &&
           !MediaType(message.ContentType).starts_with("multipart/");
}

}  // namespace

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderInfoMIME::RecognizePartStart(
    TIdMessage& message, const std::string& line) {
    const std::string& boundary = message.BoundaryStack.CurrentBoundary();
    // Without a boundary no line is a delimiter ("--" alone is body text).
    if (!boundary.empty() && IsDelimiterLine(line, boundary))
        return std::make_unique<TIdMessageDecoderMIME>(message);
    // The closing line of a nested multipart that was the last part of its
    // parent reaches reception after the inner chain has ended. It stays a
    // body line, but its boundary is done: left on the stack it would hide
    // the parent's next delimiter line and turn the parts after it into body
    // text. The message's own boundary is never popped here; lines after its
    // closing line are body lines either way.
    const std::string_view unpadded = WithoutPadding(line);
    if (message.BoundaryStack.Count() > 1 && !boundary.empty() &&
        unpadded.ends_with(kDelimiterPrefix) &&
        IsDelimiterLine(unpadded.substr(0, unpadded.size() - kDelimiterPrefix.size()), boundary)) {
        message.BoundaryStack.PopBoundary();
        return nullptr;
    }
    if (EncodesWholeBody(message)) {
        return std::make_unique<TIdMessageDecoderMIME>(message, line);
    }
    return nullptr;
}

TIdMessageDecoderMIME::TIdMessageDecoderMIME(TIdMessage& message)
    : TIdMessageDecoder(message),
      EncodedBody(EncodesWholeBody(message)),
      PartBoundary(message.BoundaryStack.CurrentBoundary()) {}

TIdMessageDecoderMIME::TIdMessageDecoderMIME(TIdMessage& message, std::string line)
    : TIdMessageDecoderMIME(message) {
    PendingLine = std::move(line);
}

void TIdMessageDecoderMIME::ReadPartHeader() {
    if (EncodedBody) {
        ClassifyPart(Message().ContentType, Message().ContentDisposition);
        return;
    }
    int64_t headerBytes = 0;
    for (;;) {
        const std::string line = ReadSourceLine();
        if (line == kMessageEndLine) {
            PartKind = pkUnknown;
            return;
        }
        headerBytes += static_cast<int64_t>(line.size());
        if (MaxHeaderBytes > 0 && headerBytes > MaxHeaderBytes)
            throw EIdLimitExceeded(kHeaderLimitName, MaxHeaderBytes, kBytesUnit);
        if (line.empty()) {
            const std::string contentType = PartHeaderValue("Content-Type");
            const std::string nested = TIdMIMEBoundary::BoundaryFromContentType(contentType);
            if (!nested.empty()) {
                Message().BoundaryStack.PushBoundary(nested);
                PartBoundary = nested;
            }
            ClassifyPart(contentType, PartHeaderValue("Content-Disposition"));
            return;
        }
        if (IsContinuationLine(line) && !PartHeaders.empty()) {
            PartHeaders.back().append(" ").append(line, 1);
        } else if (IsContinuationLine(line)) {
            AddHeaderLine(std::string_view(line).substr(1));
        } else {
            AddHeaderLine(line);
        }
    }
}

void TIdMessageDecoderMIME::AddHeaderLine(std::string_view line) {
    const size_t colon = line.find(": ");
    if (colon == std::string_view::npos) {
        PartHeaders.emplace_back(line);
        return;
    }
    std::string entry(line.substr(0, colon));
    entry.push_back('=');
    entry.append(line.substr(colon + 2));
    PartHeaders.push_back(std::move(entry));
}

void TIdMessageDecoderMIME::ClassifyPart(std::string_view contentType,
                                         std::string_view disposition) {
    const std::string_view dispositionType = disposition.substr(0, disposition.find(';'));
    const bool namedType = TextPos(kNameKey, UpperCase(contentType)) != 0;
    if (!SameText(dispositionType, "attachment") && !namedType &&
        IsTextLikeType(MediaType(contentType))) {
        PartKind = pkText;
        return;
    }
    PartKind = pkAttachment;
    // Until a name is found below.
    PartFileName = UnnamedPartFileName(Message().PartList.Count(), contentType);

    // The extended (RFC 2231) forms are looked for first: the plain rule
    // would take "*=UTF-8''..." for the name.
    if (auto name = ExtendedParameterValue(disposition, "filename")) {
        PartFileName = std::move(*name);
        return;
    }
    std::string s = TextAfterKey(disposition, kFileNameKey);
    if (s.empty()) {
        if (auto name = ExtendedParameterValue(contentType, "name")) {
            PartFileName = std::move(*name);
            return;
        }
        s = TextAfterKey(contentType, kNameKey);
    }
    if (s.empty()) return;
    std::string name = DecodeHeaderText(UnquoteName(s));
    if (!name.empty()) PartFileName = std::move(name);
}

std::unique_ptr<TIdMessageDecoder> TIdMessageDecoderMIME::ReadPartBody(TStream& destination,
                                                                       bool& messageEnded) {
    messageEnded = false;
    const std::string encoding = EncodedBody ? Message().ContentTransferEncoding
                                             : PartHeaderValue("Content-Transfer-Encoding");
    std::unique_ptr<TIdDecoder> decoder;
    const bool base64 = SameText(encoding, "base64");
    if (base64) {
        decoder = std::make_unique<TIdDecoderMIME>();
    } else if (SameText(encoding, "quoted-printable")) {
        decoder = std::make_unique<TIdDecoderQuotedPrintable>();
    }

    // base64: characters of an incomplete group wait for the next line, so
    // line lengths do not matter. Other content: the line break before the
    // delimiter belongs to the delimiter, so each line's break is written
    // only when another content line follows.
    TBase64Collector base64Data;
    std::string heldLine;
    bool lineHeld = false;
    auto emit = [&](std::string_view bytes) {
        if (!DecodeError.empty() || bytes.empty()) return;
        try {
            if (decoder) {
                decoder->DecodeText(bytes, destination);
            } else {
                destination.Write(bytes.data(), bytes.size());
            }
        } catch (const EIdLimitExceeded&) {
            throw;
        } catch (const Exception& e) {
            // This part is damaged; the rest of the message is not.
            DecodeError = e.Message();
        }
    };
    auto finish = [&] {
        if (base64) {
            emit(TolerantBase64Tail(base64Data.Carried));
            if (DecodeError.empty() && base64Data.Carried.size() == 1)
                DecodeError = kBase64IncompleteEnd;
            if (DecodeError.empty() && base64Data.DataAfterEnd) DecodeError = kBase64DataAfterEnd;
        } else if (lineHeld) {
            emit(heldLine);
        }
    };

    const std::string delimiter = std::string(kDelimiterPrefix) + PartBoundary;
    const std::string closing = delimiter + std::string(kDelimiterPrefix);
    std::string line;
    for (;;) {
        if (PendingLine) {
            line = std::move(*PendingLine);
            PendingLine.reset();
        } else {
            ReadSourceLine(line);
        }
        if (line == kMessageEndLine) {
            finish();
            messageEnded = true;
            return nullptr;
        }
        if (!PartBoundary.empty()) {
            const std::string_view unpadded = WithoutPadding(line);
            if (SameText(unpadded, delimiter)) {
                finish();
                return std::make_unique<TIdMessageDecoderMIME>(Message());
            }
            if (SameText(unpadded, closing)) {
                finish();
                Message().BoundaryStack.PopBoundary();
                return nullptr;
            }
        }
        if (base64) {
            base64Data.Add(line);
            std::string& carried = base64Data.Carried;
            const size_t whole = carried.size() / 4 * 4;
            emit(std::string_view(carried).substr(0, whole));
            carried.erase(0, whole);
            continue;
        }
        if (!line.empty() && line[0] == '.') line.erase(0, 1);
        if (lineHeld) {
            heldLine.append(kLineEnd);
            emit(heldLine);
        }
        // The two buffers trade places and keep their room for the next lines.
        std::swap(heldLine, line);
        lineHeld = true;
    }
}

}  // namespace glp
