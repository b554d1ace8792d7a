// The --json documents of glp. Every text field is display text (UTF-8).
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/MailboxCommands.h"
#include "message/IdMessage.h"
#include "pop3/MailCheck.h"
#include "sendercheck/SenderCheck.h"

namespace glp {

using JsonDocument = nlohmann::ordered_json;

// [{"number", "subject", "from", "date", "size"} or {"number", "error"}, ...];
// with senderChecks each row that has one also gets "sender_check"
// (SenderCheckJson).
JsonDocument HeadlinesJson(const std::vector<HeadlineRow>& rows,
                           const std::map<int32_t, TSenderCheck>* senderChecks = nullptr);

// Writes the whole message as one document and a line break, laid out as
// dump(2) lays it out: header fields, header lines, body lines and parts;
// attachments with the size and SHA-256 of their decoded bytes; "readable":
// the readable body (see WriteReadableJson; preferPlain as there);
// "sender_check" when senderCheck is given. Raises what reading an
// attachment's storage file raises.
void WriteMessageJson(std::ostream& out, int32_t number, const TIdMessage& msg,
                      bool preferPlain = false, const TSenderCheck* senderCheck = nullptr);

// {"number", "error"}: a message that could not be fetched.
JsonDocument FetchErrorJson(int32_t number, const std::string& error);

// {"number", "uid", "subject", "from", "date", "size"}, or {"number", "uid",
// "error"} for a message whose header could not be read; "uid" is null when
// the server lists no unique ids.
JsonDocument NewMessageJson(const NewMessage& row);

// {"count", "size"}; "size" is null when the server did not report it.
JsonDocument StatusJson(int32_t count, int64_t size);

// {"name", "address", "text"}
JsonDocument AddressJson(const TIdEMailAddressItem& address);

}  // namespace glp
