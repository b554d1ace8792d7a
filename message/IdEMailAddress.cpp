#include "message/IdEMailAddress.h"

#include "base/SysUtils.h"
#include "message/IdCoderHeader.h"

namespace glp {

namespace {

constexpr std::string_view kAtomSpecials = "!#$%&'*+-/=?_`{}|~";
// Characters that make a text more than a bare address.
constexpr std::string_view kAddressSpecials = "(\"< @\t";
// Characters that make a text more than one bare list item.
constexpr std::string_view kListSpecials = ":;(\", \t";

// "@" and the look-alikes a display name could use to pass for an address:
// the full-width (U+FF20) and small (U+FE6B) commercial at, in UTF-8.
constexpr std::string_view kAtSigns[] = {"@", "\xEF\xBC\xA0", "\xEF\xB9\xAB"};

bool IsAtomChar(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kAtomSpecials.find(c) != std::string_view::npos;
}

bool IsNameChar(char c) noexcept {
    return c == ' ' || IsAtomChar(c);
}

// Backslash before every backslash and double quote.
std::string Escaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// Trims s in place. Cheap when s already begins with a non-blank, so a name
// trimmed at every "<" of a long hostile text is not copied each time.
void TrimInPlace(std::string& s) {
    while (!s.empty() && IsTrimByte(s.back())) s.pop_back();
    size_t first = 0;
    while (first < s.size() && IsTrimByte(s[first])) ++first;
    s.erase(0, first);
}

bool ContainsAny(std::string_view s, std::string_view set) noexcept {
    return s.find_first_of(set) != std::string_view::npos;
}

// The characters the address scan looks for next, by its state.
std::string_view AddressSearchSet(int depth, bool inQuote, bool atSeen, bool bracketSeen,
                                  bool inAddress) noexcept {
    if (depth > 0) return "()\\";
    if (inQuote) return "\"\\";
    if (atSeen && bracketSeen) return ".>(";
    if (atSeen) return ".( ";
    if (inAddress) return "\"(@>";
    return kAddressSpecials;
}

std::string_view ListSearchSet(int depth, bool inQuote) noexcept {
    if (depth > 0) return "(\\)";
    if (inQuote) return "\"\\";
    return kListSpecials;
}

}  // namespace

void TIdEMailAddressItem::SetText(std::string_view text) {
    Address.clear();
    Name.clear();
    Unparsed.clear();
    const std::string trimmed = Trim(text);
    std::string_view v = trimmed;
    if (v.empty()) return;
    if (!ContainsAny(v, kAddressSpecials)) {
        Address = v;
        return;
    }

    bool inAddress = false, bracketSeen = false, inQuote = false, atSeen = false;
    int depth = 0;
    for (;;) {
        const size_t p =
            v.find_first_of(AddressSearchSet(depth, inQuote, atSeen, bracketSeen, inAddress));
        if (p == std::string_view::npos) break;
        const std::string_view before = v.substr(0, p);
        const std::string_view after = v.substr(p + 1);
        const char c = v[p];
        switch (c) {
            case ' ':
            case '\t':
                if (p == 0) {
                    // a leading blank is just dropped
                } else if (atSeen) {
                    Address += Trim(before);
                } else {
                    Name += before;
                    Name += c;
                }
                // A bare address ends at a blank after its domain (or after
                // a comment there): a word after it, such as a second
                // address without a comma, is never glued on.
                if (atSeen && !Address.empty() && Address.back() != '.' && Address.back() != '@') {
                    const std::string_view rest = TrimView(after);
                    if (!rest.empty() && rest.front() != '.' && rest.front() != '(')
                        throw EIdEmailParseError(rest.find('@') != std::string_view::npos
                                                     ? "@ Outside-Adresse"
                                                     : "Text nach der Adresse");
                }
                v = after;
                break;
            case '"':
                if (inQuote) {
                    (bracketSeen ? Address : Name) += Trim(before);
                    v = after;
                    inQuote = false;
                } else {
                    inQuote = true;
                    // Drops the quote itself whenever it directly follows the
                    // previous special character, which is the usual case.
                    v.remove_prefix(1);
                }
                break;
            case '(':
                ++depth;
                if (p > 0) {
                    if (inAddress)
                        Address += Trim(before);
                    else if (depth == 1)
                        Name += before;
                }
                v = after;
                break;
            case ')':
                --depth;
                v = after;
                break;
            case '.':
                if (bracketSeen) {
                    Address += Trim(before);
                    Address += '.';
                    size_t skip = 0;
                    while (skip < after.size() && IsTrimByte(after[skip])) ++skip;
                    v = after.substr(skip);
                } else {
                    Address += before;
                    Address += '.';
                    v = after;
                }
                break;
            case '<':
                // A second address after a complete one: two mailboxes
                // without a comma are never merged into one.
                if (bracketSeen && !inAddress) throw EIdEmailParseError("< Outside-Adresse");
                Name += before;
                TrimInPlace(Name);
                bracketSeen = true;
                inAddress = true;
                v = after;
                break;
            case '>':
                inAddress = false;
                atSeen = false;
                Address += Trim(before);
                v = after;
                break;
            case '@':
                atSeen = true;
                if (!inAddress && bracketSeen) throw EIdEmailParseError("@ Outside-Adresse");
                inAddress = true;
                Address += before;
                Address += '@';
                v = after;
                break;
            case '\\':
                if (after.empty()) {
                    v = after;
                    break;
                }
                if (inQuote) {
                    std::string& target = inAddress ? Address : Name;
                    target += before;
                    target += after[0];
                }
                v = after.substr(1);
                break;
        }
    }
    if (inAddress && !bracketSeen) Address += Trim(v);
}

std::string TIdEMailAddressItem::BracketedAddress() const {
    if (Address.empty()) return Name.empty() ? "" : "<>";
    const size_t at = Address.rfind('@');
    std::string local, domain;
    if (at != std::string::npos) {
        local = Address.substr(0, at);
        domain = Address.substr(at);
    }
    size_t firstOther = 0;
    while (firstOther < local.size() && IsAtomChar(local[firstOther])) ++firstOther;
    if (firstOther == local.size() || local[firstOther] == '.')
        return Name.empty() ? local + domain : "<" + local + domain + ">";
    return "<\"" + Escaped(local) + "\"" + domain + ">";
}

std::string TIdEMailAddressItem::Text() const {
    if (!Unparsed.empty()) return Unparsed;
    if (Name.empty() || Name == UpperCase(Address)) return BracketedAddress();
    bool plainName = true;
    for (char c : Name) plainName = plainName && IsNameChar(c);
    if (plainName) return Name + " " + BracketedAddress();
    return "\"" + Escaped(Name) + "\" " + BracketedAddress();
}

std::string TIdEMailAddressItem::SenderText() const {
    if (!Unparsed.empty() || !LooksLikeAddress(Name)) return Text();
    std::string address = Address.find('@') == std::string::npos ? Address : BracketedAddress();
    if (address.empty()) address = "<>";
    if (address.size() > 2 && address.front() == '<' && address.back() == '>')
        address = address.substr(1, address.size() - 2);
    return address + " (\"" + Escaped(Name) + "\")";
}

bool LooksLikeAddress(std::string_view name) noexcept {
    for (std::string_view at : kAtSigns)
        if (name.find(at) != std::string_view::npos) return true;
    return false;
}

TIdEMailAddressItem& TIdEMailAddressList::Items(int index) {
    if (index < 0 || index >= Count()) throw EStringListError::ForIndex(index);
    return items_[static_cast<size_t>(index)];
}

const TIdEMailAddressItem& TIdEMailAddressList::Items(int index) const {
    if (index < 0 || index >= Count()) throw EStringListError::ForIndex(index);
    return items_[static_cast<size_t>(index)];
}

TIdEMailAddressItem& TIdEMailAddressList::Add() {
    return items_.emplace_back();
}

void TIdEMailAddressList::Delete(int index) {
    if (index < 0 || index >= Count()) throw EStringListError::ForIndex(index);
    items_.erase(items_.begin() + index);
}

namespace {

// Where a list item's text ended.
enum class ItemEnd { Comma, Semicolon, End };

// Cuts text (untrusted) into the texts of its items: at commas outside
// quotes and comments; a group name ("name:") goes with everything collected
// before it, and its closing ";" ends an item too. Calls take(item, end)
// for every item text, empty ones included.
template <class Take>
void SplitAddressList(std::string_view text, Take take) {
    std::string cur;
    bool inQuote = false;
    int depth = 0;
    std::string_view v = text;
    for (;;) {
        const size_t p = v.find_first_of(ListSearchSet(depth, inQuote));
        if (p == std::string_view::npos) break;
        const std::string_view before = v.substr(0, p);
        const std::string_view through = v.substr(0, p + 1);
        std::string_view after = v.substr(p + 1);
        switch (v[p]) {
            case ' ':
            case '\t':
                cur += through;
                break;
            case '"':
                cur += through;
                inQuote = !inQuote;
                break;
            case '(':
                ++depth;
                cur += through;
                break;
            case ')':
                --depth;
                cur += through;
                break;
            case ',':
                cur += before;
                take(std::string_view(cur), ItemEnd::Comma);
                cur.clear();
                break;
            case ':':
                // A group name goes, with everything collected before it.
                cur.clear();
                break;
            case ';':
                cur += before;
                take(std::string_view(cur), ItemEnd::Semicolon);
                cur.clear();
                break;
            case '\\': {
                const size_t escaped = after.empty() ? 0 : 1;
                cur += v.substr(0, p + 1 + escaped);
                after.remove_prefix(escaped);
                break;
            }
        }
        v = after;
    }
    cur += v;
    take(std::string_view(cur), ItemEnd::End);
}

// Whether an item parsed from a text that ended at end stays in the list:
// one that displays as nothing or "<>" goes, except before a ";".
bool KeepsItem(const TIdEMailAddressItem& item, std::string_view text, ItemEnd end) {
    if (end == ItemEnd::Semicolon) return !Trim(text).empty();
    const std::string shown = Trim(item.Text());
    return !shown.empty() && shown != "<>";
}

}  // namespace

void TIdEMailAddressList::AssignFromText(std::string_view text) {
    Clear();
    if (Trim(text).empty()) return;
    if (!ContainsAny(text, kListSpecials)) {
        Add().SetText(TrimLeft(text));
        return;
    }
    SplitAddressList(text, [this](std::string_view itemText, ItemEnd end) {
        if (end != ItemEnd::Semicolon && Trim(itemText).empty()) return;
        TIdEMailAddressItem& item = Add();
        item.SetText(TrimLeft(itemText));
        if (!KeepsItem(item, itemText, end)) Delete(Count() - 1);
    });
}

std::string TIdEMailAddressList::ReadField(std::string_view value) {
    Clear();
    std::string fault;
    if (Trim(value).empty()) return fault;
    const auto read = [this, &fault](std::string_view itemText, ItemEnd end, bool keepAlways) {
        if (end != ItemEnd::Semicolon && Trim(itemText).empty()) return;
        TIdEMailAddressItem& item = Add();
        try {
            item.SetText(TrimLeft(itemText));
        } catch (const EIdEmailParseError& e) {
            item.Name.clear();
            item.Address.clear();
            item.Unparsed = Trim(itemText);
            if (fault.empty()) fault = e.Message();
            return;
        }
        if (!keepAlways && !KeepsItem(item, itemText, end)) {
            Delete(Count() - 1);
            return;
        }
        // Only now, with the address taken from the text as written, are
        // encoded words decoded, and only in the display name (RFC 2047,
        // 6.2): nothing decoded can become an address or a separator.
        item.Name = Trim(DecodeHeaderText(item.Name));
    };
    // One word is kept as it is, like AssignFromText does.
    if (!ContainsAny(value, kListSpecials)) {
        read(value, ItemEnd::End, true);
    } else {
        SplitAddressList(
            value, [&read](std::string_view itemText, ItemEnd end) { read(itemText, end, false); });
    }
    return fault;
}

std::string TIdEMailAddressList::JoinedText() const {
    std::string out;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out += ", ";
        out += items_[i].Text();
    }
    return out;
}

}  // namespace glp
