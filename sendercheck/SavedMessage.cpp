/*
 * Reads a message file whole into memory and cuts it, in one pass over its lines, into header
 * lines and a body. ReadSavedMessage checks the size before it allocates, then hands the text to
 * SplitSavedMessage, which resets the target, sorts each line into its half and has the header
 * fill its fields last, once its lines are complete.
 */
#include "sendercheck/SavedMessage.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace glp {

void SplitSavedMessage(std::string_view text, TSavedMessage& message) {
    message.Header.Reset();
    message.Body.clear();
    size_t at = 0;
    bool header = true;
    bool first = true;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        const bool ended = end != std::string_view::npos;
        if (!ended) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = ended ? end + 1 : end;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (header) {
            // Only the very first line can be the mbox separator; a later "From " line is kept as
            // a header line.
            if (first && line.starts_with("From ")) {
                first = false;
                continue;
            }
            first = false;
            if (line.empty()) {
                header = false;
                continue;
            }
            message.Header.HeaderLines.emplace_back(line);
        } else {
            message.Body.append(line);
            // A last line without a line end gets none added: "a\nb" becomes "a\r\nb".
            if (ended) message.Body.append("\r\n");
        }
    }
    message.Header.FillFromHeaders();
}

void ReadSavedMessage(const std::string& path, TSavedMessage& message) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception(path + ": " + std::strerror(errno));
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size > kMaxSavedMessageBytes) {
        throw Exception(path + ": larger than " + std::to_string(kMaxSavedMessageBytes) + " bytes");
    }
    in.seekg(0);
    // tellg gives -1 on failure; the clamp keeps that from turning into a huge size_t, and the
    // read below then raises.
    std::string text(static_cast<size_t>(std::max<std::streamoff>(size, 0)), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw Exception(path + ": could not be read");
    SplitSavedMessage(text, message);
}

}  // namespace glp
