/*
 * Extracts one parameter from a header value in its extended or numbered form. The header is split
 * into views on the caller's text, matching parameters are sorted into a single value or a map of
 * numbered pieces, and only then is the result decoded and joined. The single form wins over
 * numbered pieces when both occur.
 */
#include "decode/IdCoderRFC2231.h"

#include <map>
#include <vector>

#include "base/SysUtils.h"

namespace glp {

namespace {

struct Parameter {
    std::string_view attribute;
    std::string_view value;
};

std::string_view Unquote(std::string_view s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// The ";"-separated parameters after the value itself; a ";" inside double
// quotes does not separate.
std::vector<Parameter> SplitParameters(std::string_view headerValue) {
    std::vector<Parameter> result;
    bool quoted = false;
    size_t start = 0;
    // Runs one step past the end so that the last parameter is closed without a ";" after it, even
    // when a quote is still open.
    for (size_t i = 0; i <= headerValue.size(); ++i) {
        if (i < headerValue.size()) {
            if (headerValue[i] == '"') quoted = !quoted;
            if (quoted || headerValue[i] != ';') continue;
        }
        const std::string_view piece = headerValue.substr(start, i - start);
        start = i + 1;
        const size_t eq = piece.find('=');
        // A piece without "=", such as the leading "attachment", is no parameter.
        if (eq == std::string_view::npos) continue;
        result.push_back({TrimView(piece.substr(0, eq)), Unquote(TrimView(piece.substr(eq + 1)))});
    }
    return result;
}

void AppendPercentDecoded(std::string_view s, std::string& out) {
    for (size_t i = 0; i < s.size(); ++i) {
        // A "%" without two hex digits after it is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size() && HexDigitValue(s[i + 1]) >= 0 &&
            HexDigitValue(s[i + 2]) >= 0) {
            out.push_back(
                static_cast<char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
}

// Drops the charset'language' prefix of the first extended piece.
std::string_view WithoutCharsetAndLanguage(std::string_view value) {
    const size_t first = value.find('\'');
    if (first == std::string_view::npos) return value;
    // In "UTF-8''B%C3%BCro.pdf" the apostrophes are at 5 and 6, so the text starts at 7. With
    // fewer than two apostrophes the value is kept whole.
    const size_t second = value.find('\'', first + 1);
    if (second == std::string_view::npos) return value;
    return value.substr(second + 1);
}

struct Piece {
    bool extended = false;
    std::string_view value;
};

}  // namespace

std::optional<std::string> ExtendedParameterValue(std::string_view headerValue,
                                                  std::string_view attribute) {
    std::optional<std::string_view> single;
    std::map<int32_t, Piece> pieces;
    for (const Parameter& p : SplitParameters(headerValue)) {
        // The length test comes first because the last test reads the character just behind the
        // name.
        if (p.attribute.size() < attribute.size() + 1 ||
            !SameText(p.attribute.substr(0, attribute.size()), attribute) ||
            p.attribute[attribute.size()] != '*') {
            continue;
        }
        std::string_view suffix = p.attribute.substr(attribute.size() + 1);
        if (suffix.empty()) {
            if (!single) single = p.value;
            continue;
        }
        Piece piece{false, p.value};
        // For "filename*1*" the suffix is "1*": the trailing star marks percent-encoding and
        // leaves "1" as the number.
        if (suffix.back() == '*') {
            piece.extended = true;
            suffix.remove_suffix(1);
        }
        int32_t number = -1;
        if (!suffix.empty() && suffix.front() != '+' && suffix.front() != '-' &&
            TryStrToInt(suffix, number) && number >= 0) {
            // emplace keeps the first of two pieces with the same number, just as the first single
            // value is kept above.
            pieces.emplace(number, piece);
        }
    }
    std::string result;
    if (single) {
        AppendPercentDecoded(WithoutCharsetAndLanguage(*single), result);
    } else if (!pieces.empty()) {
        bool first = true;
        for (const auto& [number, piece] : pieces) {
            if (piece.extended) {
                // Only the lowest-numbered piece can carry the prefix; apostrophes in later pieces
                // are text.
                AppendPercentDecoded(first ? WithoutCharsetAndLanguage(piece.value) : piece.value,
                                     result);
            } else {
                result.append(piece.value);
            }
            first = false;
        }
    } else {
        return std::nullopt;
    }
    // Done after decoding, so that a NUL written as "%00" goes too.
    std::erase(result, '\0');
    return result;
}

}  // namespace glp
