/*
 * Reduces a suggested name by cutting the path, then dropping control bytes, then refusing dot
 * names.
 */
#include "app/AttachmentSaveName.h"

namespace glp {

std::string AttachmentSaveName(std::string_view suggested) {
    const size_t slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
    std::string name;
    name.reserve(suggested.size());
    for (const char c : suggested) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) continue;
        name += c;
    }
    // Tested after the filter, since ".\x01." only becomes ".." there.
    if (name == "." || name == "..") name.clear();
    return name;
}

}  // namespace glp
