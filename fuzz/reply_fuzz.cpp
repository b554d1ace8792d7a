// Fuzz target: server replies through the connection's line reader and the
// POP3 reply parser: greeting, STAT, LIST (total and one size), a listing
// collected into a list, and multi-line status replies. Only the library's
// own exceptions may come out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/MemoryIOHandler.h"
#include "pop3/IdPOP3.h"

using namespace glp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses the read size, so lines split everywhere.
    const size_t maxRead = size > 0 ? data[0] + 1u : 1u;
    const std::string input(reinterpret_cast<const char*>(data), size);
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
    for (int step = 0; step < 8; ++step) {
        try {
            switch (step % 4) {
                case 0:
                    client.AwaitReply({});
                    break;
                case 1:
                    client.QueryCount();
                    break;
                case 2:
                    client.QueryMailboxTotal();
                    break;
                default: {
                    TStringList lines;
                    client.CollectLines(&lines, ".", true);
                    client.QueryMessageSize(1);
                }
            }
        } catch (const Exception&) {
        }
        if (!client.IsOpen()) break;
    }
    client.SetIOHandler(nullptr);
    return 0;
}
