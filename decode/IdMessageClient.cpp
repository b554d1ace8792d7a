#include "decode/IdMessageClient.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "base/IdException.h"
#include "base/IdTempFile.h"
#include "base/SysUtils.h"
#include "decode/IdMessageCoder.h"
#include "decode/IdTextLineStream.h"
#include "message/IdMessage.h"
#include "message/IdMessageHeaders.h"
#include "net/IdTCPStream.h"

namespace glp {

namespace {

// The POP3 server doubles a leading dot; a body line outside any part loses
// the first of two.
void UnstuffDot(std::string& line) {
    if (line.size() >= 2 && line[0] == '.' && line[1] == '.') line.erase(0, 1);
}

// Cuts decoded text into lines at CR LF, a lone CR or a lone LF. A line end
// at the very end adds no empty line. A NUL is kept like any byte (the
// display shows it as a replacement character).
bool IsMultipartType(std::string_view contentType) {
    const size_t start = contentType.find_first_not_of(" \t");
    return start != std::string_view::npos && StartsText("multipart/", contentType.substr(start));
}

// Closes the storage file of a part that failed and removes it, so no file
// is left for a part that does not exist. Errors here would only hide the
// failure that brought us here, so they are dropped.
void DiscardStorageFile(TFileStream& file) noexcept {
    const std::string path = file.Path();
    try {
        file.Close();
    } catch (const Exception&) {
    }
    RemoveTemporaryFile(path);
}

// A line of a header block that is a field ("name:", the name of printable
// ASCII, blanks before the colon allowed as RFC 5322's obsolete syntax
// does) or a folded continuation. The first line may also be an mbox
// postmark ("From " and the envelope sender), which mail stores leave in.
bool IsHeaderFieldLine(std::string_view line, bool first) {
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) return true;
    if (first && line.starts_with("From ")) return true;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.empty()) return false;
    for (const char c : name)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

}  // namespace

void TIdBoundedStream::Write(const void* buffer, size_t n) {
    if (limit_ > 0 && used_ + static_cast<int64_t>(n) > limit_)
        throw EIdLimitExceeded(limitName_, limit_, kBytesUnit);
    inner_.Write(buffer, n);
    used_ += static_cast<int64_t>(n);
}

int64_t TIdMessageClient::AttachmentLimit() const noexcept {
    if (AnnouncedMessageSize < 0) return MaxAttachmentBytes;
    const int64_t byAnnounced = 2 * AnnouncedMessageSize + kAnnouncedSizeMarginBytes;
    return MaxAttachmentBytes > 0 ? std::min(MaxAttachmentBytes, byAnnounced) : byAnnounced;
}

void TIdMessageClient::DropAfterLimit() noexcept {
    try {
        throw;
    } catch (const EIdLimitExceeded&) {
        // The rest of the message stays unread: the dialogue is out of step.
        DropSocket();
    } catch (...) {
    }
}

std::string TIdMessageClient::ReadMessageHeader(TIdMessage& msg, const std::string& altEnd) {
    headerBlockEnded_ = false;
    WorkStarted(wmRead, 0);
    std::string endLine;
    try {
        endLine = ReadHeaderLines(msg, altEnd);
    } catch (...) {
        DropAfterLimit();
        WorkFinished(wmRead);
        throw;
    }
    WorkFinished(wmRead);
    return endLine;
}

std::string TIdMessageClient::ReadHeaderLines(TIdMessage& msg, const std::string& altEnd) {
    int64_t held = 0;
    firstBodyLine_.reset();
    // The line that is neither a field nor a continuation, when one came.
    std::optional<std::string> notAField;
    bool first = true;
    for (;;) {
        std::string line = ReceiveLine();
        const bool ends = altEnd.empty() ? (line.empty() || line == ".") : line == altEnd;
        if (ends || (altEnd.empty() && !IsHeaderFieldLine(line, first))) {
            headerBlockEnded_ = true;
            if (!ends) {
                // RFC 5322's grammar ends the header here: the line is the
                // body's first.
                notAField = line.substr(0, kNotAFieldQuotedBytes);
                firstBodyLine_ = std::move(line);
                line.clear();
            }
            msg.FillFromHeaders();
            if (notAField) msg.HeaderFaults.push_back(FormatS(kNotAFieldFault, *notAField));
            return line;
        }
        held += static_cast<int64_t>(line.size());
        if (MaxHeaderBytes > 0 && held > MaxHeaderBytes)
            throw EIdLimitExceeded(kHeaderLimitName, MaxHeaderBytes, kBytesUnit);
        // The header alone (up to altEnd): what follows a line that ends
        // the header is body and not kept.
        if (!notAField && !line.empty() && !IsHeaderFieldLine(line, first))
            notAField = line.substr(0, kNotAFieldQuotedBytes);
        if (!line.empty() && !notAField) msg.HeaderLines.push_back(std::move(line));
        first = false;
    }
}

