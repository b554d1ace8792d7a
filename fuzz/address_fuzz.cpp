// Fuzz target: address lists and single addresses, parsed and written back.
// Only the library's own exceptions may come out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "message/IdEMailAddress.h"

using namespace glp;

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
    return 0;
}
