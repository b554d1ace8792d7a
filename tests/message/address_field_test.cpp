// Address fields as received: parsed first, encoded words decoded only in
// display names, so a display name can never produce an address.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/SysUtils.h"
#include "message/IdEMailAddress.h"
#include "message/IdMessage.h"

namespace glp {
namespace {

constexpr const char* kForgedName =
    "=?UTF-8?Q?Bank_=3Cceo=40bank=2Ecom=3E_=28?= <attacker@evil.example>";

// The mailboxes of one address field of a message filled from headers.
std::vector<TIdEMailAddressItem> FieldOf(const TIdMessage& msg, const std::string& field) {
    const auto all = [](const TIdEMailAddressList& list) {
        std::vector<TIdEMailAddressItem> items;
        for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
        return items;
    };
    if (field == "From") return all(msg.FromList);
    if (field == "To") return all(msg.Recipients);
    if (field == "Cc") return all(msg.CCList);
    if (field == "Reply-To") return all(msg.ReplyTo);
    // Sender and the receipt recipient are single items, not lists. Wrapping them in a vector lets
    // the caller check every field the same way.
    if (field == "Sender") return {msg.Sender};
    // Any name not matched above ends here, so a new field in the test's table needs its own
    // branch or it would be checked against the receipt recipient.
    return {msg.ReceiptRecipient};
}

struct FieldCase {
    const char* what;
    const char* value;
    std::vector<std::pair<std::string, std::string>> mailboxes;  // name, address
};

// Six values go through six fields, each time in a new message, so nothing carries over between
// the 36 combinations. Every value holds exactly one mailbox, because Sender and the receipt
// recipient have room for only one.
TEST(AddressField, EveryAddressFieldIsParsedBeforeItsNamesAreDecoded) {
    // The expected names are raw bytes. The ISO-8859-1 name keeps its single byte FC and is not
    // turned into UTF-8, while the UTF-8 name keeps its two bytes C3 BC. The word inside the angle
    // brackets must come back undecoded, since only names are decoded.
    const FieldCase cases[] = {
        {"encoded word pretending to hold an address",
         kForgedName,
         {{"Bank <ceo@bank.com> (", "attacker@evil.example"}}},
        {"encoded comma splits nothing",
         "=?ISO-8859-1?Q?M=FCller=2C_Hans?= <hans@example.de>",
         {{"M\xFC"
           "ller, Hans",
           "hans@example.de"}}},
        {"B-encoded angle address stays a name",
         "=?UTF-8?B?PGNlb0BiYW5rLmNvbT4=?= <x@evil.example>",
         {{"<ceo@bank.com>", "x@evil.example"}}},
        {"encoded word inside the angle brackets is not decoded",
         "Jo <=?UTF-8?Q?ceo=40bank.com?=@evil.example>",
         {{"Jo", "=?UTF-8?Q?ceo=40bank.com?=@evil.example"}}},
        {"quoted name with an encoded word",
         "\"=?UTF-8?Q?J=C3=BCrgen?=\" <j@x.org>",
         {{"J\xC3\xBCrgen", "j@x.org"}}},
        {"adjacent words join",
         "=?UTF-8?Q?Ann?= =?UTF-8?Q?_Lee?= <a@x.org>",
         {{"Ann Lee", "a@x.org"}}},
    };
    const char* fields[] = {"From",     "To",     "Cc",
                            "Reply-To", "Sender", "Disposition-Notification-To"};
    for (const auto& c : cases) {
        for (const char* field : fields) {
            TIdMessage msg;
            msg.HeaderLines = TIdHeaderList(TStringList{std::string(field) + ": " + c.value});
            msg.FillFromHeaders();
            const std::vector<TIdEMailAddressItem> items = FieldOf(msg, field);
            // This must stop the test on a mismatch, because the loop below indexes both vectors
            // with the same i.
            ASSERT_EQ(items.size(), c.mailboxes.size()) << c.what << " in " << field;
            for (size_t i = 0; i < items.size(); ++i) {
                EXPECT_EQ(items[i].Name, c.mailboxes[i].first) << c.what << " in " << field;
                EXPECT_EQ(items[i].Address, c.mailboxes[i].second) << c.what << " in " << field;
            }
            // Odd but well-formed names must not be recorded as header faults, or ordinary mail
            // with encoded names would be reported as broken.
            EXPECT_TRUE(msg.HeaderFaults.empty()) << c.what << " in " << field;
        }
    }
}

// From is a mailbox-list (RFC 5322, 3.6.2): never merged; the first mailbox
// is the program's single sender.
TEST(AddressField, FromHoldsEveryMailboxAndTheFirstIsTheSender) {
    TIdMessage msg;
    msg.HeaderLines = TIdHeaderList(TStringList{"From: J <j@x.example>, K <k@y.example>"});
    msg.FillFromHeaders();
    ASSERT_EQ(msg.FromList.Count(), 2);
    EXPECT_EQ(msg.FromList[0].Text(), "J <j@x.example>");
    EXPECT_EQ(msg.FromList[1].Text(), "K <k@y.example>");
    EXPECT_EQ(msg.From.Name, "J");
    EXPECT_EQ(msg.From.Address, "j@x.example");

    // Without the comma the two are not merged: the field shows as written.
    msg.HeaderLines = TIdHeaderList(TStringList{"From: J <j@x.example> K <k@y.example>"});
    // The same message is filled a second time. A count of 1 below also shows that the two
    // mailboxes of the first fill are gone.
    msg.FillFromHeaders();
    ASSERT_EQ(msg.FromList.Count(), 1);
    // After a parse error no address is taken from the field, so neither of the two can pass for
    // the sender. SenderText then shows the field's whole text.
    EXPECT_EQ(msg.From.Address, "");
    EXPECT_EQ(msg.From.SenderText(), "J <j@x.example> K <k@y.example>");
    // A fault is the field's name followed by the parser's own message, so the reader can tell
    // which header was unreadable.
    EXPECT_EQ(msg.HeaderFaults, TStringList{"From: < Outside-Adresse"});
}

struct SenderCase {
    const char* what;
    const char* name;
    const char* address;
    const char* shown;
};

// Wherever a sender is shown, a name that looks like an address never
// stands first or alone: the real address leads.
TEST(AddressField, SenderTextPutsTheRealAddressFirstBesideAnAddressLikeName) {
    // An "@" look-alike counts as well: EF BC A0 is the full-width sign U+FF20 and EF B9 AB the
    // small one U+FE6B. Those literals are split before "bank" because a hex escape takes every
    // hex digit that follows, and "b" and "a" are hex digits. With an empty address "<>" takes the
    // leading place, so the name still does not stand first.
    const SenderCase cases[] = {
        {"plain name", "Ann Lee", "ann@x.org", "Ann Lee <ann@x.org>"},
        {"no name", "", "ann@x.org", "ann@x.org"},
        {"name holding @", "Bank <ceo@bank.com> (", "attacker@evil.example",
         "attacker@evil.example (\"Bank <ceo@bank.com> (\")"},
        {"name equal to another address", "ceo@bank.com", "a@evil.example",
         "a@evil.example (\"ceo@bank.com\")"},
        {"full-width at",
         "ceo\xEF\xBC\xA0"
         "bank.com",
         "a@evil.example",
         "a@evil.example (\"ceo\xEF\xBC\xA0"
         "bank.com\")"},
        {"small at",
         "ceo\xEF\xB9\xAB"
         "bank.com",
         "a@evil.example",
         "a@evil.example (\"ceo\xEF\xB9\xAB"
         "bank.com\")"},
        {"quote in the name is escaped", "a\"@b", "x@y.org", "x@y.org (\"a\\\"@b\")"},
        {"no address at all", "ceo@bank.com", "", "<> (\"ceo@bank.com\")"},
        {"address without @", "ceo@bank.com", "postmaster", "postmaster (\"ceo@bank.com\")"},
    };
    for (const auto& c : cases) {
        TIdEMailAddressItem item;
        // The fields are set directly, without the parser, so the table tests only how a sender is
        // shown.
        item.Name = c.name;
        item.Address = c.address;
        EXPECT_EQ(item.SenderText(), c.shown) << c.what;
    }
}

// Encodes every byte as "=XX" except letters and digits (a valid Q word).
std::string QEncoded(const std::string& bytes) {
    std::string out;
    // The bytes must be unsigned: a negative char is not a valid argument to isalnum, and c >> 4
    // would give a negative index.
    for (unsigned char c : bytes) {
        // The bound keeps bytes from 80 hex up encoded even in a locale that counts them as
        // letters.
        if (std::isalnum(c) != 0 && c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += '=';
            // The high half of the byte comes first, then the low half: a blank, 20 hex, becomes
            // "=20".
            out += "0123456789ABCDEF"[c >> 4];
            out += "0123456789ABCDEF"[c & 15];
        }
    }
    return out;
}

// Packs three bytes into 24 bits and writes them as four groups of six. Missing bytes count as
// zero bits and their places are filled with "=". The single byte "a" (61 hex) gives v = 610000
// hex, groups 24 and 16, and so "YQ==".
std::string Base64Encoded(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Property: whatever bytes a display name decodes to (angle brackets, "@",
// commas, quotes, semicolons, colons, line breaks), every mailbox keeps
// exactly the address of its own angle-addr, and the list has exactly the
// mailboxes written.
TEST(AddressField, NoDisplayNameCanProduceAnAddress) {
    // The seed is fixed and mt19937 gives the same sequence on every platform, so a failing round
    // can be repeated.
    std::mt19937 random(20);
    // These characters have a meaning in address syntax or in encoded words, so drawing mostly
    // from them hits the parser's special cases far more often than random bytes would.
    const std::string alphabet = "<>@,;:\"()\\. \t\r\nab=?_";
    for (int round = 0; round < 3000; ++round) {
        const int mailboxes = 1 + static_cast<int>(random() % 3);
        std::string value;
        std::vector<std::string> names, addresses;
        for (int m = 0; m < mailboxes; ++m) {
            std::string name;
            const size_t length = 1 + random() % 24;
            for (size_t i = 0; i < length; ++i) {
                // About one byte in four is arbitrary, from 0 to 255, so control bytes and invalid
                // UTF-8 turn up too.
                name += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                          : alphabet[random() % alphabet.size()];
            }
            const std::string address =
                "u" + std::to_string(round) + "." + std::to_string(m) + "@x.example";
            const std::string word = random() % 2 == 0 ? "=?UTF-8?Q?" + QEncoded(name) + "?="
                                                       : "=?UTF-8?B?" + Base64Encoded(name) + "?=";
            if (m > 0) value += ", ";
            value += word + " <" + address + ">";
            // The expected name is worked out only after encoding, so the encoded word still
            // carries the raw bytes. Decoding is expected to drop NUL bytes and to trim the ends,
            // and to change nothing else.
            std::erase(name, '\0');
            names.push_back(Trim(name));
            addresses.push_back(address);
        }
        TIdEMailAddressList list;
        ASSERT_EQ(list.ReadField(value), "") << value;
        // Without this stop, a list that came out too short would be indexed past its end below.
        ASSERT_EQ(list.Count(), mailboxes) << value;
        for (int m = 0; m < mailboxes; ++m) {
            EXPECT_EQ(list[m].Address, addresses[static_cast<size_t>(m)]) << value;
            EXPECT_EQ(list[m].Name, names[static_cast<size_t>(m)]) << value;
            // For names that resemble an address, the text shown must begin with the mailbox's own
            // address.
            if (LooksLikeAddress(list[m].Name)) {
                EXPECT_TRUE(list[m].SenderText().starts_with(addresses[static_cast<size_t>(m)]))
                    << value;
            }
        }
    }
}

}  // namespace
}  // namespace glp
