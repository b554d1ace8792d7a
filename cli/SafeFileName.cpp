/*
 * Cuts a sender's path down to its last component and drops control bytes.
 */
#include "cli/SafeFileName.h"

namespace glp {

std::string SafeFileName(std::string_view suggested) {
    const size_t separator = suggested.find_last_of("/\\");
    if (separator != std::string_view::npos) suggested.remove_prefix(separator + 1);
    std::string name;
    for (char c : suggested) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) name += c;
    }
    // Tested after the filtering, which can itself leave "..", as when a control byte stood
    // between the dots.
    if (name.empty() || name == "." || name == "..") return std::string(kFallbackAttachmentName);
    return name;
}

}  // namespace glp
