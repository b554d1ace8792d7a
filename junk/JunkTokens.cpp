/*
 * Turns the preview of one mail, its header lines and first body lines, into the distinct words a
 * junk score can be counted on, with a prefix telling where a word was found. The header is first
 * joined into fields; these give tokens for senders, route, subject and mailer, and then the body
 * is walked as MIME and its text parts are decoded and split. Both steps write into one Tokenizer,
 * which drops repeats and stops at a fixed number of tokens, so what is read first wins the space.
 * The same unfolded fields also serve the sender lookup and the text that rules are matched on. A
 * table of prefixes turns a stored token back into a sentence for the person.
 */
#include "junk/JunkTokens.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "base/DisplayBytes.h"
#include "base/SysUtils.h"
#include "message/IdCoderHeader.h"
#include "message/IdEMailAddress.h"
#include "render/CharsetText.h"
#include "render/ContentTypeText.h"
#include "render/LinkCheck.h"
#include "render/SafeHtml.h"

namespace glp {
namespace {

// A header field with its continuation lines joined (one blank at a fold).
struct Field {
    std::string Name;  // lower case
    // Trimmed at both ends, and at most kMaxFieldValueBytes long once UnfoldHeader has returned.
    std::string Value;
};

// Field values longer than this are cut: no single field can make the
// tokenizer slow.
constexpr size_t kMaxFieldValueBytes = 16 * 1024;
// Header field names longer than this give no "field:" token.
constexpr size_t kMaxFieldNameBytes = 40;
// MIME nesting followed in the body preview; deeper boundaries are text.
constexpr size_t kMaxJunkMimeDepth = 8;

std::vector<Field> UnfoldHeader(const TStringList& lines) {
    std::vector<Field> fields;
    for (const std::string& line : lines) {
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            // A continuation line before the first field has nothing to belong to and is skipped.
            if (fields.empty()) continue;
            std::string& value = fields.back().Value;
            // The size is checked before the line is joined, so a value can pass the limit by one
            // line; the loop at the end cuts it to the exact length.
            if (value.size() < kMaxFieldValueBytes) {
                value += ' ';
                value += TrimView(line);
            }
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        Field field;
        field.Name = LowerCase(TrimView(std::string_view(line).substr(0, colon)));
        field.Value = std::string(TrimView(std::string_view(line).substr(colon + 1)));
        fields.push_back(std::move(field));
    }
    for (Field& field : fields) {
        if (field.Value.size() > kMaxFieldValueBytes) field.Value.resize(kMaxFieldValueBytes);
    }
    return fields;
}

// Gives the first field of that name, which must be passed in lower case, or nullptr. The pointer
// looks into the given vector and is good only as long as that stays unchanged.
const Field* FindField(const std::vector<Field>& fields, std::string_view name) {
    for (const Field& field : fields) {
        if (field.Name == name) return &field;
    }
    return nullptr;
}

constexpr bool IsAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Works on ASCII alone, whatever the locale: bytes from 0x80 up pass unchanged, so UTF-8
// characters stay whole.
constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The last two labels of a host ("mail.example.com" -> "example.com").
std::string_view BaseDomain(std::string_view host) {
    const size_t last = host.rfind('.');
    // A host without a dot has no shorter form. A dot at position 0 must leave here too, because
    // last - 1 below would wrap round to the largest size_t.
    if (last == std::string_view::npos || last == 0) return host;
    const size_t before = host.rfind('.', last - 1);
    return before == std::string_view::npos ? host : host.substr(before + 1);
}

bool IsHostName(std::string_view text) {
    // Words without a dot, such as a bare "localhost", are not taken as hosts; the letter asked
    // for below also keeps out dotted numbers like "8.15.2".
    if (text.size() < 4 || text.find('.') == std::string_view::npos) return false;
    bool letter = false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) letter = true;
        if (!IsAsciiAlnum(u) && c != '.' && c != '-' && c != '_') return false;
    }
    return letter && text.front() != '.' && text.back() != '.';
}

// The IPv4 address in text (four dotted numbers), if it is one.
std::optional<std::string> IPv4Prefix(std::string_view text) {
    // Counts the dots, not the numbers: four numbers have three dots. The digit count starts again
    // at each dot, so an empty number as in "1..2.3" is refused.
    int parts = 0;
    size_t digits = 0;
    size_t secondDot = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (++digits > 3) return std::nullopt;
        } else if (c == '.') {
            if (digits == 0) return std::nullopt;
            digits = 0;
            if (++parts == 2) secondDot = i;
        } else {
            return std::nullopt;
        }
    }
    if (parts != 3 || digits == 0) return std::nullopt;
    return std::string(text.substr(0, secondDot));
}

