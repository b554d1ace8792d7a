// Links of a safe tree and whether a link's visible text names another
// host than the one the link leads to (a common phishing form).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/SafeHtml.h"

namespace glp {

// Every link of the tree as (target, visible text), in document order.
std::vector<std::pair<std::string, std::string>> SafeHtmlLinks(const SafeHtml& html);

// The host of an http, https or mailto URL in lower case ("" when none).
std::string LinkHost(std::string_view url);

// When text (the link's visible text, untrusted) is itself a web address,
// host name or mail address whose host differs from the target's, that
// host in lower case; else "". A host and its subdomains count as the same.
std::string OtherHostNamedBy(std::string_view text, std::string_view target);

// True when text (the link's visible text, untrusted) is an https address
// and the target a plain http one: the link also gives up encryption.
bool DropsHttps(std::string_view text, std::string_view target);

}  // namespace glp
