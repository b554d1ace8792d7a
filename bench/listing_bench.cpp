// glp list over a 2,000-message mailbox of the demo server, pipelined and
// one command at a time, on loopback and through a relay that adds about
// 10 ms each way; and glp's peak memory listing 8,000 messages. Each figure
// is the whole glp process, start to exit. "ratio" is the pipelined time
// over the one-at-a-time time of the same runs (pairs run in turn).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/ListingBenchSupport.h"

namespace glp::bench {
namespace {

// The mailbox and server of the timed listings, made once.
struct ListingSetup {
    GeneratedMailbox mailbox{kListingMessages};
    std::unique_ptr<Child> server = StartDemoServer(mailbox.Path());
    std::unique_ptr<Child> relay = StartRelay(server->Port());
};

ListingSetup& Setup() {
    static ListingSetup setup;
    return setup;
}

void PairedListing(benchmark::State& state, int port) {
    double pipelined = 0;
    double plain = 0;
    for (auto _ : state) {
        const RunFigures fast = RunGlpList(port, true);
        const RunFigures slow = RunGlpList(port, false);
        if (fast.exitCode != 0 || slow.exitCode != 0) state.SkipWithError("glp list failed");
        pipelined += fast.seconds;
        plain += slow.seconds;
        state.SetIterationTime(fast.seconds);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["messages"] = kListingMessages;
    state.counters["pipelined_s"] = pipelined / runs;
    state.counters["one_at_a_time_s"] = plain / runs;
    state.counters["ratio"] = pipelined / plain;
}

void BM_GlpListLoopback(benchmark::State& state) {
    PairedListing(state, Setup().server->Port());
}
BENCHMARK(BM_GlpListLoopback)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// One pair only: the one-at-a-time run costs two round trips per message.
void BM_GlpListRelay20msRoundTrip(benchmark::State& state) {
    PairedListing(state, Setup().relay->Port());
}
BENCHMARK(BM_GlpListRelay20msRoundTrip)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_GlpListPeakMemory8000(benchmark::State& state) {
    GeneratedMailbox mailbox(kMemoryMessages);
    const std::unique_ptr<Child> server = StartDemoServer(mailbox.Path());
    long peakKb = 0;
    for (auto _ : state) {
        const RunFigures run = RunGlpList(server->Port(), true);
        if (run.exitCode != 0) state.SkipWithError("glp list failed");
        peakKb = std::max(peakKb, run.peakKb);
        state.SetIterationTime(run.seconds);
    }
    state.counters["messages"] = kMemoryMessages;
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
}
BENCHMARK(BM_GlpListPeakMemory8000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glp::bench

BENCHMARK_MAIN();
