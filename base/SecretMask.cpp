/*
 * Builds a masked copy of a text around each match of the secret, and replaces the text only when
 * something matched.
 */
#include "base/SecretMask.h"

#include <algorithm>

namespace glp {
namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(char a, char b) {
    return LowerAscii(a) == LowerAscii(b);
}

}  // namespace

void MaskSecret(std::string& text, std::string_view secret) {
    if (secret.empty() || text.size() < secret.size()) return;
    std::string masked;
    size_t copied = 0;
    auto from = text.cbegin();
    for (;;) {
        const auto found =
            std::search(from, text.cend(), secret.begin(), secret.end(), SameIgnoringCase);
        if (found == text.cend()) break;
        const size_t at = static_cast<size_t>(found - text.cbegin());
        // For "PASS abc!" and "abc", at is 5: "PASS " is copied, the mask follows, and copied
        // becomes 8.
        masked.append(text, copied, at - copied);
        masked += kMaskedSecret;
        copied = at + secret.size();
        from = text.cbegin() + static_cast<std::ptrdiff_t>(copied);
    }
    // The secret is not empty, so any match would have left copied above 0.
    if (copied == 0) return;
    masked.append(text, copied);
    // The unmasked text held the secret: its bytes go before it is let go.
    std::fill(text.begin(), text.end(), '\0');
    text = std::move(masked);
}

}  // namespace glp
