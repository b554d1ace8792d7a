#include "decode/IdMessageClient.h"

#include <unistd.h>

#include <string_view>
#include <utility>

#include "base/IdException.h"
#include "base/IdTempFile.h"
#include "decode/IdMessageCoder.h"
#include "message/IdMessage.h"
#include "net/IdTCPStream.h"

namespace glp {

namespace {

// The POP3 server doubles a leading dot; a body line outside any part loses
// the first of two.
void UnstuffDot(std::string& line) {
    if (line.size() >= 2 && line[0] == '.' && line[1] == '.') line.erase(0, 1);
}

// Cuts decoded text into lines at CR LF, a lone CR or a lone LF. A line end
// at the very end adds no empty line; a NUL ends the text.
TStringList SplitTextLines(std::string_view text) {
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        text = text.substr(0, nul);
    }
    TStringList lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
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
    ::unlink(path.c_str());
}

}  // namespace

std::string TIdMessageClient::ReadMessageHeader(TIdMessage& msg, const std::string& altEnd) {
    WorkStarted(wmRead, 0);
    std::string endLine;
    try {
        endLine = ReadHeaderLines(msg, altEnd);
    } catch (...) {
        WorkFinished(wmRead);
        throw;
    }
    WorkFinished(wmRead);
    return endLine;
}

std::string TIdMessageClient::ReadHeaderLines(TIdMessage& msg, const std::string& altEnd) {
    for (;;) {
        std::string line = ReceiveLine();
        const bool ends = altEnd.empty() ? (line.empty() || line == ".") : line == altEnd;
        if (ends) {
            msg.FillFromHeaders();
            return line;
        }
        if (!line.empty()) msg.HeaderLines.push_back(std::move(line));
    }
}

void TIdMessageClient::ReadMessageBody(TIdMessage& msg, const std::string& delimiter) {
    if (msg.NoDecode) {
        // CollectLines opens its own work span.
        CollectLines(&msg.Body, delimiter, true);
        return;
    }
    WorkStarted(wmRead, 0);
    try {
        ReadBodyLines(msg, delimiter);
    } catch (...) {
        WorkFinished(wmRead);
        throw;
    }
    WorkFinished(wmRead);
}

void TIdMessageClient::ReadBodyLines(TIdMessage& msg, const std::string& delimiter) {
    bool messageEnded = false;
    while (!messageEnded) {
        std::string line = ReceiveLine();
        if (line == delimiter) return;
        // Factories see the line as read: a delimiter test must not depend on
        // the dot rule.
        std::unique_ptr<TIdMessageDecoder> decoder =
            TIdMessageDecoderList::FindPartDecoder(msg, line);
        if (!decoder) {
            UnstuffDot(line);
            msg.Body.push_back(std::move(line));
            continue;
        }
        ReadPartChain(msg, std::move(decoder), messageEnded);
    }
}

void TIdMessageClient::ReadPartChain(TIdMessage& msg, std::unique_ptr<TIdMessageDecoder> decoder,
                                     bool& messageEnded) {
    while (decoder) {
        decoder->LineSource = std::make_unique<TIdTCPStream>(*this);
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
    TMemoryStream text;
    std::unique_ptr<TIdMessageDecoder> next = decoder.ReadPartBody(text, messageEnded);

    TIdText& part = TIdText::Create(msg.PartList);
    part.SetContentType(decoder.PartHeaderValue("Content-Type"));
    part.SetContentTransfer(decoder.PartHeaderValue("Content-Transfer-Encoding"));
    part.TextLines = SplitTextLines(text.Data());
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
        next = decoder.ReadPartBody(file, messageEnded);
        file.Close();
    } catch (...) {
        DiscardStorageFile(file);
        throw;
    }

    TIdAttachment& part = TIdAttachment::Create(msg.PartList);
    part.SetContentType(decoder.PartHeaderValue("Content-Type"));
    part.SetContentTransfer(decoder.PartHeaderValue("Content-Transfer-Encoding"));
    part.SetContentDisposition(decoder.PartHeaderValue("Content-Disposition"));
    part.SuggestedFileName = decoder.PartFileName;
    part.StoragePath = file.Path();
    return next;
}

}  // namespace glp
