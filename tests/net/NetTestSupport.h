// Shared pieces of the connection tests: a client wired to a scripted
// server, and recorders for status notifications and window-event passes.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "net/IdAntiFreeze.h"
#include "net/IdTCPClient.h"
#include "tests/support/ScriptedServer.h"

namespace glp::test {

struct StatusRecord {
    TIdStatus status;
    std::string text;
    bool operator==(const StatusRecord&) const = default;
};

// Records every status notification of a component.
inline TIdStatusEvent RecordStatuses(std::vector<StatusRecord>& into) {
    return [&into](TIdComponent*, TIdStatus status, const std::string& text) {
        into.push_back({status, text});
    };
}

inline int CountStatus(const std::vector<StatusRecord>& records, TIdStatus status) {
    int n = 0;
    for (const StatusRecord& r : records) n += r.status == status ? 1 : 0;
    return n;
}

// A client that connects to a scripted server and records its statuses.
class ServerConnection {
public:
    ServerConnection() {
        client.Host = ScriptedServer::Host();
        client.Port = server.Port();
        client.OnStatus = RecordStatuses(statuses);
        // A failing test must not hang on a read; tests of unlimited reads
        // set 0 and rely on CountingAntiFreeze's pass limit instead.
        client.ReadTimeout = kHangGuardMs;
    }
    static constexpr int32_t kHangGuardMs = 10000;
    void Connect() { client.StartConnection(); }

    ScriptedServer server;
    TIdTCPClient client;
    std::vector<StatusRecord> statuses;
};

// An anti-freeze whose window-event hook counts passes and runs an optional
// action (for example, an abandon request) on each pass.
class CountingAntiFreeze {
public:
    // Short slices keep the tests quick; the counts do not depend on them.
    static constexpr int32_t kTestSliceMs = 10;
    // Ends a wait that never finishes (a broken test) after about 10 s.
    static constexpr int kPassLimit = 1000;

    CountingAntiFreeze() {
        antiFreeze.IdleTimeOut = kTestSliceMs;
        antiFreeze.ProcessEvents = [this] {
            ++passes;
            if (passes > kPassLimit) throw std::runtime_error("the wait never ended");
            if (onPass) onPass(passes);
        };
    }
    TIdAntiFreeze antiFreeze;
    int passes = 0;
    std::function<void(int pass)> onPass;
};

}  // namespace glp::test
