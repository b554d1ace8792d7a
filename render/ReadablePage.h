// The readable page of a message, built by one call: what the viewer's
// Readable tab and `glp show --text` show, and what a reader needs beside
// it (notices, links, pictures).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "message/IdMessage.h"

namespace glp {

// Markup: an HTML body as the markup of its safe tree (plain text stays
// text). Text: every body as plain UTF-8 text, lines separated by "\n".
enum class ReadablePageForm { Markup, Text };

// A picture the page shows from one of the message's own parts.
struct ReadablePagePicture {
    // The "cid:" URL as the page writes it (untrusted message text).
    std::string Url;
    // The part's index in PartList and where its bytes are stored.
    int PartIndex = -1;
    std::string StoragePath;
};

struct ReadablePage {
    // True when Content is markup (an HTML body in the Markup form).
    bool IsMarkup = false;
    // The chosen part's index in PartList; -1 for the message's own body.
    int PartIndex = -1;
    // The charset used ("" when none was declared).
    std::string Charset;
    // The page: markup or plain text, see IsMarkup.
    std::string Content;
    // Lines for the reader about how the body is shown, in English.
    std::vector<std::string> Notices;
    // Every link of an HTML body as (target, visible text), in document
    // order; empty for plain text.
    std::vector<std::pair<std::string, std::string>> Links;
    // Remote pictures the page left out (never fetched).
    int RemotePictures = 0;
    // The cid: pictures whose Content-ID names an attachment of the
    // message, in document order; a URL that names no part is not listed.
    std::vector<ReadablePagePicture> PartPictures;
};

// Chooses the readable body of msg as ChooseReadableBody does (preferPlain
// turns the order of HTML and plain text around) and builds the page in
// form. Never raises for bad input.
ReadablePage BuildReadablePage(const TIdMessage& msg, bool preferPlain, ReadablePageForm form);

}  // namespace glp
