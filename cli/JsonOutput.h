// The --json documents of glp. Every text field is display text (UTF-8).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/MailboxCommands.h"
#include "message/IdMessage.h"

namespace glp {

using JsonDocument = nlohmann::ordered_json;

// [{"number", "subject", "from", "date", "size"} or {"number", "error"}, ...]
JsonDocument HeadlinesJson(const std::vector<HeadlineRow>& rows);

// The whole message: header fields, header lines, body lines and parts;
// attachments with the size and SHA-256 of their decoded bytes.
JsonDocument MessageJson(int32_t number, const TIdMessage& msg);

// {"number", "error"}: a message that could not be fetched.
JsonDocument FetchErrorJson(int32_t number, const std::string& error);

// {"name", "address", "text"}
JsonDocument AddressJson(const TIdEMailAddressItem& address);

}  // namespace glp