// Collects the tokens of one message in the order they were first seen, each once. When the limit
// is reached further tokens are silently dropped, so callers ask Full() merely to stop work early.
class Tokenizer {
public:
    // Moves the list out, so it must be the last call on a Tokenizer.
    std::vector<std::string> Take() { return std::move(tokens_); }

    bool Full() const { return tokens_.size() >= kMaxJunkTokensPerMessage; }

    // Adds prefix + text, lower-cased unless keepCase.
    void Add(std::string_view prefix, std::string_view text, bool keepCase = false) {
        // An empty text gives no token at all, not a bare prefix; callers may therefore pass
        // values that could be empty.
        if (Full() || text.empty()) return;
        std::string token;
        token.reserve(prefix.size() + text.size());
        token += prefix;
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            // A token is one printable word: it is stored and shown as such.
            token += (u <= 0x20 || u == 0x7f) ? '_' : keepCase ? c : AsciiLower(c);
        }
        // The set gets its own copy before the token is moved into the list. Repeats are found
        // after lower-casing, so "Free" and "FREE" in one subject count once.
        if (seen_.insert(token).second) tokens_.push_back(std::move(token));
    }

    // Splits UTF-8 text into words: letters, digits, bytes of non-ASCII
    // characters and a few marks inside words ("$", "'", "-", ".", "_").
    void AddWords(std::string_view prefix, std::string_view text) {
        size_t i = 0;
        while (i < text.size() && !Full()) {
            while (i < text.size() && !IsWordByte(text[i])) ++i;
            size_t end = i;
            while (end < text.size() && IsWordByte(text[end])) ++end;
            // The word is empty when the text ends in separators; AddWord then adds nothing. Each
            // turn of the loop moves past the word just read.
            AddWord(prefix, text.substr(i, end - i));
            i = end;
        }
    }

    void AddHost(std::string_view prefix, std::string_view host) {
        if (host.empty()) return;
        const std::string lower = LowerCase(host);
        // Adds the whole host and its last two labels, so "mail.example.com" gives both that and
        // "example.com". Mails from changing subdomains thus still share one token. A host that is
        // already its own base is added once.
        Add(prefix, lower);
        const std::string_view base = BaseDomain(lower);
        if (base.size() != lower.size()) Add(prefix, base);
    }

private:
    static bool IsWordByte(char c) {
        const auto u = static_cast<unsigned char>(c);
        return IsAsciiAlnum(u) || u >= 0x80 || c == '$' || c == '\'' || c == '-' || c == '.' ||
               c == '_';
    }

    void AddWord(std::string_view prefix, std::string_view word) {
        auto isEdgeMark = [](char c) { return c == '.' || c == '-' || c == '\'' || c == '_'; };
        while (!word.empty() && isEdgeMark(word.front())) word.remove_prefix(1);
        while (!word.empty() && isEdgeMark(word.back())) word.remove_suffix(1);
        // Measured in bytes after the edge marks are gone, so a letter outside ASCII counts as two
        // or more.
        if (word.size() < kMinJunkWordBytes) return;
        if (word.size() > kMaxJunkWordBytes) {
            // Long runs (base64 left in text, addresses glued together) say
            // little one by one; their first letter and rough length do.
            std::string shape(1, AsciiLower(word.front()));
            // The length is rounded down to tens: a run of 87 bytes starting with "Q", if past the
            // limit, becomes "q:80". With the prefix "subj:" the token is "subj:long:q:80", which
            // the table of kinds must be able to recognise.
            shape += ':' + std::to_string(word.size() / 10 * 10);
            Add(std::string(prefix) + "long:", shape);
            return;
        }
        Add(prefix, word);
    }

    std::vector<std::string> tokens_;
    std::unordered_set<std::string> seen_;
};

// Header text as UTF-8: encoded words decoded, other bytes read the usual way.
std::string DecodedText(std::string_view value) {
    return DisplayUtf8(DecodeHeaderText(value));
}

