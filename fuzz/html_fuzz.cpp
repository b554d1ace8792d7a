// Fuzz target: HTML through the parser and the allow-list into the safe
// tree, then into markup and plain text. Beyond crashes, a node that is not
// on the allow-list, an attribute off the list, a link that is not web or
// mail, or a tree deeper than its limit is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "render/SafeHtml.h"

using namespace glp;

namespace {

void CheckNode(const SafeNode& node, int depth) {
    if (depth > kMaxSafeDepth + 1) std::abort();
    if (node.Element.empty()) {
        if (!node.Children.empty() || !node.Attributes.empty()) std::abort();
        return;
    }
    if (depth > 0 && !IsSafeElement(node.Element)) std::abort();
    for (const auto& [name, value] : node.Attributes) {
        if (!IsSafeAttribute(node.Element, name)) std::abort();
        if (name == "href" && !IsSafeLinkTarget(value)) std::abort();
    }
    for (const SafeNode& child : node.Children) CheckNode(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SafeHtml tree =
        BuildSafeTree(std::string_view(reinterpret_cast<const char*>(data), size));
    CheckNode(tree.Root, 0);
    (void)SafeHtmlMarkup(tree);
    (void)SafeHtmlPlainText(tree);
    return 0;
}
