#include "render/SafeHtml.h"

#include <gumbo.h>

#include <algorithm>
#include <array>

#include "base/SysUtils.h"

namespace glp {

namespace {

constexpr std::array kSafeElements = {
    "a",     "abbr",  "b",  "big",   "blockquote", "br",    "caption", "cite",   "code", "dd",
    "del",   "div",   "dl", "dt",    "em",         "h1",    "h2",      "h3",     "h4",   "h5",
    "h6",    "hr",    "i",  "img",   "ins",        "kbd",   "li",      "mark",   "ol",   "p",
    "pre",   "q",     "s",  "samp",  "small",      "span",  "strike",  "strong", "sub",  "sup",
    "table", "tbody", "td", "tfoot", "th",         "thead", "tr",      "tt",     "u",    "ul",
};

// Dropped with everything inside them: code, styles, inputs, embedded
// documents and the head (title, meta refresh, base, style sheets). Forms,
// buttons, lists of options, text areas, <noframes> and <noscript> are
// unwrapped: a browser shows their text (frames and scripts never run
// here), and nothing of them stays that could be used.
constexpr std::array kDroppedElements = {
    "applet", "audio",    "canvas", "embed", "frame",   "frameset", "head",   "iframe",
    "input",  "link",     "math",   "meta",  "noembed", "object",   "script", "style",
    "svg",    "template", "title",  "video", "base",    "param",    "source", "track",
};

// Elements whose text stands on lines of their own, kept as this element.
constexpr std::array kOptionElements = {"option"};

// Elements whose content a browser never shows as text: the tag-dropping
// reading of text too deep to parse leaves it out.
constexpr std::array kHiddenContentElements = {"script", "style", "title", "template"};

// Elements that start or end a line: the tag-dropping reading puts a line
// break in their place.
constexpr std::array kLineBreakingElements = {
    "address", "blockquote", "br", "caption", "dd", "div", "dl", "dt",  "h1",    "h2", "h3",
    "h4",      "h5",         "h6", "hr",      "li", "ol",  "p",  "pre", "table", "tr", "ul",
};

constexpr std::array kTableElements = {"table", "tbody", "td", "tfoot",
                                       "th",    "thead", "tr", "caption"};

// Elements the HTML parser closes by itself or that never hold content:
// they do not count towards the nesting estimate.
constexpr std::array kSelfClosingForEstimate = {
    "area", "base", "br",     "col", "dd",    "dt",     "embed", "hr", "img", "input", "li",
    "link", "meta", "option", "p",   "param", "source", "td",    "th", "tr",  "track", "wbr",
};

template <size_t N>
bool Contains(const std::array<const char*, N>& list, std::string_view name) {
    return std::any_of(list.begin(), list.end(), [&](const char* item) { return name == item; });
}

bool IsDigits(std::string_view text, size_t maxLength) {
    return !text.empty() && text.size() <= maxLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The scheme of a URL in lower case ("" when it has none).
std::string SchemeOf(std::string_view url) {
    const std::string_view trimmed = TrimView(url);
    const size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos || colon == 0) return "";
    const std::string_view scheme = trimmed.substr(0, colon);
    for (const char c : scheme) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!ok) return "";
    }
    return LowerCase(scheme);
}

bool IsRemotePicture(std::string_view src) {
    const std::string scheme = SchemeOf(src);
    return scheme == "http" || scheme == "https" || TrimView(src).starts_with("//");
}

bool IsSafePictureSource(std::string_view src) {
    const std::string scheme = SchemeOf(src);
    if (scheme == "cid") return true;
    if (scheme != "data" || src.size() > kMaxDataPictureBytes) return false;
    const std::string head = LowerCase(TrimView(src).substr(0, 32));
    for (const char* type :
         {"data:image/png", "data:image/jpeg", "data:image/gif", "data:image/webp"}) {
        if (head.starts_with(type)) return true;
    }
    return false;
}

