// Fuzz target: the content decoders inside reception. The input is the body
// of a single-part base64 or quoted-printable message, or of a UUE block
// (the first byte chooses). It is received three times: in one piece, split
// at points the input gives, and byte by byte. The decoded bytes must be the
// same each time; a difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/IdTempFile.h"
#include "decode/IdMessageClient.h"
#include "fuzz/MemoryIOHandler.h"
#include "message/IdMessage.h"

using namespace glp;

namespace {

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The decoded result: every part's kind, error and bytes, then the body.
std::string Receive(const std::string& wire, size_t maxRead) {
    MemoryIOHandler handler(wire, maxRead);
    TIdMessageClient client;
    client.SetIOHandler(&handler);
    client.MaxTextBytes = 1 << 20;
    client.MaxAttachmentBytes = 1 << 20;
    TIdMessage msg;
    std::string result;
    try {
        client.StartConnection();
        if (client.ReadMessageHeader(msg, "").empty()) client.ReadMessageBody(msg, ".");
    } catch (const Exception& e) {
        result = "error " + e.Message() + "\n";
    }
    for (int i = 0; i < msg.PartList.Count(); ++i) {
        const TIdMessagePart& part = msg.PartList[i];
        result += "part " + part.DecodeError + "\n";
        if (const auto* text = dynamic_cast<const TIdText*>(&part)) {
            for (const std::string& line : text->TextLines) result += line + "\n";
        } else if (const auto* a = dynamic_cast<const TIdAttachment*>(&part)) {
            result += FileBytes(a->StoragePath);
            RemoveTemporaryFile(a->StoragePath);
        }
    }
    for (const std::string& line : msg.Body) result += line + "\n";
    client.SetIOHandler(nullptr);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const char* const kHeaders[] = {
        "Content-Type: application/octet-stream; name=a\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n",
        "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n",
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
        "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n",
        "Subject: uue\r\n\r\nbegin 644 a.bin\r\n",
    };
    const std::string wire = std::string(kHeaders[data[0] % 4]) +
                             std::string(reinterpret_cast<const char*>(data + 2), size - 2) +
                             "\r\n.\r\n";
    const std::string whole = Receive(wire, wire.size());
    if (Receive(wire, data[1] + 1u) != whole) std::abort();
    if (Receive(wire, 1) != whole) std::abort();
    return 0;
}
