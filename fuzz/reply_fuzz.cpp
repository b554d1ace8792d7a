// Fuzz target: server replies through the connection's line reader and the
// POP3 reply parser: greeting, STAT, LIST (total and one size), a listing
// collected into a list, UIDL, and multi-line status replies. Only the
// library's own exceptions may come out, a size is only ever taken from a
// scan listing of the message asked for, and a unique-id listing never
// keeps more ids than messages or an id past its length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fuzz/MemoryIOHandler.h"
#include "pop3/IdPOP3.h"
#include "pop3/ListingLines.h"

using namespace glp;

namespace {

// Messages the UIDL step says the mailbox holds.
constexpr int32_t kUidlCount = 5;

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// The line parsers on every line of the input, with what they promise.
void CheckListingLines(std::string_view input) {
    for (size_t start = 0; start < input.size();) {
        const size_t end = std::min(input.find('\n', start), input.size());
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;
        if (const auto size = ScanListingSize(line, 1)) {
            Require(line.starts_with("1 ") || line.starts_with("0"));
            Require(*size >= -1);
        }
        const UniqueIdLine entry = ParseUniqueIdLine(line);
        if (entry.Kind == UniqueIdLine::Form::Valid) {
            Require(entry.Number >= 1);
            Require(!entry.Id.empty() && entry.Id.size() <= kMaxUniqueIdLength);
            for (const char c : entry.Id) Require(c >= '\x21' && c <= '\x7E');
            Require(line.find(entry.Id) != std::string_view::npos);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses the read size, so lines split everywhere.
    const size_t maxRead = size > 0 ? data[0] + 1u : 1u;
    const std::string input(reinterpret_cast<const char*>(data), size);
    CheckListingLines(input);
    MemoryIOHandler handler(input, maxRead);
    TIdPOP3 client;
    client.SetIOHandler(&handler);
    client.MaxReplyBytes = 1 << 20;
    client.MaxMessageCount = 1000;
    try {
        // The plain connect only: the steps below read the greeting.
        client.TIdMessageClient::StartConnection();
    } catch (const Exception&) {
        return 0;
    }
    for (int step = 0; step < 12; ++step) {
        try {
            switch (step % 6) {
                case 0:
                    client.AwaitReply({});
                    break;
                case 1:
                    client.QueryCount();
                    break;
                case 2:
                    client.QueryMailboxTotal();
                    break;
                case 3: {
                    TStringList lines;
                    client.CollectLines(&lines, ".", true);
                    client.QueryMessageSize(1);
                    break;
                }
                case 4: {
                    std::map<int32_t, std::string> ids;
                    client.QueryUniqueIds(kUidlCount, ids);
                    Require(ids.size() <= static_cast<size_t>(kUidlCount));
                    for (const auto& [number, id] : ids) {
                        Require(number >= 1 && number <= kUidlCount);
                        Require(!id.empty() && id.size() <= kMaxUniqueIdLength);
                    }
                    break;
                }
                default:
                    Require(client.QueryMessageSize(2) >= -1);
            }
        } catch (const Exception&) {
        }
        if (!client.IsOpen()) break;
    }
    client.SetIOHandler(nullptr);
    return 0;
}