// An attribute value the safe tree keeps, or false to drop the attribute.
bool KeepAttribute(std::string_view element, std::string_view name, std::string_view value) {
    if (!IsSafeAttribute(element, name)) return false;
    if (name == "href") return IsSafeLinkTarget(value);
    if (name == "src") return IsSafePictureSource(value);
    if (name == "width" || name == "height" || name == "colspan" || name == "rowspan" ||
        name == "start" || name == "border" || name == "cellpadding" || name == "cellspacing")
        return IsDigits(value, 4);
    if (name == "align" || name == "valign") {
        const std::string lower = LowerCase(value);
        return lower == "left" || lower == "right" || lower == "center" || lower == "justify" ||
               lower == "top" || lower == "middle" || lower == "bottom";
    }
    return true;  // alt, title: plain text
}

void AppendText(SafeNode& target, std::string_view text) {
    if (!target.Children.empty() && target.Children.back().Element.empty()) {
        target.Children.back().Text += text;
        return;
    }
    SafeNode node;
    node.Text = std::string(text);
    target.Children.push_back(std::move(node));
}

// The name of the tag whose "<" is at html[at] (lower case, "" when it is
// no tag name) and whether it is an end tag.
std::string TagNameAt(std::string_view html, size_t at, bool& closing) {
    closing = at + 1 < html.size() && html[at + 1] == '/';
    const size_t start = at + (closing ? 2 : 1);
    size_t end = start;
    while (end < html.size() && end - start < 16 &&
           ((html[end] >= 'a' && html[end] <= 'z') || (html[end] >= 'A' && html[end] <= 'Z') ||
            (html[end] >= '0' && html[end] <= '9')))
        ++end;
    if (end == start ||
        !((html[start] >= 'a' && html[start] <= 'z') || (html[start] >= 'A' && html[start] <= 'Z')))
        return "";
    return LowerCase(html.substr(start, end - start));
}

bool TooDeepToParse(std::string_view html) {
    int depth = 0;
    for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        bool closing = false;
        const std::string name = TagNameAt(html, at, closing);
        if (name.empty() || Contains(kSelfClosingForEstimate, name)) continue;
        depth += closing ? -1 : 1;
        if (depth < 0) depth = 0;
        if (depth > kMaxHtmlNestingEstimate) return true;
    }
    return false;
}

// Where the end tag of name (lower case) at or after from starts, ignoring
// case; html.size() when there is none.
size_t EndTagAt(std::string_view html, size_t from, std::string_view name) {
    for (size_t at = html.find("</", from); at != std::string_view::npos;
         at = html.find("</", at + 2)) {
        bool closing = false;
        if (TagNameAt(html, at, closing) == name) return at;
    }
    return html.size();
}

