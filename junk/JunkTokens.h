// The tokens the junk filter learns and scores: words of the text and
// facts of the header, each marked with where it was found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "junk/JunkPreview.h"

namespace glp {

// Tokens taken from one message at most; the rest is not read. Bounds the
// time of scoring and learning and the size of a learned record.
inline constexpr size_t kMaxJunkTokensPerMessage = 3000;
// Shortest and longest word kept as it is (bytes). Longer words become one
// token that says only their first letter and rough length.
inline constexpr size_t kMinJunkWordBytes = 3;
inline constexpr size_t kMaxJunkWordBytes = 24;
// Received lines read from the top of a header; relays further down are
// the same for every message of a mailbox.
inline constexpr int kMaxJunkReceivedLines = 6;

// The tokens of a message's preview (untrusted), each once, in the order
// first found. A token is printable UTF-8 without blanks. Its prefix says
// where it came from:
//   "from:" sender address, "from-dom:" sender domain, "from-name:" a word of
//   the sender's name, "reply-dom:" Reply-To domain, "reply-to:other" a
//   Reply-To domain that is not the sender's, "path-dom:" Return-Path domain,
//   "rcvd:" a host a Received line names, "ip:" the first two parts of
//   a Received IPv4 address, "subj:" a word of the subject, "msgid:" the
//   shape of the Message-ID, "msgid-dom:" its domain, "mailer:" a word of
//   X-Mailer or User-Agent, "type:" a media type, "charset:", "encoding:"
//   a transfer encoding, "file:" an attachment's file name ending,
//   "field:" the name of a header field, "to:" how many recipients,
//   "link:" a link's host, "tag:" an HTML element, "long:" a long word;
//   words of the body have no prefix.
// Encoded words and charsets are decoded and HTML is read as its visible
// text and links. Never raises for bad input; bounded by the limits above.
std::vector<std::string> JunkTokens(const TJunkPreview& preview);

// A token in words for a reason shown to a person: 'the word "free" in the
// subject', 'mail from the domain "example.com"'.
std::string DescribeJunkToken(std::string_view token);

// The first From address of the preview, lower case ("" when there is none).
std::string JunkSenderAddress(const TJunkPreview& preview);

// The value of a header field (first of that name) with encoded words
// decoded, read as UTF-8 (invalid bytes as Windows-1252); for "body" the
// readable text of the preview's body lines.
std::string JunkFieldText(const TJunkPreview& preview, std::string_view field);

}  // namespace glp
