// E-mail addresses: one mailbox as display name plus address, and lists of
// them as found in address-list headers (To, Cc, Reply-To).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/IdException.h"

namespace glp {

// Raised when an "@" appears outside the angle brackets after a bracketed
// address began: "@ Outside-Adresse".
class EIdEmailParseError : public EIdException {
public:
    using EIdException::EIdException;
};

// One mailbox. Name and Address are plain settings; Text converts between
// the pair and the header form.
class TIdEMailAddressItem {
public:
    TIdEMailAddressItem() = default;
    explicit TIdEMailAddressItem(std::string_view text) { SetText(text); }

    std::string Address;
    std::string Name;
    // The item's text as received when it could not be parsed (then Name and
    // Address are empty); "" otherwise.
    std::string Unparsed;

    // Display text: Unparsed when set; else "Name <address>", the name quoted and escaped when it
    // holds characters other than letters, digits, blanks and the atom
    // specials; just the address form when Name is empty.
    std::string Text() const;
    // Parses a header text (untrusted) into Name and Address; both are
    // emptied first (Unparsed too). Encoded words are not decoded (see
    // TIdEMailAddressList::ReadField). Comments are dropped, quotes and escapes removed.
    // Raises EIdEmailParseError "@ Outside-Adresse" for an "@" after a
    // bracketed address, "< Outside-Adresse" for a second bracketed address;
    // Name and Address then keep what was parsed up to that point.
    void SetText(std::string_view text);
    // The address alone in display form: "<local@domain>" when Name is set,
    // bare otherwise; a local part that needs it is quoted (and then always
    // bracketed); "<>" for a name without address; "" when Address has no "@".
    std::string BracketedAddress() const;
    // The form for every place that shows a sender: Text(), except that a
    // display name that looks like an address (LooksLikeAddress) never comes
    // first or alone: the real address leads and the name follows quoted in
    // parentheses, 'attacker@evil.example ("ceo@bank.com")', so a cut-off
    // or careless reading still sees who sent it.
    std::string SenderText() const;
};

// True when name holds an "@" or a look-alike of it (full-width or small
// commercial at), i.e. when a reader could take it for an address.
bool LooksLikeAddress(std::string_view name) noexcept;

// An ordered list of addresses that owns its items.
class TIdEMailAddressList {
public:
    int Count() const noexcept { return static_cast<int>(items_.size()); }
    // Item by 0-based index; raises EStringListError outside the list.
    TIdEMailAddressItem& Items(int index);
    const TIdEMailAddressItem& Items(int index) const;
    TIdEMailAddressItem& operator[](int index) { return Items(index); }
    const TIdEMailAddressItem& operator[](int index) const { return Items(index); }
    // Appends an empty item and returns it (valid until the list changes).
    TIdEMailAddressItem& Add();
    // Removes the item at index; raises EStringListError outside the list.
    void Delete(int index);
    void Clear() noexcept { items_.clear(); }

    // Clears the list, then adds one item per address found in text
    // (untrusted header value): items are split at commas outside quotes
    // and comments, group names ("name:" ... ";") are dropped, items whose
    // display text is empty or "<>" are dropped when they end at a comma or
    // at the end. Does not catch EIdEmailParseError: the items added before
    // stay, the failing one stays with what it parsed.
    void AssignFromText(std::string_view text);
    // Reads an address field as received (untrusted, encoded words still
    // encoded): clears the list, splits it into items like AssignFromText,
    // parses each from the text as written, and only then decodes encoded
    // words in each display name (RFC 2047, 6.2), so no decoded text can
    // become an address or split an item. An item that cannot be parsed is
    // kept with its raw text in Unparsed and the others are read on. Returns
    // the reason of the first item that could not be parsed, "" when every
    // item was read. Never raises EIdEmailParseError.
    std::string ReadField(std::string_view value);
    // Display texts of all items joined by ", " ("" for an empty list).
    std::string JoinedText() const;

private:
    std::vector<TIdEMailAddressItem> items_;
};

}  // namespace glp
