/*
 * Converts text in a declared charset to UTF-8 and tells whether the declaration had to be given
 * up. The label is first resolved to a reading; UTF-8, US-ASCII, Windows-1252 and x-user-defined
 * are decoded here, and the rest goes through iconv. When iconv cannot convert the text, the
 * original bytes are read the usual way and FellBack is set. A separate scan finds the charset an
 * HTML text names in its own meta tags, for use as the label.
 */
#include "render/CharsetText.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "base/DisplayBytes.h"
#include "base/SysUtils.h"
#include "render/CharsetLabels.h"

namespace glp {

namespace {

// x-user-defined reads the bytes 0x80-0xFF as U+F780-U+F7FF.
constexpr char32_t kUserDefinedBase = 0xF700;

// The slash is not among the allowed bytes, so a label cannot carry iconv suffixes such as
// "//IGNORE" or "//TRANSLIT", which change how bad input is handled. A NUL is refused too, so
// c_str() later passes the whole name.
bool IsPlainCharsetName(std::string_view name) {
    if (name.empty() || name.size() > kMaxCharsetNameLength) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':' ||
                        c == '+';
        if (!ok) return false;
    }
    return true;
}

// ASCII bytes are stepped over singly; other positions must start a sequence that Utf8SequenceAt
// accepts, where a length of 0 means a bad one. Empty input is valid.
bool IsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        const size_t length = Utf8SequenceAt(bytes, i, codePoint);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// The code unit of a charset whose bad unit can be replaced alone: UTF-16
// (a lone surrogate spoils one unit, not the text); 0 for the others.
size_t ReplaceableUnitBytes(std::string_view name) {
    // The comparison is case-sensitive and relies on the caller passing upper-case names.
    // "UTF-16LE" gives 2, "UTF-32" gives 0.
    return name.starts_with("UTF-16") || name.starts_with("UTF16") ? 2 : 0;
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The whole text through iconv; false when the charset is unknown or a byte
// sequence is invalid or incomplete in it, except where a bad code unit of
// unitBytes (ReplaceableUnitBytes) is replaced by U+FFFD instead.
bool IconvToUtf8(std::string_view bytes, const std::string& charset, std::string& out,
                 size_t unitBytes) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    // A failed open leaves no descriptor to close, so returning here leaks nothing.
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    char buffer[4096];
    // The iconv prototype takes a non-const input pointer, but the input bytes are not written.
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    bool ok = true;
    for (;;) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // A null input flushes the shift state at the end.
        const size_t result = inLeft > 0 ? iconv(cd, &in, &inLeft, &outPtr, &outLeft)
                                         : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        // This comes before the result is looked at, because iconv may have written converted text
        // even when it then stops with an error.
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (result != static_cast<size_t>(-1)) {
            // Setting in to null marks that the flush is the next and last pass; without the mark
            // a successful flush would be repeated forever.
            if (inLeft == 0 && in != nullptr) {
                in = nullptr;
                continue;
            }
            break;
        }
        // The buffer was full. iconv has already moved in and inLeft forward, so the next pass
        // goes on from there with an empty buffer.
        if (errno == E2BIG) continue;
        if (unitBytes > 0 && inLeft > 0) {
            // A unit that cannot be read (a lone surrogate), or what is left
            // of one at the end.
            out += kReplacementCharacter;
            // With a single byte left of a 2-byte unit, only 1 is skipped, so inLeft reaches 0
            // instead of wrapping around.
            const size_t skipped = std::min(unitBytes, inLeft);
            in += skipped;
            inLeft -= skipped;
            continue;
        }
        ok = false;
        break;
    }
    iconv_close(cd);
    return ok;
}

}  // namespace

ConvertedText ConvertToUtf8(std::string_view bytes, std::string_view charset) {
    const CharsetReading reading = ReadingOfCharset(charset);
    switch (reading.Kind) {
        case CharsetReadingKind::Utf8:
            // Invalid UTF-8 counts as a fall-back only when a label was given; without one there
            // is no declaration to contradict.
            return {DisplayUtf8(bytes), !Trim(charset).empty() && !IsValidUtf8(bytes)};
        case CharsetReadingKind::Ascii: {
            ConvertedText text{DisplayUtf8(bytes), false};
            text.EightBitInAscii = !IsValidUtf8(bytes);
            return text;
        }
        case CharsetReadingKind::Windows1252:
        case CharsetReadingKind::UserDefined: {
            std::string out;
            out.reserve(bytes.size());
            for (const char c : bytes) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x80) {
                    out += c;
                } else {
                    // For x-user-defined, byte 0x80 becomes 0xF700 + 0x80 = U+F780.
                    AppendUtf8(out, reading.Kind == CharsetReadingKind::UserDefined
                                        ? kUserDefinedBase + byte
                                        : Cp1252CodePoint(byte));
                }
            }
            return {DisplayUtf8(out), false};
        }
        case CharsetReadingKind::Iconv:
        case CharsetReadingKind::Unlisted:
            break;
    }
    // The upper-cased label lets an unlisted "utf-16" be recognised by ReplaceableUnitBytes.
    const std::string name = reading.Kind == CharsetReadingKind::Iconv ? std::string(reading.Iconv)
                                                                       : UpperCase(Trim(charset));
    std::string out;
    if (IsPlainCharsetName(name) && IconvToUtf8(bytes, name, out, ReplaceableUnitBytes(name))) {
        // iconv checks the input, not what a stateful decoder emits.
        if (IsValidUtf8(out)) return {DisplayUtf8(out), false};
    }
    // Starts again from the input, so a partly converted out is never shown.
    return {DisplayUtf8(bytes), true};
}

bool IsUsualReading(std::string_view charset) {
    const CharsetReadingKind kind = ReadingOfCharset(charset).Kind;
    return kind == CharsetReadingKind::Utf8 || kind == CharsetReadingKind::Ascii;
}

// The label is tested first, so the bytes are not scanned for a charset that needs converting
// anyway.
bool ReadsAsItself(std::string_view bytes, std::string_view charset) {
    return IsUsualReading(charset) && IsDisplayedAsItself(bytes);
}

ConvertedText ConvertToUtf8(std::string&& bytes, std::string_view charset) {
    if (ReadsAsItself(bytes, charset)) return {std::move(bytes), false};
    // The explicit view selects the other overload; bytes has not been moved from on this path.
    return ConvertToUtf8(std::string_view(bytes), charset);
}

std::string MetaCharsetOf(std::string_view html) {
    const std::string head = LowerCase(html.substr(0, kMetaPrescanBytes));
    for (size_t meta = head.find("<meta"); meta != std::string::npos;
         meta = head.find("<meta", meta + 1)) {
        const size_t close = head.find('>', meta);
        // A tag that is not closed within the scanned head is read up to the end of it.
        const std::string_view tag = std::string_view(head).substr(
            meta, close == std::string::npos ? std::string::npos : close - meta);
        const size_t at = tag.find("charset=");
        if (at == std::string_view::npos) continue;
        // Skips the 8 bytes of "charset=" and then quotes and blanks. In <meta charset="utf-8">
        // the value runs from after the first quote to the second, giving "utf-8". An empty value
        // lets the search go on to the next meta tag.
        size_t start = at + 8;
        while (start < tag.size() && (tag[start] == '"' || tag[start] == '\'' || tag[start] == ' '))
            ++start;
        size_t end = start;
        while (end < tag.size() && tag[end] != '"' && tag[end] != '\'' && tag[end] != ' ' &&
               tag[end] != ';' && tag[end] != '/')
            ++end;
        if (end > start) return std::string(tag.substr(start, end - start));
    }
    return "";
}

}  // namespace glp
