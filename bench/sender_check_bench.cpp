// glp list of 2,000 messages signed by 300 domains, with the sender check
// against a DNS server on loopback that answers each query after 5 ms, and
// the same listing without the check (--no-sender-check). "ratio" is the
// checked time over the unchecked time of the same runs (pairs run in
// turn); the target is at most 1.3. The messages and keys are made fresh by
// tests/sendercheck/dkim_fixtures.py, which also serves the DNS.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench/ListingBenchSupport.h"
#include "tests/support/DkimFixtureServer.h"

namespace glp::bench {
namespace {

constexpr int kSignedMessages = 2000;
constexpr int kSigningDomains = 300;
constexpr int kDnsDelayMs = 5;
constexpr double kRatioTarget = 1.3;

struct SenderCheckSetup {
    DkimFixtureServer fixtures{{"--delay-ms", std::to_string(kDnsDelayMs), "--bench",
                                std::to_string(kSignedMessages), std::to_string(kSigningDomains)}};
    std::unique_ptr<Child> server = StartDemoServer(fixtures.Folder());
    std::unique_ptr<Child> relay = StartRelay(server->Port());
};

SenderCheckSetup& Setup() {
    static SenderCheckSetup setup;
    return setup;
}

RunFigures RunList(int port, bool check) {
    std::vector<std::string> args = {
        GLP_PATH, "--host", "127.0.0.1", "--port", std::to_string(port), "--user", "demo"};
    if (check) {
        args.insert(args.end(), {"--dns-server", Setup().fixtures.Server()});
    } else {
        args.push_back("--no-sender-check");
    }
    args.push_back("list");
    return RunProgram(args, {"GLP_PASSWORD=demo", "LC_ALL=C"});
}

void PairedListing(benchmark::State& state, int port, const char* what) {
    double checked = 0;
    double unchecked = 0;
    for (auto _ : state) {
        const RunFigures with = RunList(port, true);
        const RunFigures without = RunList(port, false);
        if (with.exitCode != 0 || without.exitCode != 0) state.SkipWithError("glp list failed");
        checked += with.seconds;
        unchecked += without.seconds;
        state.SetIterationTime(with.seconds);
    }
    const double runs = static_cast<double>(state.iterations());
    const double ratio = checked / unchecked;
    state.counters["messages"] = kSignedMessages;
    state.counters["checked_s"] = checked / runs;
    state.counters["unchecked_s"] = unchecked / runs;
    state.counters["ratio"] = ratio;
    std::printf("%s: with the sender check %.3f s, without %.3f s: %.2fx (target <= %.1fx: %s)\n",
                what, checked / runs, unchecked / runs, ratio, kRatioTarget,
                ratio <= kRatioTarget ? "met" : "NOT met");
}

void BM_GlpListSenderCheckLoopback(benchmark::State& state) {
    PairedListing(state, Setup().server->Port(), "loopback POP3");
}
BENCHMARK(BM_GlpListSenderCheckLoopback)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_GlpListSenderCheckRelay20msRoundTrip(benchmark::State& state) {
    PairedListing(state, Setup().relay->Port(), "POP3 with a 20 ms round trip");
}
BENCHMARK(BM_GlpListSenderCheckRelay20msRoundTrip)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glp::bench

BENCHMARK_MAIN();
