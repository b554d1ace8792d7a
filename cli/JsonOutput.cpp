#include "cli/JsonOutput.h"

#include <filesystem>

#include "cli/DateText.h"
#include "cli/DisplayText.h"
#include "cli/FileDigest.h"
#include "cli/ReadableOutput.h"

namespace glp {
namespace {

// "YYYY-MM-DDTHH:MM:SS", or null for the value 0 (no date).
JsonDocument DateJson(TDateTime value) {
    if (value == 0) return nullptr;
    return DateTimeText(value, 'T');
}

JsonDocument LinesJson(const TStringList& lines) {
    JsonDocument array = JsonDocument::array();
    for (const auto& line : lines) array.push_back(DisplayText(line));
    return array;
}

JsonDocument AddressListJson(const TIdEMailAddressList& list) {
    JsonDocument array = JsonDocument::array();
    for (int i = 0; i < list.Count(); ++i) array.push_back(AddressJson(list[i]));
    return array;
}

JsonDocument PartJson(int index, const TIdMessagePart& part) {
    JsonDocument json;
    json["index"] = index;
    if (const auto* text = dynamic_cast<const TIdText*>(&part)) {
        json["kind"] = "text";
        json["content_type"] = DisplayText(text->ContentType());
        json["content_transfer"] = DisplayText(text->ContentTransfer());
        json["lines"] = LinesJson(text->TextLines);
    } else if (const auto* attachment = dynamic_cast<const TIdAttachment*>(&part)) {
        json["kind"] = "attachment";
        json["content_type"] = DisplayText(attachment->ContentType());
        json["content_transfer"] = DisplayText(attachment->ContentTransfer());
        json["content_disposition"] = DisplayText(attachment->ContentDisposition());
        json["file_name"] = DisplayText(attachment->SuggestedFileName);
        json["size"] = std::filesystem::file_size(attachment->StoragePath);
        json["sha256"] = FileSha256Hex(attachment->StoragePath);
    }
    // A damaged part keeps what could be decoded; the error says why not more.
    if (!part.DecodeError.empty()) json["damaged"] = DisplayText(part.DecodeError);
    return json;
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

JsonDocument AddressJson(const TIdEMailAddressItem& address) {
    return {{"name", DisplayText(address.Name)},
            {"address", DisplayText(address.Address)},
            {"text", DisplayText(address.Text())},
            {"shown", DisplayText(address.SenderText())}};
}

JsonDocument HeadlinesJson(const std::vector<HeadlineRow>& rows) {
    JsonDocument array = JsonDocument::array();
    for (const auto& row : rows) {
        JsonDocument json;
        json["number"] = row.Number;
        AddHeadlineFields(json, row);
        array.push_back(std::move(json));
    }
    return array;
}

JsonDocument NewMessageJson(const NewMessage& row) {
    JsonDocument json;
    json["number"] = row.Number;
    json["uid"] = row.Uid.empty() ? JsonDocument(nullptr) : JsonDocument(DisplayText(row.Uid));
    AddHeadlineFields(json, row);
    return json;
}

JsonDocument StatusJson(int32_t count, int64_t size) {
    return {{"count", count}, {"size", size < 0 ? JsonDocument(nullptr) : JsonDocument(size)}};
}

JsonDocument MessageJson(int32_t number, const TIdMessage& msg) {
    JsonDocument json;
    json["number"] = number;
    json["headers"] = LinesJson(msg.HeaderLines);
    json["subject"] = DisplayText(msg.Subject);
    json["from"] = AddressJson(msg.From);
    json["from_all"] = AddressListJson(msg.FromList);
    json["sender"] = AddressJson(msg.Sender);
    json["reply_to"] = AddressListJson(msg.ReplyTo);
    json["recipients"] = AddressListJson(msg.Recipients);
    json["cc"] = AddressListJson(msg.CCList);
    json["receipt_recipient"] = AddressJson(msg.ReceiptRecipient);
    json["organization"] = DisplayText(msg.Organization);
    json["priority"] = static_cast<int>(msg.Priority);
    json["date"] = DateJson(msg.Date);
    json["date_value"] = msg.Date;
    json["charset"] = DisplayText(msg.CharSet);
    json["content_type"] = DisplayText(msg.ContentType);
    json["content_transfer_encoding"] = DisplayText(msg.ContentTransferEncoding);
    json["content_disposition"] = DisplayText(msg.ContentDisposition);
    json["message_id"] = DisplayText(msg.MessageIdValue);
    json["newsgroups"] = LinesJson(msg.NewsGroups);
    json["references"] = DisplayText(msg.References);
    json["header_faults"] = LinesJson(msg.HeaderFaults);
    json["body"] = LinesJson(msg.Body);
    JsonDocument parts = JsonDocument::array();
    for (int i = 0; i < msg.PartList.Count(); ++i) parts.push_back(PartJson(i, msg.PartList[i]));
    json["parts"] = std::move(parts);
    json["readable"] = ReadableJson(msg);
    return json;
}

JsonDocument FetchErrorJson(int32_t number, const std::string& error) {
    return {{"number", number}, {"error", DisplayText(error)}};
}

}  // namespace glp
