// Fuzz target: address lists and single addresses, parsed and written back.
// Only the library's own exceptions may come out.
//
// It also checks that no display name can produce an address: an address
// field is read once as it is and once with every "?" turned into "!".
// Both are ordinary characters to the address parser, so the two readings
// have the same mailboxes and addresses; but without "?" there is no
// encoded word, so any address that depended on decoding one would differ.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "message/IdEMailAddress.h"

using namespace glp;

namespace {

std::string WithoutQuestionMarks(std::string s) {
    std::replace(s.begin(), s.end(), '?', '!');
    return s;
}

void CheckAddressesComeFromTheText(const std::string& input) {
    TIdEMailAddressList read;
    TIdEMailAddressList plain;
    const bool readFault = !read.ReadField(input).empty();
    const bool plainFault = !plain.ReadField(WithoutQuestionMarks(input)).empty();
    if (readFault != plainFault || read.Count() != plain.Count()) std::abort();
    for (int i = 0; i < read.Count(); ++i) {
        if (WithoutQuestionMarks(read[i].Address) != plain[i].Address) std::abort();
        if (read[i].Unparsed.empty() != plain[i].Unparsed.empty()) std::abort();
        read[i].SenderText();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    try {
        TIdEMailAddressList list;
        list.AssignFromText(input);
        // What was written back parses again.
        TIdEMailAddressList again;
        again.AssignFromText(list.JoinedText());
    } catch (const Exception&) {
    }
    try {
        TIdEMailAddressItem item;
        item.SetText(input);
        item.BracketedAddress();
        item.Text();
    } catch (const Exception&) {
    }
    CheckAddressesComeFromTheText(input);
    return 0;
}
