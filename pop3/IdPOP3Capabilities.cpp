// The capability step ("CAPA", RFC 2449): which optional commands and
// behaviours the server offers this session.
#include "base/SysUtils.h"
#include "pop3/IdPOP3.h"

namespace glp {

namespace {

// The line that ends a POP3 multi-line reply.
constexpr std::string_view kDataEndLine = ".";

// The first word of a capability line: its name.
std::string_view CapabilityName(std::string_view line) {
    return line.substr(0, line.find(' '));
}

}  // namespace

bool TIdPOP3::QueryCapabilities() {
    capabilities_.clear();
    capabilitiesAsked_ = true;
    capabilitiesAnswered_ = false;
    if (RunCommand("CAPA", -1) != kPOP3ReplyOK) return false;
    capabilitiesAnswered_ = true;
    for (std::string line = ReceiveLine(); line != kDataEndLine; line = ReceiveLine()) {
        if (line.empty() || capabilities_.size() >= kMaxCapabilityLines) continue;
        // A capability never starts with a dot; an escaped line is unstuffed
        // anyway so that the listing is read the way every listing is.
        if (line.size() > 1 && line[0] == '.') line.erase(0, 1);
        capabilities_.push_back(std::move(line));
    }
    return true;
}

bool TIdPOP3::HasCapability(std::string_view name) const {
    for (const std::string& line : capabilities_) {
        if (SameText(CapabilityName(line), name)) return true;
    }
    return false;
}

std::vector<std::string> TIdPOP3::SaslMechanisms() const {
    for (const std::string& line : capabilities_) {
        if (SameText(CapabilityName(line), "SASL")) return SaslMechanismsOfLine(line);
    }
    return {};
}

bool TIdPOP3::PipeliningOffered() {
    if (!UsePipelining) return false;
    if (!capabilitiesAsked_) QueryCapabilities();
    return HasCapability("PIPELINING");
}

}  // namespace glp
