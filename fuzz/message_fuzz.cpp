// Fuzz target: a whole message as a server would send it after "RETR",
// through the connection's line reader, reception, the MIME and UUE part
// decoders and the content decoders. Only the library's own exceptions may
// come out; anything else (a crash, a sanitizer report) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/IdTempFile.h"
#include "decode/IdMessageClient.h"
#include "fuzz/MemoryIOHandler.h"
#include "message/IdMessage.h"

using namespace glp;

namespace {

void RemoveStorageFiles(TIdMessage& msg) {
    for (int i = 0; i < msg.PartList.Count(); ++i) {
        if (auto* attachment = dynamic_cast<TIdAttachment*>(&msg.PartList[i]))
            if (!attachment->StoragePath.empty()) RemoveTemporaryFile(attachment->StoragePath);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryIOHandler handler(std::string(reinterpret_cast<const char*>(data), size));
    TIdMessageClient client;
    client.SetIOHandler(&handler);
    TIdMessage msg;
    try {
        client.StartConnection();
        if (client.ReadMessageHeader(msg, "").empty()) client.ReadMessageBody(msg, ".");
    } catch (const Exception&) {
        // Malformed input ends reception with one of our exceptions: fine.
    }
    RemoveStorageFiles(msg);
    client.SetIOHandler(nullptr);
    return 0;
}
