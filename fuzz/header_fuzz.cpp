// Fuzz target: a header block (one header line per input line) through the
// header list, encoded-word decoding, address parsing and date parsing, the
// way FillFromHeaders walks it. Only the library's own exceptions may come
// out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "message/IdCoderHeader.h"
#include "message/IdEMailAddress.h"
#include "message/IdMailDate.h"
#include "message/IdMessage.h"

using namespace glp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    TIdMessage msg;
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        msg.HeaderLines.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    try {
        msg.FillFromHeaders();
    } catch (const Exception&) {
    }
    try {
        DecodeHeaderText(input);
    } catch (const Exception&) {
    }
    try {
        TIdEMailAddressList list;
        list.AssignFromText(input);
        list.JoinedText();
    } catch (const Exception&) {
    }
    try {
        MailDateToLocal(input);
    } catch (const Exception&) {
    }
    return 0;
}
