/*
 * Keeps one entry per name in a map and lets libunbound fill it in the background. Prefetch and
 * LookupTxt both go through Start, which sends a query the first time a name is seen. Finished
 * queries reach Answered when ProcessReady calls ub_process, so entries change on the calling
 * thread, and a name that was prefetched is completed while LookupTxt waits for this or another
 * name. The counter answered_ and the flag down_ let one fruitless wait cut the later ones short.
 */
#include "sendercheck/DnsResolver.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unbound.h>

#include <algorithm>

#include "base/SysUtils.h"

namespace glp {
namespace {

constexpr int kTypeTxt = 16;
constexpr int kClassIn = 1;
constexpr int kRcodeNxDomain = 3;

// Accepts numeric addresses alone; a host name would itself need a resolver. Sixteen bytes hold
// the larger, IPv6 form.
bool IsIpAddress(const std::string& text) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

void SetOption(ub_ctx* ctx, const char* name, const char* value) {
    if (const int error = ub_ctx_set_option(ctx, name, value); error != 0) {
        throw Exception(std::string("the DNS resolver could not be set up: ") + ub_strerror(error));
    }
}

// The character-strings of one TXT record's data, joined.
bool JoinTxtStrings(const char* data, int length, std::string& out) {
    int at = 0;
    while (at < length) {
        // Each string starts with a length byte. It is read as unsigned, or a length above 127
        // could turn negative. The bytes 3 "abc" 2 "de" give "abcde".
        const int part = static_cast<unsigned char>(data[at]);
        // A length that runs past the data marks the record as malformed; the caller then drops
        // it, including what was already appended.
        if (at + 1 + part > length) return false;
        out.append(data + at + 1, static_cast<size_t>(part));
        at += 1 + part;
    }
    return true;
}

}  // namespace

std::string UnboundForwardAddress(const std::string& text) {
    std::string address = text;
    std::string port;
    bool portGiven = false;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos)
            throw EDnsServerAddress("not a DNS server address: " + text);
        // "[::1]:5353" becomes "::1@5353", and "[::1]" becomes "::1".
        address = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') throw EDnsServerAddress("not a DNS server address: " + text);
            port = rest.substr(1);
            portGiven = true;
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        // Exactly one colon means IPv4 with a port; a bare IPv6 address has at least two and is
        // kept whole.
        const size_t colon = text.find(':');
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
        portGiven = true;
    }
    int32_t number = 0;
    if (!IsIpAddress(address) ||
        (portGiven && (port.empty() || !TryStrToInt(port, number) || number < 1 || number > 65535 ||
                       port.find_first_not_of("0123456789") != std::string::npos))) {
        throw EDnsServerAddress("not a DNS server address: " + text);
    }
    return port.empty() ? address : address + "@" + port;
}

