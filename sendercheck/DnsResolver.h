// TXT lookups for the sender check: DKIM keys and DMARC policies. Built on
// libunbound in threaded mode: every lookup is started at once and answered
// in the background, so a listing's names are asked in parallel while the
// listing goes on, and each answer is kept for the rest of the round.
//
// Waiting is bounded by the caller's deadline, never by the resolver: a
// name not answered in time counts as failed (temperror) for the round and
// is not waited for again.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/IdException.h"

struct ub_ctx;
struct ub_result;

namespace glp {

// TXT records kept for one name; further records make the answer too large.
inline constexpr size_t kMaxTxtRecords = 16;
// Bytes of all TXT records of one name together (a 4096-bit RSA key record
// is about 750 bytes).
inline constexpr size_t kMaxTxtAnswerBytes = 16384;

// A DNS server given by the user ("ADDR", "ADDR:PORT", "[ADDR6]:PORT") that
// cannot be used. Message: "not a DNS server address: <text>".
class EDnsServerAddress : public Exception {
public:
    using Exception::Exception;
};

// Where the resolver asks.
struct TDnsSettings {
    // "ADDR[:PORT]" entries; empty: the system's resolver (/etc/resolv.conf).
    std::vector<std::string> Servers;
};

// Turns "ADDR[:PORT]" (IPv4, bare IPv6, or "[IPv6]:PORT") into libunbound's
// "ADDR@PORT" form. Raises EDnsServerAddress for anything else.
std::string UnboundForwardAddress(const std::string& text);

enum class TDnsStatus {
    Answered,  // records in Records (at least one)
    NoRecord,  // the name or its TXT records do not exist
    Failed,    // no usable answer in time (timeout, SERVFAIL, refused)
    TooLarge,  // more than kMaxTxtRecords or kMaxTxtAnswerBytes
};

struct TTxtAnswer {
    TDnsStatus Status = TDnsStatus::Failed;
    // Each record's character-strings joined without separator.
    std::vector<std::string> Records;
};

using TDnsClock = std::chrono::steady_clock;

class TDnsResolver {
public:
    // Raises EDnsServerAddress for a bad server entry, Exception
    // "the DNS resolver could not be set up: <reason>" otherwise.
    explicit TDnsResolver(const TDnsSettings& settings);
    ~TDnsResolver();
    TDnsResolver(const TDnsResolver&) = delete;
    TDnsResolver& operator=(const TDnsResolver&) = delete;

    // Starts the TXT lookup of name unless it is known already; never waits.
    void Prefetch(const std::string& name);
    // The TXT answer for name: from the round's cache, else waits for it
    // until deadline (a name whose wait ran out is Failed from then on).
    // Once a wait has run out while no lookup of the round was answered at
    // all, DNS counts as down: names not yet answered are Failed at once.
    const TTxtAnswer& LookupTxt(const std::string& name, TDnsClock::time_point deadline);
    // How many names were asked in this round (tests, benchmarks).
    size_t QueriesStarted() const noexcept { return started_; }

private:
    struct TEntry {
        TDnsResolver* Owner = nullptr;
        bool Done = false;
        int AsyncId = 0;
        TTxtAnswer Answer;
    };
    // libunbound's callback; data is the name's TEntry (map nodes stay put).
    static void Answered(void* data, int error, ub_result* result);
    TEntry& Start(const std::string& name);
    // Hands finished lookups to Answered, waiting at most timeoutMs for one.
    void ProcessReady(int timeoutMs);

    ub_ctx* ctx_ = nullptr;
    std::map<std::string, TEntry> entries_;
    size_t started_ = 0;
    size_t answered_ = 0;
    bool down_ = false;
};

}  // namespace glp