void AddAddressField(Tokenizer& out, const Field& field, std::string_view domainPrefix,
                     std::string_view namePrefix, std::string_view addressPrefix,
                     std::string* firstDomain) {
    TIdEMailAddressList list;
    list.ReadField(field.Value);
    // At most four addresses are read, so a long list cannot fill the token space. An empty
    // namePrefix or addressPrefix switches that kind of token off.
    for (int i = 0; i < list.Count() && i < 4; ++i) {
        const TIdEMailAddressItem& item = list[i];
        const std::string address = LowerCase(item.Address);
        const size_t at = address.rfind('@');
        if (at != std::string::npos) {
            const std::string_view domain = std::string_view(address).substr(at + 1);
            out.AddHost(domainPrefix, domain);
            // Keeps the domain of the first address that has one; AddHeader compares it later
            // between From and Reply-To.
            if (firstDomain != nullptr && firstDomain->empty()) *firstDomain = domain;
            if (!addressPrefix.empty()) out.Add(addressPrefix, address);
        }
        if (!namePrefix.empty()) out.AddWords(namePrefix, DisplayUtf8(item.Name));
    }
}

void AddReceived(Tokenizer& out, std::string_view value) {
    // Hosts and addresses named in the line: "from helo (name [1.2.3.4]) by host".
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && !(IsAsciiAlnum(static_cast<unsigned char>(value[i])))) ++i;
        size_t end = i;
        while (end < value.size() &&
               (IsAsciiAlnum(static_cast<unsigned char>(value[end])) || value[end] == '.' ||
                value[end] == '-' || value[end] == '_')) {
            ++end;
        }
        std::string_view word = value.substr(i, end - i);
        while (!word.empty() && word.back() == '.') word.remove_suffix(1);
        if (const auto prefix = IPv4Prefix(word)) {
            out.Add("ip:", *prefix);
        } else if (IsHostName(word)) {
            out.Add("rcvd:", LowerCase(BaseDomain(word)));
        }
        i = end;
    }
}

// The Message-ID's local part as a shape: runs of digits, lower-case and
// upper-case letters each become one mark, other characters stay.
void AddMessageId(Tokenizer& out, std::string_view value) {
    std::string_view id = TrimView(value);
    if (!id.empty() && id.front() == '<') id.remove_prefix(1);
    if (!id.empty() && id.back() == '>') id.remove_suffix(1);
    const size_t at = id.rfind('@');
    // Without an "@", at is npos and the whole id is taken as the local part.
    const std::string_view local = id.substr(0, at);
    std::string shape;
    char last = 0;
    for (const char c : local) {
        char mark = c;
        if (c >= '0' && c <= '9')
            mark = '9';
        else if (c >= 'a' && c <= 'z')
            mark = 'a';
        else if (c >= 'A' && c <= 'Z')
            mark = 'A';
        // A mark is written when it differs from the one before, so "4471.AbC99" becomes "9.AaA9".
        // Other characters are treated alike: two dashes in a row leave one.
        if (mark != last) shape += mark;
        last = mark;
        if (shape.size() >= 24) break;
    }
    // The case is kept here because "a" and "A" are different marks; lower-casing would merge the
    // shapes.
    out.Add("msgid:", shape.empty() ? "empty" : shape, true);
    if (at != std::string_view::npos) out.AddHost("msgid-dom:", id.substr(at + 1));
}

void AddMailer(Tokenizer& out, std::string_view value) {
    // Counts the words that were added, not the words read: "Example Mail 5.2 build7 Pro" gives
    // "example", "mail" and "pro", as words holding a digit are passed over.
    int words = 0;
    size_t i = 0;
    while (i < value.size() && words < 3) {
        while (i < value.size() && !IsAsciiAlnum(static_cast<unsigned char>(value[i]))) ++i;
        size_t end = i;
        while (end < value.size() && IsAsciiAlnum(static_cast<unsigned char>(value[end]))) ++end;
        const std::string_view word = value.substr(i, end - i);
        // Version numbers change from mail to mail; the program's name does not.
        if (!word.empty() &&
            std::none_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            out.Add("mailer:", word);
            ++words;
        }
        i = end;
    }
}

std::string RecipientCount(const std::vector<Field>& fields) {
    size_t count = 0;
    for (const Field& field : fields) {
        if (field.Name != "to" && field.Name != "cc") continue;
        // The number is estimated from commas, one more than there are in a field. A To with two
        // addresses and a Cc with one make 2 + 1 = 3, which falls into "2-5".
        if (!field.Value.empty())
            count += 1 + std::count(field.Value.begin(), field.Value.end(), ',');
    }
    if (count == 0) return "none";
    if (count == 1) return "1";
    if (count <= 5) return "2-5";
    return "6+";
}

