/*
 * Produces JSON in two ways. Headlines, new messages, status and fetch errors are returned as
 * small documents; a whole message is streamed, with only its header fields gathered in a document
 * first. Mail text converted here goes through the display conversion either way, because the JSON
 * library throws on invalid UTF-8 when it dumps. The ordered document type keeps members in the
 * order they are added.
 */
#include "cli/JsonOutput.h"

#include <filesystem>

#include "cli/DateText.h"
#include "cli/DisplayText.h"
#include "cli/FileDigest.h"
#include "cli/JsonStream.h"
#include "cli/ReadableOutput.h"
#include "cli/SenderCheckOutput.h"

namespace glp {
namespace {

// "YYYY-MM-DDTHH:MM:SS", or null for the value 0 (no date).
JsonDocument DateJson(TDateTime value) {
    if (value == 0) return nullptr;
    return DateTimeText(value, 'T');
}

JsonDocument LinesJson(const TStringList& lines) {
    // Starting from array() makes an empty list come out as [], where a default document would be
    // null.
    JsonDocument array = JsonDocument::array();
    for (const auto& line : lines) array.push_back(DisplayText(line));
    return array;
}

JsonDocument AddressListJson(const TIdEMailAddressList& list) {
    JsonDocument array = JsonDocument::array();
    for (int i = 0; i < list.Count(); ++i) array.push_back(AddressJson(list[i]));
    return array;
}

void WriteLines(JsonStream& json, const TStringList& lines) {
    json.BeginArray();
    for (const auto& line : lines) json.DisplayString(line);
    json.EndArray();
}

// Writes one element of "parts" into the array the caller has opened; index is the position in
// PartList. Text lines are streamed, while an attachment's few fields go through a document. A
// part of neither kind gets its index and, if decoding failed, "damaged".
void WritePart(JsonStream& json, int index, const TIdMessagePart& part) {
    json.BeginObject();
    json.Key("index");
    json.Value(index);
    if (const auto* text = dynamic_cast<const TIdText*>(&part)) {
        json.Key("kind");
        json.String("text");
        json.Key("content_type");
        json.DisplayString(text->ContentType());
        json.Key("content_transfer");
        json.DisplayString(text->ContentTransfer());
        json.Key("lines");
        WriteLines(json, text->TextLines);
    } else if (const auto* attachment = dynamic_cast<const TIdAttachment*>(&part)) {
        // Size and hash are read from the storage file while this document is built. If either
        // throws, none of the attachment's fields has been written yet, only its index.
        const JsonDocument fields = {
            {"kind", "attachment"},
            {"content_type", DisplayText(attachment->ContentType())},
            {"content_transfer", DisplayText(attachment->ContentTransfer())},
            {"content_disposition", DisplayText(attachment->ContentDisposition())},
            {"file_name", DisplayText(attachment->SuggestedFileName)},
            {"size", std::filesystem::file_size(attachment->StoragePath)},
            {"sha256", FileSha256Hex(attachment->StoragePath)}};
        for (const auto& [name, value] : fields.items()) {
            json.Key(name);
            json.Value(value);
        }
    }
    // A damaged part keeps what could be decoded; the error says why not more.
    if (!part.DecodeError.empty()) {
        json.Key("damaged");
        json.DisplayString(part.DecodeError);
    }
    json.EndObject();
}

// "error" for a failed row, else "subject", "from", "date", "size".
void AddHeadlineFields(JsonDocument& json, const HeadlineRow& row) {
    if (row.Failed) {
        json["error"] = DisplayText(row.Error);
        return;
    }
    json["subject"] = DisplayText(row.Subject);
    json["from"] = DisplayText(row.From);
    json["date"] = DateJson(row.Date);
    json["size"] = row.Size;
}

}  // namespace

// Each element is a pair that starts with a string, which makes the JSON library build an object,
// not an array.
JsonDocument AddressJson(const TIdEMailAddressItem& address) {
    return {{"name", DisplayText(address.Name)},
            {"address", DisplayText(address.Address)},
            {"text", DisplayText(address.Text())},
            {"shown", DisplayText(address.SenderText())}};
}

// senderChecks is keyed by message number and may lack entries; a failed row gets no check even if
// the map holds one.
JsonDocument HeadlinesJson(const std::vector<HeadlineRow>& rows,
                           const std::map<int32_t, TSenderCheck>* senderChecks) {
    JsonDocument array = JsonDocument::array();
    for (const auto& row : rows) {
        JsonDocument json;
        json["number"] = row.Number;
        AddHeadlineFields(json, row);
        if (senderChecks != nullptr && !row.Failed) {
            if (const auto check = senderChecks->find(row.Number); check != senderChecks->end())
                json["sender_check"] = SenderCheckJson(check->second);
        }
        array.push_back(std::move(json));
    }
    return array;
}

JsonDocument NewMessageJson(const NewMessage& row) {
    JsonDocument json;
    json["number"] = row.Number;
    // Both branches are wrapped as documents; a bare nullptr beside a std::string would not become
    // a JSON null.
    json["uid"] = row.Uid.empty() ? JsonDocument(nullptr) : JsonDocument(DisplayText(row.Uid));
    AddHeadlineFields(json, row);
    return json;
}

JsonDocument StatusJson(int32_t count, int64_t size) {
    // A size of 0 stays 0; only a negative one becomes null.
    return {{"count", count}, {"size", size < 0 ? JsonDocument(nullptr) : JsonDocument(size)}};
}

// The header document is complete before the first byte is written. A later failure, such as an
// unreadable attachment file, leaves a partial document in out, since the stream's destructor
// flushes what it has buffered.
void WriteMessageJson(std::ostream& out, int32_t number, const TIdMessage& msg, bool preferPlain,
                      const TSenderCheck* senderCheck) {
    // The header fields are small and go through one document; the body
    // lines, the parts' lines and the readable text are written as they are
    // read from the message.
    const JsonDocument head = {
        {"number", number},
        {"headers", LinesJson(msg.HeaderLines)},
        {"subject", DisplayText(msg.Subject)},
        {"from", AddressJson(msg.From)},
        {"from_all", AddressListJson(msg.FromList)},
        {"sender", AddressJson(msg.Sender)},
        {"reply_to", AddressListJson(msg.ReplyTo)},
        {"recipients", AddressListJson(msg.Recipients)},
        {"cc", AddressListJson(msg.CCList)},
        {"receipt_recipient", AddressJson(msg.ReceiptRecipient)},
        {"organization", DisplayText(msg.Organization)},
        {"priority", static_cast<int>(msg.Priority)},
        {"date", DateJson(msg.Date)},
        {"date_value", msg.Date},
        {"charset", DisplayText(msg.CharSet)},
        {"content_type", DisplayText(msg.ContentType)},
        {"content_transfer_encoding", DisplayText(msg.ContentTransferEncoding)},
        {"content_disposition", DisplayText(msg.ContentDisposition)},
        {"message_id", DisplayText(msg.MessageIdValue)},
        {"newsgroups", LinesJson(msg.NewsGroups)},
        {"references", DisplayText(msg.References)},
        {"header_faults", LinesJson(msg.HeaderFaults)}};
    JsonStream json(out);
    json.BeginObject();
    // Members are handed over singly because the outer object has to stay open for the body, the
    // parts and what follows.
    for (const auto& [name, value] : head.items()) {
        json.Key(name);
        json.Value(value);
    }
    json.Key("body");
    WriteLines(json, msg.Body);
    json.Key("parts");
    json.BeginArray();
    for (int i = 0; i < msg.PartList.Count(); ++i) WritePart(json, i, msg.PartList[i]);
    json.EndArray();
    json.Key("readable");
    WriteReadableJson(json, msg, preferPlain);
    if (senderCheck != nullptr) {
        json.Key("sender_check");
        json.Value(SenderCheckJson(*senderCheck));
    }
    // Closing the outermost object flushes the stream's buffer, so the line break written directly
    // to out lands behind the document.
    json.EndObject();
    out << '\n';
}

JsonDocument FetchErrorJson(int32_t number, const std::string& error) {
    return {{"number", number}, {"error", DisplayText(error)}};
}

}  // namespace glp
