/*
 * Collects the links of a safe tree and compares what a link's text claims with where it leads.
 * The host is taken from the visible text and from the target by separate parsers: the one for
 * text is strict and gives "" for ordinary words, the one for targets expects a URL. The two hosts
 * are then compared, with subdomains counted as equal.
 */
#include "render/LinkCheck.h"

#include "base/SysUtils.h"

namespace glp {

namespace {

void CollectLinks(const SafeNode& node, std::vector<std::pair<std::string, std::string>>& links);

// A node with an empty Element is text; for an element the texts of its children are put together
// without separators.
std::string TextOf(const SafeNode& node) {
    if (node.Element.empty()) return node.Text;
    std::string text;
    for (const SafeNode& child : node.Children) text += TextOf(child);
    return text;
}

// The node is handled before its children, which gives document order. An "a" without href adds
// nothing, but its children are still visited.
void CollectLinks(const SafeNode& node, std::vector<std::pair<std::string, std::string>>& links) {
    if (node.Element == "a") {
        for (const auto& [name, value] : node.Attributes)
            if (name == "href") links.emplace_back(value, Trim(TextOf(node)));
    }
    for (const SafeNode& child : node.Children) CollectLinks(child, links);
}

bool IsHostByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The host a text names when it is a host name, web address or mail
// address and nothing else; "" otherwise.
std::string HostNamedBy(std::string_view text) {
    std::string host = LowerCase(TrimView(text));
    for (const char* prefix : {"http://", "https://", "mailto:"}) {
        if (host.starts_with(prefix)) host.erase(0, std::string_view(prefix).size());
    }
    if (const size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    if (const size_t end = host.find_first_of("/:?#"); end != std::string::npos) host.resize(end);
    while (!host.empty() && host.back() == '.') host.pop_back();
    // A host needs a dot, so a plain word such as "here" names none.
    if (host.find('.') == std::string::npos) return "";
    // A blank fails this test, so "see example.com" is not taken for an address.
    for (const char c : host)
        if (!IsHostByte(c)) return "";
    // The last label of a host name holds a letter ("3.5" is a number).
    const std::string_view last = std::string_view(host).substr(host.rfind('.') + 1);
    bool letter = false;
    for (const char c : last) letter = letter || (c >= 'a' && c <= 'z');
    return letter ? host : "";
}

// The dot before the shared ending is required. For "mail.example.com" (16 bytes) and
// "example.com" (11), index 16 - 11 - 1 = 4 is a dot, so they match; "myexample.com" does not. Two
// different subdomains of one host do not match each other.
bool SameSite(std::string_view a, std::string_view b) {
    const auto within = [](std::string_view inner, std::string_view outer) {
        return inner == outer || (inner.size() > outer.size() && inner.ends_with(outer) &&
                                  inner[inner.size() - outer.size() - 1] == '.');
    };
    return within(a, b) || within(b, a);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> SafeHtmlLinks(const SafeHtml& html) {
    std::vector<std::pair<std::string, std::string>> links;
    CollectLinks(html.Root, links);
    return links;
}

std::string LinkHost(std::string_view url) {
    std::string rest = LowerCase(TrimView(url));
    if (rest.starts_with("mailto:")) {
        rest.erase(0, 7);
        if (const size_t end = rest.find_first_of("?,"); end != std::string::npos) rest.resize(end);
        const size_t at = rest.rfind('@');
        return at == std::string::npos ? "" : rest.substr(at + 1);
    }
    const size_t scheme = rest.find("://");
    if (scheme == std::string::npos) return "";
    rest.erase(0, scheme + 3);
    if (const size_t end = rest.find_first_of("/?#"); end != std::string::npos) rest.resize(end);
    if (const size_t at = rest.rfind('@'); at != std::string::npos) rest.erase(0, at + 1);
    // A bracketed IPv6 address has colons of its own, so a host with "]" is not cut at the last
    // one.
    if (const size_t colon = rest.rfind(':');
        colon != std::string::npos && rest.find(']') == std::string::npos)
        rest.resize(colon);
    while (!rest.empty() && rest.back() == '.') rest.pop_back();
    return rest;
}

std::string OtherHostNamedBy(std::string_view text, std::string_view target) {
    const std::string named = HostNamedBy(text);
    if (named.empty()) return "";
    // A target without a host gives "", which matches no named host, so the named host is returned
    // then as well.
    return SameSite(named, LinkHost(target)) ? "" : named;
}

bool DropsHttps(std::string_view text, std::string_view target) {
    return LowerCase(TrimView(text)).starts_with("https://") &&
           LowerCase(TrimView(target)).starts_with("http://");
}

}  // namespace glp
