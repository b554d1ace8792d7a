// Retrieval of one message: its header block alone ("TOP n 0") or all of
// it ("RETR n"), handed to the reception routines.
#include "base/SysUtils.h"
#include "message/IdMessage.h"
#include "pop3/IdPOP3.h"

namespace glp {

namespace {

// The line that ends a POP3 multi-line reply.
constexpr const char* kDataEndLine = ".";

}  // namespace

bool TIdPOP3::FetchHeaderOnly(int32_t number, TIdMessage& msg) {
    RunCommand("TOP " + IntToStr(number) + " 0", kPOP3ReplyOK);
    ReadHeaderBlock(msg);
    return true;
}

void TIdPOP3::ReadHeaderBlock(TIdMessage& msg) {
    AnnouncedMessageSize = -1;
    // The server sends the header block, the empty line after it and ".";
    // with "." as the end the empty line is skipped.
    ReadMessageHeader(msg, kDataEndLine);
}

bool TIdPOP3::FetchWhole(int32_t number, TIdMessage& msg) {
    AnnouncedMessageSize = -1;
    if (RunCommand("RETR " + IntToStr(number), -1) == kPOP3ReplyOK) {
        // "+OK 1234 octets": the size bounds what the attachments can hold.
        if (!LastReply().Text.empty()) {
            const std::string& text = LastReply().Text.front();
            const int32_t size = StrToIntDef(text.substr(0, text.find(' ')), -1);
            if (size >= 0) AnnouncedMessageSize = size;
        }
        // A header block that ends at "." has no body after it.
        if (ReadMessageHeader(msg, "").empty()) ReadMessageBody(msg, kDataEndLine);
    }
    return LastReply().NumericCode() == kPOP3ReplyOK;
}

}  // namespace glp