void AddHeader(Tokenizer& out, const std::vector<Field>& fields) {
    std::string fromDomain, replyDomain;
    int received = 0;
    bool mailer = false;
    for (const Field& field : fields) {
        if (out.Full()) return;
        if (field.Name.size() <= kMaxFieldNameBytes) out.Add("field:", field.Name);
        if (field.Name == "from") {
            AddAddressField(out, field, "from-dom:", "from-name:", "from:", &fromDomain);
        } else if (field.Name == "reply-to") {
            AddAddressField(out, field, "reply-dom:", "", "", &replyDomain);
        } else if (field.Name == "return-path") {
            AddAddressField(out, field, "path-dom:", "", "", nullptr);
        } else if (field.Name == "subject") {
            const std::string subject = DecodedText(field.Value);
            out.AddWords("subj:", subject);
            const auto letters = std::count_if(subject.begin(), subject.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            });
            const auto upper = std::count_if(subject.begin(), subject.end(),
                                             [](char c) { return c >= 'A' && c <= 'Z'; });
            // Whole-number form of "at least 80 percent capitals": 8 of 10 letters give 80 >= 80
            // and count, 7 of 10 give 70 and do not. Fewer than eight ASCII letters are too few to
            // judge, so a short "RE: OK" is not shouting.
            if (letters >= 8 && upper * 10 >= letters * 8) out.Add("subj:", "shouting");
            if (subject.find('!') != std::string::npos) out.Add("subj:", "exclamation");
        } else if (field.Name == "received") {
            // The topmost lines are the ones read. Servers put their line above the older ones, so
            // these are the last hops before delivery.
            if (received++ < kMaxJunkReceivedLines) AddReceived(out, field.Value);
        } else if (field.Name == "message-id") {
            AddMessageId(out, field.Value);
        } else if (field.Name == "x-mailer" || field.Name == "user-agent") {
            mailer = true;
            AddMailer(out, field.Value);
        }
    }
    // The absence of a field is a sign too and gets its own token. This has to wait until the loop
    // has seen the whole header.
    if (FindField(fields, "message-id") == nullptr) out.Add("msgid:", "none");
    if (!mailer) out.Add("mailer:", "none");
    if (FindField(fields, "subject") == nullptr) out.Add("subj:", "none");
    out.Add("to:", RecipientCount(fields));
    // Compared after the loop because Reply-To may stand above From. Base domains are used, so
    // replies to "news.example.com" for mail from "mail.example.com" are not "other".
    if (!replyDomain.empty() && BaseDomain(replyDomain) != BaseDomain(fromDomain)) {
        out.Add("reply-to:", "other");
    }
}

// ---- body ----

struct PartHeader {
    std::string MediaType;  // lower case, "" when not given
    std::string Charset;
    std::string Encoding;  // lower case
    // Kept in its own case, unlike the fields above, since AddBody compares it byte for byte with
    // the delimiter lines.
    std::string Boundary;
    std::string FileName;
};

PartHeader ReadPartHeader(const std::vector<Field>& fields) {
    PartHeader header;
    if (const Field* type = FindField(fields, "content-type")) {
        header.MediaType = MediaTypeOf(type->Value);
        header.Charset = LowerCase(ContentTypeParameter(type->Value, "charset").value_or(""));
        header.Boundary = ContentTypeParameter(type->Value, "boundary").value_or("");
        header.FileName = ContentTypeParameter(type->Value, "name").value_or("");
    }
    if (const Field* encoding = FindField(fields, "content-transfer-encoding")) {
        header.Encoding = LowerCase(TrimView(encoding->Value));
    }
    if (const Field* disposition = FindField(fields, "content-disposition")) {
        // Read after the Content-Type, so a name given here replaces the one found there.
        if (auto name = ContentTypeParameter(disposition->Value, "filename")) {
            header.FileName = *name;
        }
    }
    return header;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string DecodeQuotedPrintable(const std::vector<std::string_view>& lines) {
    std::string out;
    for (const std::string_view line : lines) {
        // Blanks at the line's end go first; otherwise an "=" followed by padding would not be
        // seen as a soft break.
        std::string_view text = line;
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        bool soft = false;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '=') {
                out += text[i];
            } else if (i + 1 == text.size()) {
                soft = true;
            } else if (i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                       HexValue(text[i + 2]) >= 0) {
                // Writes one raw byte, not a character; the charset is applied later to the whole
                // text. "caf=C3=" followed by "=A9" joins to the two bytes of one accented letter,
                // because the soft break adds no newline between them.
                out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
                i += 2;
            } else {
                out += '=';
            }
        }
        if (!soft) out += '\n';
    }
    return out;
}

