// Drives part decoders over a real connection: a scripted server sends the
// body of a message, and the walk below offers each line outside a part to
// the decoder registry and runs the part chains it starts, the way
// reception does, keeping every part's content in memory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "decode/IdMessageCoder.h"
#include "message/IdMessage.h"
#include "net/IdTCPClient.h"
#include "net/IdTCPStream.h"
#include "tests/support/ScriptedServer.h"

namespace glp::test {

struct DecodedPart {
    TIdPartKind kind = pkUnknown;
    std::string fileName;
    TStringList headers;
    std::string content;
    std::string decodeError;
};

class PartWalk {
public:
    // The server sends wire (whole, or byte by byte with drip) and closes.
    explicit PartWalk(std::string wire, bool drip = false) {
        if (drip) {
            server.Drip(std::move(wire), std::chrono::milliseconds(0));
        } else {
            server.Send(std::move(wire));
        }
        server.AwaitClientClose();
        client.Host = ScriptedServer::Host();
        client.Port = server.Port();
        client.StartConnection();
    }

    // Gives decoder its line source, reads its header and body.
    std::unique_ptr<TIdMessageDecoder> ReadPart(TIdMessageDecoder& decoder, DecodedPart& part,
                                                bool& messageEnded) {
        decoder.LineSource = std::make_unique<TIdTCPStream>(client);
        decoder.ReadPartHeader();
        TMemoryStream content;
        auto next = decoder.ReadPartBody(content, messageEnded);
        part = {decoder.PartKind, decoder.PartFileName, decoder.PartHeaders, content.Data(),
                decoder.DecodeError};
        return next;
    }

    // Reads the body up to "." into Body and Parts.
    void Run() {
        bool messageEnded = false;
        while (!messageEnded) {
            std::string line = client.ReceiveLine();
            if (line == ".") break;
            auto decoder = TIdMessageDecoderList::FindPartDecoder(msg, line);
            if (!decoder) {
                if (line.starts_with("..")) line.erase(0, 1);
                msg.Body.push_back(line);
                continue;
            }
            while (decoder) {
                Parts.emplace_back();
                decoder = ReadPart(*decoder, Parts.back(), messageEnded);
            }
        }
    }

    ScriptedServer server;
    TIdTCPClient client;
    TIdMessage msg;
    std::vector<DecodedPart> Parts;
};

}  // namespace glp::test
