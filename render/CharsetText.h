// Text in a declared charset turned into UTF-8 with the C library's iconv.
#pragma once

#include <string>
#include <string_view>

namespace glp {

// Longest charset name passed to iconv; longer names are treated as unknown.
inline constexpr size_t kMaxCharsetNameLength = 40;

struct ConvertedText {
    std::string Utf8;
    // True when the declared charset was unknown or the bytes were not valid
    // in it: the text was then read the usual way (UTF-8, else Windows-1252).
    bool FellBack = false;
    // True when the charset was US-ASCII and the text holds bytes above 127
    // that are not UTF-8: they were read as Windows-1252.
    bool EightBitInAscii = false;
};

// Converts bytes (untrusted) from charset (untrusted, any case) to UTF-8.
// The label is read as ReadingOfCharset says. An empty charset and UTF-8
// read the bytes the usual way, without a fall-back note when they are
// valid UTF-8; US-ASCII the same, with EightBitInAscii in place of the note.
// ISO-8859-1 reads as Windows-1252. A name that is not a plain charset
// name (letters, digits, "-", "_", ".", ":", "+"), that iconv does not
// know, or whose conversion fails anywhere gives the usual reading of the
// whole text with FellBack set. Never raises for bad input.
ConvertedText ConvertToUtf8(std::string_view bytes, std::string_view charset);
// The same; bytes that need no change are moved into the result, so a large
// text is not held twice.
ConvertedText ConvertToUtf8(std::string&& bytes, std::string_view charset);
// True when ConvertToUtf8 gives the bytes unchanged, without a fall-back:
// the usual reading of valid UTF-8 that holds no NUL.
bool ReadsAsItself(std::string_view bytes, std::string_view charset);
// True when charset is read the usual way (none, UTF-8, US-ASCII, in any
// of their labels): the
// part of ReadsAsItself that does not depend on the bytes.
bool IsUsualReading(std::string_view charset);

// The charset a <meta charset="..."> or <meta http-equiv="Content-Type"
// content="...; charset=..."> in the first kMetaPrescanBytes of an HTML
// text names, "" when none does.
inline constexpr size_t kMetaPrescanBytes = 1024;
std::string MetaCharsetOf(std::string_view html);

}  // namespace glp