std::string DecodeBase64Lines(const std::vector<std::string_view>& lines) {
    std::string alphabet;
    for (const std::string_view line : lines) {
        for (const char c : line) {
            // The padding "=" is left out along with blanks and stray characters, so an end group
            // that had padding is incomplete and is dropped below. Ten characters keep eight,
            // which decode to six bytes.
            if (IsAsciiAlnum(static_cast<unsigned char>(c)) || c == '+' || c == '/') alphabet += c;
        }
    }
    // A preview cuts the text anywhere: decode the whole groups only.
    alphabet.resize(alphabet.size() / 4 * 4);
    return DecodeBWordText(alphabet).value_or("");
}

void AddLinksInText(Tokenizer& out, std::string_view text) {
    for (const std::string_view scheme : {"http://", "https://"}) {
        size_t at = 0;
        while ((at = text.find(scheme, at)) != std::string_view::npos && !out.Full()) {
            size_t end = at;
            while (end < text.size() && static_cast<unsigned char>(text[end]) > 0x20 &&
                   text[end] != '"' && text[end] != '>' && text[end] != '<') {
                ++end;
            }
            // The search goes on from the untrimmed end. The scheme's own characters are never
            // trimmed down to nothing, as "/" is not among the trimmed marks, so the loop moves
            // forward on each turn.
            const size_t next = end;
            // A sentence may end right after a link.
            while (end > at &&
                   std::string_view(".,;:!?)'").find(text[end - 1]) != std::string_view::npos) {
                --end;
            }
            out.AddHost("link:", LinkHost(text.substr(at, end - at)));
            at = next;
        }
    }
}

// Element names written in an HTML (or HTML-like) text: old junk is known by
// its <font> and <table> as much as by its words.
void AddTags(Tokenizer& out, std::string_view text) {
    size_t at = 0;
    // Counts tags found, repeats included, so a page of many equal cells ends the search at 200 as
    // well.
    int tags = 0;
    while ((at = text.find('<', at)) != std::string_view::npos && tags < 200 && !out.Full()) {
        ++at;
        size_t end = at;
        while (end < text.size() && end - at < 12 &&
               ((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= 'A' && text[end] <= 'Z'))) {
            ++end;
        }
        // A name counts when something other than a letter or digit follows it. "</td>" gives
        // nothing, since "/" comes right after the "<", and neither does a name longer than 12
        // letters.
        if (end > at &&
            (end == text.size() || !IsAsciiAlnum(static_cast<unsigned char>(text[end])))) {
            out.Add("tag:", text.substr(at, end - at));
            ++tags;
        }
        at = end;
    }
}

void AddTextPart(Tokenizer& out, const PartHeader& header,
                 const std::vector<std::string_view>& lines) {
    std::string bytes;
    if (header.Encoding == "base64") {
        bytes = DecodeBase64Lines(lines);
    } else if (header.Encoding == "quoted-printable") {
        bytes = DecodeQuotedPrintable(lines);
    } else {
        for (const std::string_view line : lines) {
            bytes += line;
            bytes += '\n';
        }
    }
    // A part without a declared type is taken as HTML when its decoded bytes hold "<html"; the
    // transfer encoding must therefore be undone before this test.
    const bool html = header.MediaType == "text/html" ||
                      (header.MediaType.empty() && bytes.find("<html") != std::string::npos);
    std::string charset = header.Charset;
    // The page's own charset is asked for only when the part's header names none. It must be read
    // before bytes is moved into the conversion below.
    if (html && charset.empty()) charset = MetaCharsetOf(bytes);
    const std::string text = ConvertToUtf8(std::move(bytes), charset).Utf8;
    AddTags(out, text);
    if (!html) {
        AddLinksInText(out, text);
        out.AddWords("", text);
        return;
    }
    const SafeHtml tree = BuildSafeTree(text);
    // Links and words come from the built tree, not from the source, so markup and attribute text
    // do not turn into words. The tag names were taken from the source above.
    for (const auto& link : SafeHtmlLinks(tree)) out.AddHost("link:", LinkHost(link.first));
    if (tree.RemotePictures > 0) out.Add("html:", "remote-pictures");
    out.AddWords("", SafeHtmlPlainText(tree));
}

