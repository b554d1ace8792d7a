/*
 * Cuts raw message bytes into header and body lines, and derives a message's identity from the
 * header. PreviewOfMessage walks the bytes once through NextLine, whose position carries over from
 * the header loop to the body loop. JunkMessageDigest then works on the header lines alone.
 */
#include "junk/JunkPreview.h"

#include <openssl/evp.h>

namespace glp {
namespace {

// The next line of raw from pos (its end not included); pos moves past the
// line end. LF, CR LF and a lone CR each end a line.
std::string_view NextLine(std::string_view raw, size_t& pos) {
    const size_t start = pos;
    size_t i = start;
    while (i < raw.size() && raw[i] != '\n' && raw[i] != '\r') ++i;
    const std::string_view line = raw.substr(start, i - start);
    if (i < raw.size()) {
        // CR LF is taken as one line end; otherwise the LF would read as an empty line and end the
        // header early.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        ++i;
    }
    pos = i;
    return line;
}

bool IsMboxSeparator(std::string_view line) {
    return line.starts_with("From ") && line.find(':') == std::string_view::npos;
}

}  // namespace

TJunkPreview PreviewOfMessage(std::string_view raw, int maxLines) {
    TJunkPreview preview;
    size_t pos = 0;
    size_t headerBytes = 0;
    bool first = true;
    while (pos < raw.size()) {
        const std::string_view line = NextLine(raw, pos);
        // The position is already past the empty line, so the body starts right after it.
        if (line.empty()) break;
        if (first && IsMboxSeparator(line)) {
            first = false;
            continue;
        }
        first = false;
        // Line ends are not counted, and the line that crosses the limit is left out whole.
        headerBytes += line.size();
        if (headerBytes > kMaxJunkHeaderBytes) {
            // Skip the rest of the header without keeping it.
            while (pos < raw.size() && !NextLine(raw, pos).empty()) {
            }
            break;
        }
        preview.HeaderLines.emplace_back(line);
    }
    size_t bodyBytes = 0;
    while (pos < raw.size() &&
           (maxLines == kAllJunkLines || static_cast<int>(preview.BodyLines.size()) < maxLines)) {
        const std::string_view line = NextLine(raw, pos);
        // The added byte makes empty lines count, so a body of nothing but line ends also reaches
        // the limit.
        bodyBytes += line.size() + 1;
        if (bodyBytes > kMaxJunkBodyBytes) break;
        preview.BodyLines.emplace_back(line);
    }
    return preview;
}

std::string JunkMessageDigest(const TJunkPreview& preview) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) throw std::bad_alloc();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    for (const std::string& line : preview.HeaderLines) {
        std::string_view text = line;
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        EVP_DigestUpdate(context, text.data(), text.size());
        // The separator keeps the lines "ab", "c" apart from "a", "bc".
        EVP_DigestUpdate(context, "\n", 1);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace glp
