// HTML (untrusted) parsed by an HTML5 parser (gumbo) and rebuilt from the
// parsed tree by an allow-list into a safe tree: text, paragraphs, headings,
// lists, tables, links, pictures and simple inline styles. Everything not on
// the list is dropped, never escaped and kept: scripts, styles and style
// attributes, form controls, frames, objects, event attributes, <base>,
// <meta> and links to style sheets never pass (the text of a form stays). Nothing here fetches
// anything.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glp {

// Elements nested deeper than this are unwrapped (their text stays), so
// nothing that walks the safe tree recurses without bound.
inline constexpr int kMaxSafeDepth = 48;
// Tables beyond this count are unwrapped (their cells become plain flow),
// so a message cannot make the layout engine build thousands of tables.
inline constexpr int kMaxSafeTables = 64;
// Elements kept in all; later ones are unwrapped (text stays) and the tree
// is marked as cut. Bounds memory and layout time.
inline constexpr int kMaxSafeElements = 100000;
// The HTML parser holds every element of the text (some hundreds of bytes
// each, whatever becomes of it here): text from the start tag past this
// many on is not parsed and the tree is marked as cut. Bounds the parser's
// memory and time for a part made of many tiny elements.
inline constexpr int kMaxParsedElements = kMaxSafeElements + kMaxSafeElements / 2;
// The HTML parser's time grows with the square of the depth of open
// elements: text whose estimated depth (start tags less end tags, leaving out
// the elements that close themselves) passes this is not parsed at all.
inline constexpr int kMaxHtmlNestingEstimate = 4000;
// Largest data: picture (its URL length) kept; larger ones are dropped.
inline constexpr size_t kMaxDataPictureBytes = 1024 * 1024;

// A node of the safe tree: an element (Element is its lower-case name, one
// of the allowed ones) or a text node (Element empty, Text in UTF-8).
struct SafeNode {
    std::string Element;
    std::string Text;
    std::vector<std::pair<std::string, std::string>> Attributes;
    std::vector<SafeNode> Children;
};

struct SafeHtml {
    // The body: Element "body", the rebuilt content as its children.
    SafeNode Root;
    // Pictures with an http, https or protocol-relative source: dropped,
    // never fetched (fetching would tell the sender the mail was read).
    int RemotePictures = 0;
    // True when kMaxSafeElements or kMaxParsedElements was reached.
    bool Cut = false;
    // True when the text was too deeply nested to parse (see
    // kMaxHtmlNestingEstimate): its tags were dropped without building a
    // tree of them, and the tree holds only its visible text and line breaks.
    bool Refused = false;
};

// True for the element names the safe tree may hold.
bool IsSafeElement(std::string_view element);
// True for the attribute names the safe tree may hold on element.
bool IsSafeAttribute(std::string_view element, std::string_view attribute);
// True for an http, https or mailto URL (the links the safe tree keeps).
bool IsSafeLinkTarget(std::string_view url);

// Parses html (UTF-8, untrusted) and rebuilds it. Never raises for bad input.
SafeHtml BuildSafeTree(std::string_view html);

// The safe tree as HTML markup (every text and attribute value escaped).
std::string SafeHtmlMarkup(const SafeHtml& html);

// The safe tree as plain text: paragraphs apart by an empty line, list
// items with "* " or "1. ", cells of a row side by side, quotes with "> ",
// links as "text <url>" (the URL alone when the text is the URL), pictures
// as their alt text in brackets.
std::string SafeHtmlPlainText(const SafeHtml& html);

}  // namespace glp