bool IsTextType(std::string_view mediaType) {
    return mediaType.empty() || mediaType == "text/plain" || mediaType == "text/html";
}

void AddPart(Tokenizer& out, const PartHeader& header, const std::vector<std::string_view>& lines) {
    if (!header.MediaType.empty()) out.Add("type:", header.MediaType);
    if (!header.Charset.empty()) out.Add("charset:", header.Charset);
    if (!header.Encoding.empty()) out.Add("encoding:", header.Encoding);
    if (!header.FileName.empty()) {
        const std::string name = DecodedText(header.FileName);
        // The part after the last dot is used, so "invoice.pdf.exe" gives "file:exe".
        const size_t dot = name.rfind('.');
        out.Add("file:",
                dot == std::string::npos ? "none" : std::string_view(name).substr(dot + 1));
    }
    // Attached files give their type, encoding and ending, but their content is not read, even
    // when it is text.
    if (IsTextType(header.MediaType) && header.FileName.empty()) AddTextPart(out, header, lines);
}

// Walks the body lines as MIME: each part's header is read, its content
// collected until the next delimiter line of any open boundary, then
// tokenized. Lines outside parts (preambles) are left out.
void AddBody(Tokenizer& out, const PartHeader& top, const std::vector<std::string>& body) {
    if (top.Boundary.empty() || !top.MediaType.starts_with("multipart/")) {
        // The views point into body, which has to outlive them; the same holds for content further
        // down.
        std::vector<std::string_view> lines(body.begin(), body.end());
        AddPart(out, top, lines);
        return;
    }
    out.Add("type:", top.MediaType);
    // The open boundaries, outermost first. A new part of an outer level thus closes whatever is
    // still open inside it.
    std::vector<std::string> boundaries{top.Boundary};
    // Empty between parts, which is how preambles and the text after a closing delimiter are left
    // out.
    std::optional<PartHeader> part;
    std::vector<std::string_view> content;
    auto flush = [&] {
        if (part) AddPart(out, *part, content);
        part.reset();
        content.clear();
    };
    size_t i = 0;
    while (i < body.size() && !out.Full()) {
        const std::string_view line = body[i++];
        if (!line.starts_with("--")) {
            if (part) content.push_back(line);
            continue;
        }
        // Blanks after a delimiter line are transport padding.
        std::string_view rest = line.substr(2);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
        // Searched from the innermost boundary outwards. When none fits, the last b-- takes b from
        // 0 to the largest size_t, which is the "not found" value tested after the loop.
        size_t b = boundaries.size();
        bool closing = false;
        while (b-- > 0) {
            const std::string& boundary = boundaries[b];
            if (rest == boundary) break;
            if (rest.size() == boundary.size() + 2 && rest.starts_with(boundary) &&
                rest.ends_with("--")) {
                closing = true;
                break;
            }
        }
        // A line such as "-- " above a signature begins like a delimiter but names no open
        // boundary, so it stays text of the part.
        if (b == static_cast<size_t>(-1)) {
            if (part) content.push_back(line);
            continue;
        }
        flush();
        if (closing) {
            // Drops the closed boundary and those nested in it. With A and B open, "--A--" gives b
            // = 0, leaves nothing open and ends the walk; "--B--" leaves A open.
            boundaries.resize(b);
            if (boundaries.empty()) break;
            continue;
        }
        // Keeps the matched level itself, since more parts may follow, but drops deeper ones that
        // were not closed.
        boundaries.resize(b + 1);
        // A part begins: its header lines up to the empty line.
        TStringList headerLines;
        while (i < body.size() && !body[i].empty()) headerLines.push_back(body[i++]);
        // Steps over the empty line. When the preview ends inside the header there is none, and
        // the part still gives its type tokens with no content.
        if (i < body.size()) ++i;
        const PartHeader header = ReadPartHeader(UnfoldHeader(headerLines));
        // A nested multipart opens a level and is no part itself. Once eight levels are open, a
        // deeper one is kept as a plain part: its type is noted, but its lines give no words, as
        // that is not a text type.
        if (header.MediaType.starts_with("multipart/") && !header.Boundary.empty() &&
            boundaries.size() < kMaxJunkMimeDepth) {
            out.Add("type:", header.MediaType);
            boundaries.push_back(header.Boundary);
        } else {
            part = header;
        }
    }
    // A preview may end in the middle of a part, without its closing delimiter; this hands that
    // last part on.
    flush();
}

