// Fuzz target: Date header values, read raw and corrected to local time.
// Only the library's own exceptions may come out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "message/IdMailDate.h"

using namespace glp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    try {
        std::string raw = input;
        MailDateRaw(raw);
    } catch (const Exception&) {
    }
    try {
        MailDateToLocal(input);
    } catch (const Exception&) {
    }
    return 0;
}
