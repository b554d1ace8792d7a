/*
 * Turns a charset label into the decoder that reads it, by a linear search of a constant table.
 * The label is trimmed and lower-cased once, then looked for as a whole word in the list of one
 * group after another, and the first group that holds it gives the kind and the iconv name. An
 * empty label and an unlisted one are not errors: they come back as the UTF-8 reading and as the
 * default reading.
 */
#include "render/CharsetLabels.h"

#include "base/SysUtils.h"

namespace glp {

namespace {

// One decoder with the labels that lead to it. Iconv stays empty for the kinds that need no iconv
// name. A label added in upper case could never be found, because the name searched for is already
// lower-cased and the comparison is exact.
struct LabelGroup {
    CharsetReadingKind Kind;
    std::string_view Iconv;
    // The labels, lower case, apart by single blanks.
    std::string_view Labels;
};

using enum CharsetReadingKind;

// The WHATWG Encoding Standard's labels by encoding, each with the iconv
// name of the same decoder (Big5 is Big5-HKSCS there, GBK is read as
// GB18030, EUC-KR is the Windows code page 949, Shift_JIS code page 932).
constexpr LabelGroup kLabelGroups[] = {
    {Utf8, "", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    // US-ASCII with its IANA aliases; a browser reads these as Windows-1252,
    // which the usual reading does for every byte that is not UTF-8.
    {Ascii, "",
     "ansi_x3.4-1968 ascii us-ascii iso-ir-6 ansi_x3.4-1986 iso_646.irv:1991 iso646-us us "
     "ibm367 cp367 csascii"},
    {Windows1252, "",
     "cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 iso_8859-1 "
     "iso_8859-1:1987 l1 latin1 windows-1252 x-cp1252"},
    {UserDefined, "", "x-user-defined"},
    {Iconv, "IBM866", "866 cp866 csibm866 ibm866"},
    {Iconv, "ISO-8859-2",
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {Iconv, "ISO-8859-3",
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {Iconv, "ISO-8859-4",
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {Iconv, "ISO-8859-5",
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 "
     "iso_8859-5:1988"},
    {Iconv, "ISO-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
     "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {Iconv, "ISO-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
     "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {Iconv, "ISO-8859-8",
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 "
     "iso_8859-8 iso_8859-8:1988 visual csiso88598i iso-8859-8-i logical"},
    {Iconv, "ISO-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {Iconv, "ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {Iconv, "ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {Iconv, "ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {Iconv, "ISO-8859-16", "iso-8859-16"},
    {Iconv, "KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {Iconv, "KOI8-RU", "koi8-ru koi8-u"},
    {Iconv, "MACINTOSH", "csmacintosh mac macintosh x-mac-roman"},
    {Iconv, "CP874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {Iconv, "CP1250", "cp1250 windows-1250 x-cp1250"},
    {Iconv, "CP1251", "cp1251 windows-1251 x-cp1251"},
    {Iconv, "CP1253", "cp1253 windows-1253 x-cp1253"},
    {Iconv, "CP1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 "
     "latin5 windows-1254 x-cp1254"},
    {Iconv, "CP1255", "cp1255 windows-1255 x-cp1255"},
    {Iconv, "CP1256", "cp1256 windows-1256 x-cp1256"},
    {Iconv, "CP1257", "cp1257 windows-1257 x-cp1257"},
    {Iconv, "CP1258", "cp1258 windows-1258 x-cp1258"},
    {Iconv, "MAC-CYRILLIC", "x-mac-cyrillic x-mac-ukrainian"},
    {Iconv, "GB18030",
     "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk gb18030"},
    {Iconv, "BIG5-HKSCS", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {Iconv, "EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {Iconv, "ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    {Iconv, "CP932", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {Iconv, "CP949",
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 "
     "ksc_5601 windows-949"},
    {Iconv, "UTF-16BE", "unicodefffe utf-16be"},
    {Iconv, "UTF-16LE", "unicodefeff utf-16le"},
};

// Compares whole words, so "latin1" does not match inside "csisolatin1". With the list "866 cp866"
// and the label "cp866", the first blank is at 3, "866" differs, four bytes are dropped, and the
// rest "cp866" matches.
bool ListHolds(std::string_view labels, std::string_view label) {
    while (!labels.empty()) {
        const size_t blank = labels.find(' ');
        // Without a further blank, blank is npos and substr takes the whole rest, so the last
        // label is compared too before the loop ends.
        if (labels.substr(0, blank) == label) return true;
        if (blank == std::string_view::npos) break;
        labels.remove_prefix(blank + 1);
    }
    return false;
}

}  // namespace

CharsetReading ReadingOfCharset(std::string_view label) {
    const std::string name = LowerCase(Trim(label));
    // No declared charset means the usual reading, so this must come before the search, which
    // would report an empty name as unlisted.
    if (name.empty()) return {Utf8, ""};
    for (const LabelGroup& group : kLabelGroups) {
        // The returned view points into a string literal of the table, not into name, so it stays
        // valid after this call.
        if (ListHolds(group.Labels, name)) return {group.Kind, group.Iconv};
    }
    // The default members make this Unlisted with an empty Iconv, which tells the caller to use
    // its own label as the iconv name.
    return {};
}

}  // namespace glp