TDnsResolver::TDnsResolver(const TDnsSettings& settings) {
    std::vector<std::string> forwards;
    // Done before the context is created, so a bad address raises with nothing to release.
    for (const auto& server : settings.Servers) forwards.push_back(UnboundForwardAddress(server));
    ctx_ = ub_ctx_create();
    if (ctx_ == nullptr) throw Exception("the DNS resolver could not be set up: out of memory");
    try {
        // A thread, not a forked process, answers in the background: the
        // window's process must not fork.
        if (const int error = ub_ctx_async(ctx_, 1); error != 0) {
            throw Exception(std::string("the DNS resolver could not be set up: ") +
                            ub_strerror(error));
        }
        // A resolver on this machine (127.0.0.53, a test server) is allowed.
        SetOption(ctx_, "do-not-query-localhost:", "no");
        if (forwards.empty()) {
            // Without a readable resolv.conf libunbound resolves from the
            // root itself, which is still the system's DNS.
            ub_ctx_resolvconf(ctx_, nullptr);
        }
        for (const auto& forward : forwards) {
            if (const int error = ub_ctx_set_fwd(ctx_, forward.c_str()); error != 0) {
                throw EDnsServerAddress("not a DNS server address: " + forward);
            }
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the context is
        // released here.
        ub_ctx_delete(ctx_);
        throw;
    }
}

TDnsResolver::~TDnsResolver() {
    // Cancels what is still asked; no callback runs after this.
    ub_ctx_delete(ctx_);
}

TDnsResolver::TEntry& TDnsResolver::Start(const std::string& name) {
    auto [it, inserted] = entries_.try_emplace(name);
    TEntry& entry = it->second;
    if (!inserted) return entry;
    entry.Owner = this;
    ++started_;
    if (ub_resolve_async(ctx_, name.c_str(), kTypeTxt, kClassIn, &entry, &TDnsResolver::Answered,
                         &entry.AsyncId) != 0) {
        // No callback will come for a query that was not accepted; without Done, LookupTxt would
        // wait for it until the deadline.
        entry.Done = true;
        entry.Answer.Status = TDnsStatus::Failed;
    }
    return entry;
}

void TDnsResolver::Prefetch(const std::string& name) {
    Start(name);
}

void TDnsResolver::Answered(void* data, int error, ub_result* result) {
    auto& entry = *static_cast<TEntry*>(data);
    entry.Done = true;
    // A reply that the name or its records do not exist counts as well, since it proves that DNS
    // works. Errors such as SERVFAIL do not count.
    if (error == 0 && result != nullptr &&
        (result->havedata || result->rcode == 0 || result->rcode == kRcodeNxDomain))
        ++entry.Owner->answered_;
    TTxtAnswer& answer = entry.Answer;
    answer.Status = TDnsStatus::Failed;
    if (error == 0 && result != nullptr) {
        if (result->havedata) {
            answer.Status = TDnsStatus::Answered;
            size_t bytes = 0;
            for (int i = 0; result->data[i] != nullptr; ++i) {
                std::string record;
                if (!JoinTxtStrings(result->data[i], result->len[i], record)) continue;
                bytes += record.size();
                // Tested before the record is stored: a 17th record, or 10000 bytes followed by
                // 7000, exceeds the limits. The records already kept are cleared, so no partial
                // answer is used.
                if (answer.Records.size() == kMaxTxtRecords || bytes > kMaxTxtAnswerBytes) {
                    answer.Status = TDnsStatus::TooLarge;
                    answer.Records.clear();
                    break;
                }
                answer.Records.push_back(std::move(record));
            }
            // Every record was malformed, and Answered promises at least one.
            if (answer.Status == TDnsStatus::Answered && answer.Records.empty())
                answer.Status = TDnsStatus::NoRecord;
        } else if (result->rcode == 0 || result->rcode == kRcodeNxDomain) {
            // The name exists without TXT records, or does not exist.
            answer.Status = TDnsStatus::NoRecord;
        }
    }
    // The callback owns the result; the texts were copied into the entry above.
    if (result != nullptr) ub_resolve_free(result);
}

void TDnsResolver::ProcessReady(int timeoutMs) {
    pollfd descriptor{ub_fd(ctx_), POLLIN, 0};
    // An interrupted or failed poll is treated like a timeout; LookupTxt then works out the
    // remaining time anew and tries again.
    if (poll(&descriptor, 1, timeoutMs) > 0) ub_process(ctx_);
}

// The returned reference stays valid as long as the resolver, because entries are not removed from
// the map.
const TTxtAnswer& TDnsResolver::LookupTxt(const std::string& name, TDnsClock::time_point deadline) {
    TEntry& entry = Start(name);
    while (!entry.Done) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TDnsClock::now());
        if (left.count() <= 0 || down_) {
            // What has come in meanwhile still counts.
            ProcessReady(0);
            if (entry.Done) break;
            // One answered name is enough to keep DNS counted as up, so a single slow server does
            // not fail the other names.
            if (answered_ == 0) down_ = true;
            // Cancelled so that a late reply cannot overwrite the Failed status the caller has
            // already been given.
            ub_cancel(ctx_, entry.AsyncId);
            entry.Done = true;
            entry.Answer.Status = TDnsStatus::Failed;
            break;
        }
        // The cast to milliseconds rounds down, so one is added: 5.7 ms left is 5, and the wait is
        // 6. The cap of 1000 keeps the value within int, and the loop goes on if time remains.
        ProcessReady(static_cast<int>(std::min<int64_t>(left.count() + 1, 1000)));
    }
    return entry.Answer;
}

}  // namespace glp
