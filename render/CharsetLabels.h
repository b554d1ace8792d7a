// Charset labels as mail programs and browsers write them, and the
// decoder behind each: every label of the WHATWG Encoding Standard (what a
// browser reads) and the IANA aliases of US-ASCII, mapped onto the iconv
// names of the C library or onto one of our own readings.
#pragma once

#include <string_view>

namespace glp {

enum class CharsetReadingKind {
    // Not a label of the tables: iconv is asked with the name as given.
    Unlisted,
    // UTF-8, and the usual reading (UTF-8, else Windows-1252 per byte).
    Utf8,
    // US-ASCII: the usual reading too; bytes above 127 are a fault of the text.
    Ascii,
    // Windows-1252 in full (also ISO-8859-1, as browsers read it): the
    // bytes 0x80-0x9F are its characters, never C1 controls.
    Windows1252,
    // x-user-defined: bytes 0x80-0xFF as U+F780-U+F7FF.
    UserDefined,
    // iconv with the name in CharsetReading::Iconv.
    Iconv,
};

struct CharsetReading {
    CharsetReadingKind Kind = CharsetReadingKind::Unlisted;
    std::string_view Iconv;
};

// The reading of label (untrusted; blanks around it and letter case do not
// matter). Labels read as the WHATWG Encoding Standard reads them, with two
// exceptions made for mail: "utf-16", "ucs-2" and their kin keep iconv's
// reading (a byte order mark decides, else big-endian, RFC 2781), and the
// labels a browser maps to its replacement decoder (iso-2022-kr,
// iso-2022-cn, hz-gb-2312) go to iconv, which reads them.
CharsetReading ReadingOfCharset(std::string_view label);

}  // namespace glp