// How much of html is parsed: up to the start tag after kMaxParsedElements
// of them (a "<" and a letter), else all of it.
size_t ParsedLength(std::string_view html) {
    int tags = 0;
    for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        const char next = at + 1 < html.size() ? html[at + 1] : '\0';
        if (!((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'))) continue;
        if (++tags > kMaxParsedElements) return at;
    }
    return html.size();
}

// Where the tag or markup declaration that starts at html[at] ends (after
// its ">"; html.size() when it never closes). Quoted attribute values may
// hold ">".
size_t TagEnd(std::string_view html, size_t at) {
    if (html.substr(at, 4) == "<!--") {
        const size_t close = html.find("-->", at + 4);
        return close == std::string_view::npos ? html.size() : close + 3;
    }
    char quote = 0;
    for (size_t i = at + 1; i < html.size(); ++i) {
        const char c = html[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if ((c == '"' || c == '\'') && html[i - 1] == '=') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return html.size();
}

// The visible text of html without parsing it into a tree: tags,
// comments and declarations dropped, the content of kHiddenContentElements
// too, a "<br>" where a line ends. Character references stay for the
// parser. The result nests nothing, so it parses in linear time.
std::string TagsDropped(std::string_view html) {
    std::string out;
    bool lineEnded = true;
    size_t at = 0;
    while (at < html.size()) {
        const size_t open = html.find('<', at);
        const std::string_view text =
            html.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at);
        out += text;
        if (!TrimView(text).empty()) lineEnded = false;
        if (open == std::string_view::npos) break;
        const char next = open + 1 < html.size() ? html[open + 1] : '\0';
        bool closing = false;
        const std::string name = TagNameAt(html, open, closing);
        if (name.empty() && next != '!' && next != '?' && next != '/') {
            // A "<" that starts no tag is text.
            out += "&lt;";
            lineEnded = false;
            at = open + 1;
            continue;
        }
        at = TagEnd(html, open);
        if (!closing && Contains(kHiddenContentElements, name)) {
            const size_t close = EndTagAt(html, at, name);
            at = close == html.size() ? close : TagEnd(html, close);
        } else if (Contains(kLineBreakingElements, name) && !lineEnded) {
            out += "<br>";
            lineEnded = true;
        }
    }
    return out;
}

// One open node of the walk over the parsed tree; the walk keeps its own
// stack, so a deep document never deepens the call stack.
struct Frame {
    const GumboVector* children;
    unsigned next;
    SafeNode* target;
    int depth;       // kept elements above target, target included
    bool tablesOff;  // inside an unwrapped table: its parts are unwrapped too
};

class TreeBuilder {
public:
    explicit TreeBuilder(SafeHtml& result) : result_(result) {}

    void Walk(const GumboNode* document) {
        std::vector<Frame> stack;
        stack.push_back({&document->v.document.children, 0, &result_.Root, 0, false});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next >= frame.children->length) {
                stack.pop_back();
                continue;
            }
            const auto* node = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
            switch (node->type) {
                case GUMBO_NODE_TEXT:
                case GUMBO_NODE_WHITESPACE:
                case GUMBO_NODE_CDATA:
                    AppendText(*frame.target, node->v.text.text);
                    break;
                case GUMBO_NODE_ELEMENT: {
                    const Frame child = Enter(frame, node);
                    if (child.children != nullptr) stack.push_back(child);
                    break;
                }
                default:  // comments, templates
                    break;
            }
        }
    }

private:
    // Decides what becomes of an element: dropped (a frame without
    // children), unwrapped (its children go to the same target) or kept.
    Frame Enter(const Frame& parent, const GumboNode* node) {
        const GumboElement& element = node->v.element;
        std::string name;
        if (element.tag == GUMBO_TAG_UNKNOWN) {
            GumboStringPiece original = element.original_tag;
            gumbo_tag_from_original_text(&original);
            name = LowerCase(std::string_view(original.data, original.length));
        } else {
            name = gumbo_normalized_tagname(element.tag);
        }
        Frame child{&element.children, 0, parent.target, parent.depth, parent.tablesOff};
        if (Contains(kDroppedElements, name)) return {nullptr, 0, nullptr, 0, false};
        if (name == "img") {
            KeepPicture(*parent.target, element);
            return {nullptr, 0, nullptr, 0, false};
        }
        if (Contains(kOptionElements, name)) name = "div";
        if (!IsSafeElement(name) || parent.depth >= kMaxSafeDepth) return child;
        const bool tablePart = Contains(kTableElements, name);
        if (tablePart && parent.tablesOff) return child;
        if (name == "table" && ++tables_ > kMaxSafeTables) {
            child.tablesOff = true;
            return child;
        }
        if (elements_ >= kMaxSafeElements) {
            result_.Cut = true;
            return child;
        }
        ++elements_;
        SafeNode kept;
        kept.Element = name;
        CopyAttributes(name, element, kept);
        parent.target->Children.push_back(std::move(kept));
        child.target = &parent.target->Children.back();
        child.depth = parent.depth + 1;
        return child;
    }

    void KeepPicture(SafeNode& target, const GumboElement& element) {
        const GumboAttribute* src = gumbo_get_attribute(&element.attributes, "src");
        if (src != nullptr && IsRemotePicture(src->value)) {
            ++result_.RemotePictures;
            return;
        }
        if (src == nullptr || !IsSafePictureSource(src->value) || elements_ >= kMaxSafeElements)
            return;
        ++elements_;
        SafeNode picture;
        picture.Element = "img";
        CopyAttributes("img", element, picture);
        target.Children.push_back(std::move(picture));
    }

    static void CopyAttributes(std::string_view name, const GumboElement& element, SafeNode& node) {
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            const std::string attributeName = LowerCase(attribute->name);
            if (KeepAttribute(name, attributeName, attribute->value))
                node.Attributes.emplace_back(attributeName, attribute->value);
        }
    }

    SafeHtml& result_;
    int tables_ = 0;
    int elements_ = 0;
};

