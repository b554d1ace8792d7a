#include "decode/IdMessageCoderMIME.h"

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

// True for "--" followed by boundary, ignoring case.
bool IsDelimiterLine(std::string_view line, std::string_view boundary) {
    return line.size() == kDelimiterPrefix.size() + boundary.size() &&
           line.starts_with(kDelimiterPrefix) &&
           SameText(line.substr(kDelimiterPrefix.size()), boundary);
}

// Appends the base64 characters of line to carried, leaving out blanks (a
// line with trailing blanks would otherwise shift every later group).
void AppendBase64Groups(std::string_view line, std::string& carried) {
    for (const char c : line)
        if (c != ' ' && c != '\t' && c != '\r') carried.push_back(c);
}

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

}  // namespace

bool IsDecodedTransferEncoding(std::string_view encoding) noexcept {
    return SameText(encoding, "base64") || SameText(encoding, "quoted-printable");
}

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
    if (message.BoundaryStack.Count() > 1 && !boundary.empty() &&
        line.ends_with(kDelimiterPrefix) &&
        IsDelimiterLine(std::string_view(line).substr(0, line.size() - kDelimiterPrefix.size()),
                        boundary)) {
        message.BoundaryStack.PopBoundary();
        return nullptr;
    }
    if (IsDecodedTransferEncoding(message.ContentTransferEncoding)) {
        return std::make_unique<TIdMessageDecoderMIME>(message, line);
    }
    return nullptr;
}

TIdMessageDecoderMIME::TIdMessageDecoderMIME(TIdMessage& message)
    : TIdMessageDecoder(message),
      EncodedBody(IsDecodedTransferEncoding(message.ContentTransferEncoding)),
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
    if (!SameText(dispositionType, "attachment") && !namedType) {
        PartKind = pkText;
        return;
    }
    PartKind = pkAttachment;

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
    PartFileName = DecodeHeaderText(UnquoteName(s));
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
    std::string carried;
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
            emit(TolerantBase64Tail(carried));
        } else if (lineHeld) {
            emit(heldLine);
        }
    };

    const std::string delimiter = std::string(kDelimiterPrefix) + PartBoundary;
    const std::string closing = delimiter + std::string(kDelimiterPrefix);
    std::string line;
    for (;;) {
        if (!PendingLine.empty()) {
            line = std::move(PendingLine);
            PendingLine.clear();
        } else {
            line = ReadSourceLine();
        }
        if (line == kMessageEndLine) {
            finish();
            messageEnded = true;
            return nullptr;
        }
        if (!PartBoundary.empty()) {
            if (SameText(line, delimiter)) {
                finish();
                return std::make_unique<TIdMessageDecoderMIME>(Message());
            }
            if (SameText(line, closing)) {
                finish();
                Message().BoundaryStack.PopBoundary();
                return nullptr;
            }
        }
        if (base64) {
            AppendBase64Groups(line, carried);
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
        heldLine = std::move(line);
        lineHeld = true;
    }
}

}  // namespace glp
