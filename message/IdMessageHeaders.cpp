#include "message/IdMessageHeaders.h"

#include <cstdint>

#include "base/IdGlobal.h"
#include "base/SysUtils.h"
#include "message/IdCoderHeader.h"
#include "message/IdMailDate.h"

namespace glp {

namespace {

// Read when a priority value holds no number: gives mpNormal.
constexpr int32_t kPriorityNumberNotRead = 3;

}  // namespace

std::string CharSetFromContentType(std::string_view contentType) {
    std::string s = UpperCase(contentType);
    TakeUntil(s, "CHARSET=");  // empties s when there is no charset parameter
    if (!s.empty() && s[0] == '"') {
        s.erase(0, 1);
        return TakeUntil(s, "\"");
    }
    return TakeUntil(s, ";");
}

TIdMessagePriority PriorityFromText(std::string_view value) {
    const std::string lower = LowerCase(value);
    if (lower.find("urgent") != std::string::npos) return mpHigh;
    if (lower.find("non-priority") != std::string::npos) return mpLow;
    std::string t = Trim(value);
    const int32_t n = StrToIntDef(Trim(TakeUntil(t, " ")), kPriorityNumberNotRead);
    // Unsigned arithmetic: the low 8 bits of n - 1 for every n, without overflow.
    return static_cast<TIdMessagePriority>(static_cast<uint8_t>(static_cast<uint32_t>(n) - 1u));
}

void SplitCommaList(std::string_view text, TStringList& list) {
    list.clear();
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = i;
        int quotes = 0;
        for (; i < text.size(); ++i) {
            if (text[i] == '"')
                ++quotes;
            else if (text[i] == ',' && quotes != 1)
                break;
        }
        std::string item = Trim(text.substr(start, i - start));
        if (!item.empty()) list.push_back(std::move(item));
        ++i;  // past the comma
    }
}

void TIdMessage::ReadAddressField(std::string_view name, TIdEMailAddressList& list) {
    const std::string fault = list.ReadField(HeaderLines.ValueOf(name));
    if (!fault.empty()) HeaderFaults.push_back(std::string(name) + ": " + fault);
}

TIdEMailAddressItem TIdMessage::ReadMailboxField(std::string_view name) {
    TIdEMailAddressList list;
    ReadAddressField(name, list);
    return list.Count() > 0 ? list[0] : TIdEMailAddressItem();
}

// Each step overwrites its field, also with "" when the header is absent.
// Nothing is caught: a failing step leaves the later fields as Reset left
// them. The order matters for that and for the fields that feed each other.
void TIdMessage::FillFromHeaders() {
    const TIdHeaderList& h = HeaderLines;
    ContentType = h.ValueOf("Content-Type");
    CharSet = CharSetFromContentType(ContentType);
    ContentTransferEncoding = h.ValueOf("Content-Transfer-Encoding");
    ContentDisposition = h.ValueOf("Content-Disposition");
    HeaderFaults.clear();
    Subject = DecodeHeaderText(h.ValueOf("Subject"));
    ReadAddressField("From", FromList);
    From = FromList.Count() > 0 ? FromList[0] : TIdEMailAddressItem();
    MessageIdValue = h.ValueOf("Message-Id");
    SplitCommaList(h.ValueOf("Newsgroups"), NewsGroups);
    ReadAddressField("To", Recipients);
    ReadAddressField("Cc", CCList);
    Organization = h.ValueOf("Organization");
    ReceiptRecipient = ReadMailboxField("Disposition-Notification-To");
    if (ReceiptRecipient.Text().empty()) ReceiptRecipient = ReadMailboxField("Return-Receipt-To");
    References = h.ValueOf("References");
    ReadAddressField("Reply-To", ReplyTo);
    Date = MailDateToLocal(h.ValueOf("Date"));
    Sender = ReadMailboxField("Sender");
    const std::string priority = h.ValueOf("Priority");
    Priority = PriorityFromText(priority.empty() ? h.ValueOf("X-Priority") : priority);
    const std::string boundary = TIdMIMEBoundary::BoundaryFromContentType(ContentType);
    // RFC 2045, 6.4: a multipart is never encoded as a whole; its parts are
    // read as if the encoding were absent.
    if (!boundary.empty() && (SameText(ContentTransferEncoding, "base64") ||
                              SameText(ContentTransferEncoding, "quoted-printable")))
        HeaderFaults.push_back(FormatS(kEncodedMultipartFault, ContentTransferEncoding));
    BoundaryStack.PushBoundary(boundary);
}

}  // namespace glp