// The first prefix that fits wins, so "subj:long:" has to stand before "subj:". The "%" stands for
// the token's value; a sentence without one leaves the value out. A new kind of token needs a row
// here, or it is described as a plain word.
constexpr std::pair<std::string_view, std::string_view> kTokenKinds[] = {
    {"from:", "mail from the address \"%\""},
    {"from-dom:", "mail from the domain \"%\""},
    {"from-name:", "the word \"%\" in the sender's name"},
    {"reply-dom:", "replies going to the domain \"%\""},
    {"reply-to:", "replies going to another domain than the sender's"},
    {"path-dom:", "the return path in the domain \"%\""},
    {"rcvd:", "passed through \"%\""},
    {"ip:", "passed through the network %.*"},
    {"subj:long:", "a long run of letters in the subject"},
    {"subj:", "the word \"%\" in the subject"},
    {"msgid-dom:", "a message id from \"%\""},
    {"msgid:", "a message id shaped \"%\""},
    {"mailer:", "written with \"%\""},
    {"type:", "a part of type %"},
    {"charset:", "text in the charset %"},
    {"encoding:", "a part in %"},
    {"file:", "an attached file ending in \"%\""},
    {"field:", "a header field \"%\""},
    {"to:", "recipients: %"},
    {"link:", "a link to \"%\""},
    {"tag:", "HTML with <%>"},
    {"html:", "HTML with %"},
    {"long:", "a long run of letters in the text"},
};

}  // namespace

std::vector<std::string> JunkTokens(const TJunkPreview& preview) {
    Tokenizer out;
    const std::vector<Field> fields = UnfoldHeader(preview.HeaderLines);
    // The header goes first, so a long body cannot push its tokens out when the limit is reached.
    AddHeader(out, fields);
    AddBody(out, ReadPartHeader(fields), preview.BodyLines);
    return out.Take();
}

std::string DescribeJunkToken(std::string_view token) {
    for (const auto& [prefix, words] : kTokenKinds) {
        if (!token.starts_with(prefix)) continue;
        std::string value = DisplayUtf8(token.substr(prefix.size()));
        if (value == "none") {
            if (prefix == "msgid:") return "no message id";
            if (prefix == "mailer:") return "no mail program named";
            if (prefix == "subj:") return "no subject";
        }
        std::string text;
        // The value goes in as it is, and a "%" inside it is not replaced again. "ip:192.0"
        // becomes "passed through the network 192.0.*".
        for (const char c : words) {
            if (c == '%')
                text += value;
            else
                text += c;
        }
        return text;
    }
    // Words of the body carry no prefix and end up here. They cannot be mistaken for another kind,
    // because ":" is not a word byte.
    return "the word \"" + DisplayUtf8(token) + "\"";
}

// The first address of the first From field in lower case, the form list entries are kept in, or
// "" when there is no such field or no address in it.
std::string JunkSenderAddress(const TJunkPreview& preview) {
    const std::vector<Field> fields = UnfoldHeader(preview.HeaderLines);
    const Field* from = FindField(fields, "from");
    if (from == nullptr) return "";
    TIdEMailAddressList list;
    list.ReadField(from->Value);
    return list.Count() > 0 ? LowerCase(list[0].Address) : "";
}

std::string JunkFieldText(const TJunkPreview& preview, std::string_view field) {
    const std::string name = LowerCase(field);
    // "body" is a reserved name here, so a header field called that cannot be reached. The lines
    // are given as they stand in the preview, with base64 or quoted-printable not undone.
    if (name == "body") {
        std::string text;
        for (const std::string& line : preview.BodyLines) {
            text += line;
            text += '\n';
        }
        return DisplayUtf8(text);
    }
    const std::vector<Field> fields = UnfoldHeader(preview.HeaderLines);
    const Field* found = FindField(fields, name);
    // Of several fields with the same name the first is used. A missing field gives "", the same
    // as an empty one.
    return found == nullptr ? "" : DecodedText(found->Value);
}

}  // namespace glp