void TIdMessageClient::ReadMessageBody(TIdMessage& msg, const std::string& delimiter) {
    if (msg.NoDecode) {
        // CollectLines opens its own work span.
        CollectLines(&msg.Body, delimiter, true);
        if (firstBodyLine_) {
            UnstuffDot(*firstBodyLine_);
            msg.Body.insert(msg.Body.begin(), std::move(*firstBodyLine_));
            firstBodyLine_.reset();
        }
        return;
    }
    textHeld_ = 0;
    attachmentsWritten_ = 0;
    msg.BoundaryStack.MaxDepth = MaxMimeNesting;
    WorkStarted(wmRead, 0);
    try {
        ReadBodyLines(msg, delimiter);
    } catch (...) {
        DropAfterLimit();
        WorkFinished(wmRead);
        throw;
    }
    WorkFinished(wmRead);
}

void TIdMessageClient::ReadBodyLines(TIdMessage& msg, const std::string& delimiter) {
    bool messageEnded = false;
    while (!messageEnded) {
        std::string line;
        if (firstBodyLine_) {
            line = std::move(*firstBodyLine_);
            firstBodyLine_.reset();
        } else {
            line = ReceiveLongLine(MaxTextBytes, kTextLimitName);
        }
        if (line == delimiter) return;
        // Factories see the line as read: a delimiter test must not depend on
        // the dot rule.
        std::unique_ptr<TIdMessageDecoder> decoder =
            TIdMessageDecoderList::FindPartDecoder(msg, line);
        if (!decoder) {
            UnstuffDot(line);
            textHeld_ += static_cast<int64_t>(line.size());
            if (MaxTextBytes > 0 && textHeld_ > MaxTextBytes)
                throw EIdLimitExceeded(kTextLimitName, MaxTextBytes, kBytesUnit);
            msg.Body.push_back(std::move(line));
            continue;
        }
        ReadPartChain(msg, std::move(decoder), messageEnded);
    }
}

void TIdMessageClient::ReadPartChain(TIdMessage& msg, std::unique_ptr<TIdMessageDecoder> decoder,
                                     bool& messageEnded) {
    while (decoder) {
        if (MaxParts > 0 && msg.PartList.Count() >= MaxParts)
            throw EIdLimitExceeded(kPartsLimitName, MaxParts, "");
        decoder->LineSource = std::make_unique<TIdTCPStream>(*this);
        decoder->MaxHeaderBytes = MaxHeaderBytes;
        decoder->MaxLineBytes = MaxTextBytes;
        decoder->ReadPartHeader();
        switch (decoder->PartKind) {
            case pkText:
                decoder = ReadTextPart(msg, *decoder, messageEnded);
                break;
            case pkAttachment:
                decoder = ReadAttachmentPart(msg, *decoder, messageEnded);
                break;
            default:
                throw EIdException(kUnknownPartKind);
        }
    }
}

std::unique_ptr<TIdMessageDecoder> TIdMessageClient::ReadTextPart(TIdMessage& msg,
                                                                  TIdMessageDecoder& decoder,
                                                                  bool& messageEnded) {
    TIdTextLineStream text;
    TIdBoundedStream bounded(text, textHeld_, MaxTextBytes, kTextLimitName);
    std::unique_ptr<TIdMessageDecoder> next = decoder.ReadPartBody(bounded, messageEnded);
    // A nested multipart is no part of its own: its content up to its first
    // delimiter is the preamble, which readers ignore (RFC 2046, 5.1.1).
    if (IsMultipartType(decoder.PartHeaderValue("Content-Type"))) return next;

    TIdText& part = TIdText::Create(msg.PartList);
    part.DecodeError = decoder.DecodeError;
    part.SetContentType(decoder.PartHeaderValue("Content-Type"));
    part.SetContentTransfer(decoder.PartHeaderValue("Content-Transfer-Encoding"));
    // The root of multipart/related may be named by its Content-ID.
    if (const std::string id = decoder.PartHeaderValue("Content-ID"); !id.empty())
        part.HeaderLines.StoreValue("Content-ID", id);
    text.MoveInto(part);
    return next;
}

std::unique_ptr<TIdMessageDecoder> TIdMessageClient::ReadAttachmentPart(TIdMessage& msg,
                                                                        TIdMessageDecoder& decoder,
                                                                        bool& messageEnded) {
    // The decoded bytes go straight into the file; nothing holds the whole
    // attachment in memory.
    TFileStream file = OpenNewTemporaryFile();
    std::unique_ptr<TIdMessageDecoder> next;
    try {
        TIdBoundedStream bounded(file, attachmentsWritten_, AttachmentLimit(),
                                 kAttachmentLimitName);
        next = decoder.ReadPartBody(bounded, messageEnded);
        file.Close();
    } catch (...) {
        DiscardStorageFile(file);
        throw;
    }

    TIdAttachment& part = TIdAttachment::Create(msg.PartList);
    part.SetContentType(decoder.PartHeaderValue("Content-Type"));
    part.SetContentTransfer(decoder.PartHeaderValue("Content-Transfer-Encoding"));
    part.SetContentDisposition(decoder.PartHeaderValue("Content-Disposition"));
    // The readable view finds pictures of multipart/related by Content-ID.
    if (const std::string id = decoder.PartHeaderValue("Content-ID"); !id.empty())
        part.HeaderLines.StoreValue("Content-ID", id);
    part.SuggestedFileName = decoder.PartFileName;
    part.StoragePath = file.Path();
    part.DecodeError = decoder.DecodeError;
    return next;
}

}  // namespace glp