void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
}

bool IsVoid(std::string_view element) {
    return element == "br" || element == "hr" || element == "img";
}

void AppendMarkup(std::string& out, const SafeNode& node) {
    if (node.Element.empty()) {
        AppendEscaped(out, node.Text);
        return;
    }
    out += '<';
    out += node.Element;
    for (const auto& [name, value] : node.Attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        AppendEscaped(out, value);
        out += '"';
    }
    out += '>';
    if (IsVoid(node.Element)) return;
    for (const SafeNode& child : node.Children) AppendMarkup(out, child);
    out += "</";
    out += node.Element;
    out += '>';
}

// Plain text with paragraphs: blanks collapse, breaks wait until text
// follows, so empty elements leave no empty lines.
class PlainWriter {
public:
    void Text(std::string_view text, bool pre) {
        for (const char c : text) {
            if (!pre && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')) {
                space_ = true;
                continue;
            }
            if (pre && c == '\n') {
                HardBreak();
                continue;
            }
            if (c == '\r') continue;
            Flush();
            if (space_ && !lineStart_) out_ += ' ';
            space_ = false;
            out_ += c;
            lineStart_ = false;
        }
    }
    // Asks for the next text to start after n line breaks (1: new line,
    // 2: new paragraph).
    void Break(int n) {
        if (n == 0) return;
        if (!out_.empty()) breaks_ = std::max(breaks_, n);
        space_ = false;
    }
    void HardBreak() {
        Flush();
        out_ += '\n';
        lineStart_ = true;
        space_ = false;
    }
    // Text written right away, after any pending breaks and blank.
    void Mark(std::string_view text) {
        Text(text, true);
        space_ = false;
    }
    void Space() { space_ = true; }
    size_t Size() const { return out_.size(); }
    std::string_view Since(size_t at) const { return std::string_view(out_).substr(at); }
    void PushQuote() { quote_ += "> "; }
    void PopQuote() { quote_.resize(quote_.size() >= 2 ? quote_.size() - 2 : 0); }
    std::string Take() { return std::move(out_); }

private:
    void Flush() {
        for (int i = 0; i < breaks_; ++i) {
            out_ += '\n';
            lineStart_ = true;
        }
        breaks_ = 0;
        if (lineStart_ && !quote_.empty()) {
            out_ += quote_;
            lineStart_ = false;
            space_ = false;
        }
    }

    std::string out_;
    std::string quote_;
    int breaks_ = 0;
    bool space_ = false;
    bool lineStart_ = true;
};

std::string AttributeOf(const SafeNode& node, std::string_view name) {
    for (const auto& [key, value] : node.Attributes) {
        if (key == name) return value;
    }
    return "";
}

int BreaksAround(std::string_view element) {
    if (element == "p" || element == "blockquote" || element == "ul" || element == "ol" ||
        element == "table" || element == "pre" || element == "dl" ||
        (element.size() == 2 && element[0] == 'h' && element[1] >= '1' && element[1] <= '6'))
        return 2;
    if (element == "div" || element == "li" || element == "tr" || element == "dt" ||
        element == "dd" || element == "caption")
        return 1;
    return 0;
}

struct PlainContext {
    bool pre = false;
    int listDepth = 0;
    bool ordered = false;
    int number = 0;
};

