// Shared pieces of the reception tests: a message client wired to a scripted
// server, and a small part decoder that lets a test control where parts
// start, what kind they are, how they end and when they fail.
//
// A body line "[part KIND NAME]" starts a part. KIND:
//   text     a text part; each content line is stored followed by CR LF
//   raw      a text part; each content line is stored with the escapes
//            \r, \n and \0 turned into CR, LF and NUL, and no line end added
//   file     an attachment named NAME; content lines as for text
//   unknown  a part whose header block did not end properly
// Inside a part: "[end]" ends it, "[fail]" raises EIdException
// kTestPartFailure, another "[part ...]" line ends it and starts the next
// part, and "." ends the message. Every storage file an attachment is written
// to is recorded in WrittenStoragePaths().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/IdException.h"
#include "decode/IdMessageClient.h"
#include "decode/IdMessageCoder.h"
#include "message/IdMessage.h"
#include "net/IdStream.h"
#include "tests/support/ScriptedServer.h"

namespace glp::test {

inline constexpr const char* kTestDecoderName = "TEST";
inline constexpr const char* kTestPartFailure = "Testteil kaputt.";

inline std::vector<std::string>& WrittenStoragePaths() {
    static std::vector<std::string> paths;
    return paths;
}

class TestPartDecoder : public TIdMessageDecoder {
public:
    TestPartDecoder(TIdMessage& message, std::string kind, std::string name)
        : TIdMessageDecoder(message), kind_(std::move(kind)), name_(std::move(name)) {}

    // "[part KIND NAME]" -> a decoder; anything else -> null.
    static std::unique_ptr<TIdMessageDecoder> Recognize(TIdMessage& message,
                                                        const std::string& line) {
        const std::string start = "[part ";
        if (line.rfind(start, 0) != 0 || line.back() != ']') return nullptr;
        const std::string kindAndName = line.substr(start.size(), line.size() - start.size() - 1);
        const size_t blank = kindAndName.find(' ');
        return std::make_unique<TestPartDecoder>(
            message, kindAndName.substr(0, blank),
            blank == std::string::npos ? "" : kindAndName.substr(blank + 1));
    }

    void ReadPartHeader() override {
        if (kind_ == "text" || kind_ == "raw") {
            PartKind = pkText;
            PartHeaders = {"Content-Type=text/x-test", "Content-Transfer-Encoding=8bit"};
        } else if (kind_ == "file") {
            PartKind = pkAttachment;
            PartFileName = name_;
            PartHeaders = {"Content-Type=application/x-test", "Content-Transfer-Encoding=binary",
                           "Content-Disposition=attachment"};
        }
    }

    std::unique_ptr<TIdMessageDecoder> ReadPartBody(TStream& destination,
                                                    bool& messageEnded) override {
        TStream* target = &destination;
        if (auto* bounded = dynamic_cast<TIdBoundedStream*>(target)) target = &bounded->Inner();
        if (auto* file = dynamic_cast<TFileStream*>(target)) {
            WrittenStoragePaths().push_back(file->Path());
        }
        for (;;) {
            const std::string line = ReadSourceLine();
            if (line == ".") {
                messageEnded = true;
                return nullptr;
            }
            if (line == "[end]") return nullptr;
            if (line == "[fail]") throw EIdException(kTestPartFailure);
            if (auto next = Recognize(Message(), line)) return next;
            if (kind_ == "raw") {
                WriteStreamText(destination, Unescape(line));
            } else {
                WriteStreamLine(destination, line);
            }
        }
    }

private:
    static std::string Unescape(const std::string& line) {
        std::string out;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char c = line[++i];
                out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == '0' ? '\0' : c;
            } else {
                out += line[i];
            }
        }
        return out;
    }

    std::string kind_;
    std::string name_;
};

class TestPartDecoderInfo : public TIdMessageDecoderInfo {
public:
    std::unique_ptr<TIdMessageDecoder> RecognizePartStart(TIdMessage& message,
                                                          const std::string& line) override {
        return TestPartDecoder::Recognize(message, line);
    }
};

// Registers the test factory (after the standard ones) for one test's life.
class ScopedTestPartDecoder {
public:
    ScopedTestPartDecoder() {
        TIdMessageDecoderList::RegisterPartDecoder(kTestDecoderName,
                                                   std::make_unique<TestPartDecoderInfo>());
    }
    ~ScopedTestPartDecoder() { TIdMessageDecoderList::UnregisterPartDecoder(kTestDecoderName); }
    ScopedTestPartDecoder(const ScopedTestPartDecoder&) = delete;
    ScopedTestPartDecoder& operator=(const ScopedTestPartDecoder&) = delete;
};

// Records the read work notifications of a component as short texts.
inline std::vector<std::string>& RecordWork(TIdComponent& component,
                                            std::vector<std::string>& into) {
    component.OnWorkBegin = [&into](TIdComponent*, TWorkMode mode, int32_t max) {
        into.push_back((mode == wmRead ? "begin read " : "begin write ") + std::to_string(max));
    };
    component.OnWork = [&into](TIdComponent*, TWorkMode, int32_t count) {
        into.push_back("work " + std::to_string(count));
    };
    component.OnWorkEnd = [&into](TIdComponent*, TWorkMode) { into.push_back("end"); };
    return into;
}

// A message client connected to a scripted server, a message to fill, and
// the test part decoder registered.
class ReceptionTest : public ::testing::Test {
protected:
    ReceptionTest() {
        client.Host = ScriptedServer::Host();
        client.Port = server.Port();
    }
    // Sends wire (the server's side of the exchange) and connects.
    void Serve(const std::string& wire) {
        server.Send(wire);
        client.StartConnection();
    }

    ScriptedServer server;
    TIdMessageClient client;
    TIdMessage msg;
    ScopedTestPartDecoder testDecoder;
};

}  // namespace glp::test