void AppendPlain(PlainWriter& out, const SafeNode& node, PlainContext& context) {
    if (node.Element.empty()) {
        out.Text(node.Text, context.pre);
        return;
    }
    const std::string& name = node.Element;
    if (name == "br") {
        out.HardBreak();
        return;
    }
    if (name == "hr") {
        out.Break(1);
        out.Mark("----");
        out.Break(1);
        return;
    }
    if (name == "img") {
        const std::string alt = Trim(AttributeOf(node, "alt"));
        if (!alt.empty()) out.Text("[" + alt + "]", false);
        return;
    }
    const int breaks =
        context.listDepth > 0 && (name == "ul" || name == "ol") ? 1 : BreaksAround(name);
    out.Break(breaks);
    if (name == "blockquote") out.PushQuote();
    if (name == "li") {
        const std::string indent(static_cast<size_t>(std::max(0, context.listDepth - 1)) * 2, ' ');
        out.Mark(indent + (context.ordered ? std::to_string(++context.number) + ". " : "* "));
    }
    if ((name == "td" || name == "th")) out.Space();

    PlainContext inner = context;
    if (name == "pre") inner.pre = true;
    if (name == "ul" || name == "ol") {
        inner.listDepth = context.listDepth + 1;
        inner.ordered = name == "ol";
        inner.number = 0;
        const std::string start = AttributeOf(node, "start");
        if (!start.empty()) inner.number = std::stoi(start) - 1;
    }
    // Struck-through text keeps a mark: an old price reads as old.
    const bool struck = name == "s" || name == "strike" || name == "del";
    if (struck) out.Text("~~", false);
    const size_t textStart = out.Size();
    for (const SafeNode& child : node.Children) AppendPlain(out, child, inner);
    if (struck) out.Text("~~", false);
    if (name == "a") {
        const std::string href = AttributeOf(node, "href");
        const std::string shown = Trim(out.Since(textStart));
        if (!href.empty() && shown != href && "mailto:" + shown != href)
            out.Text(" <" + href + ">", false);
    }
    if (name == "blockquote") out.PopQuote();
    out.Break(breaks);
}

}  // namespace

bool IsSafeElement(std::string_view element) {
    return Contains(kSafeElements, element);
}

bool IsSafeAttribute(std::string_view element, std::string_view attribute) {
    if (attribute == "title") return true;
    if (element == "a") return attribute == "href";
    if (element == "img")
        return attribute == "src" || attribute == "alt" || attribute == "width" ||
               attribute == "height";
    if (element == "td" || element == "th")
        return attribute == "colspan" || attribute == "rowspan" || attribute == "align" ||
               attribute == "valign";
    if (element == "table")
        return attribute == "border" || attribute == "cellpadding" || attribute == "cellspacing";
    if (element == "ol") return attribute == "start";
    if (element == "p" || element == "div" || (element.size() == 2 && element[0] == 'h'))
        return attribute == "align";
    return false;
}

bool IsSafeLinkTarget(std::string_view url) {
    const std::string scheme = SchemeOf(url);
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

SafeHtml BuildSafeTree(std::string_view html) {
    SafeHtml result;
    result.Root.Element = "body";
    std::string flat;
    if (TooDeepToParse(html)) {
        result.Refused = true;
        flat = TagsDropped(html);
        html = flat;
    }
    const size_t parsed = ParsedLength(html);
    result.Cut = parsed < html.size();
    GumboOptions options = kGumboDefaultOptions;
    // The parse errors are of no use here; recording them only costs memory.
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), parsed);
    if (output == nullptr) {
        result.Refused = true;
        return result;
    }
    TreeBuilder(result).Walk(output->document);
    gumbo_destroy_output(&options, output);
    return result;
}

std::string SafeHtmlMarkup(const SafeHtml& html) {
    std::string out = "<html><body>";
    for (const SafeNode& child : html.Root.Children) AppendMarkup(out, child);
    out += "</body></html>";
    return out;
}

std::string SafeHtmlPlainText(const SafeHtml& html) {
    PlainWriter out;
    PlainContext context;
    for (const SafeNode& child : html.Root.Children) AppendPlain(out, child, context);
    return out.Take();
}

}  // namespace glp
