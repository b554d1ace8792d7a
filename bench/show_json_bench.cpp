// glp show --json of a 20 MiB quoted-printable text from the demo server on
// loopback, against GMime reading the same message from its file
// (g_mime_parser_construct_message, the part decoded into a memory
// stream): "vs_gmime_s" and "vs_gmime_cpu" are glp's wall and processor
// time over GMime's, "peak_vs_text" glp's peak resident memory over the
// text's size. Without GMime (libgmime-3.0-dev) only glp's figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "bench/ListingBenchSupport.h"
#include "bench/MessageBenchSupport.h"

namespace glp::bench {
namespace {

// Targets: processor time at most twice GMime's, peak memory at most twice
// the text's size.
constexpr double kCpuTarget = 2.0;
constexpr double kPeakTarget = 2.0;

// The ratios in one readable line each, beside the table's counters.
void PrintRatios(const RunFigures& glp, const RunFigures& gmime, double runs, double textBytes) {
    const double cpu = glp.cpuSeconds / gmime.cpuSeconds;
    const double wall = glp.seconds / gmime.seconds;
    const double peak = static_cast<double>(glp.peakKb) * 1024 / textBytes;
    std::printf(
        "glp show --json against GMime, mean of %.0f runs:\n"
        "  processor time  %.3f s / %.3f s = %.2fx (target <= %.1fx: %s)\n"
        "  wall time       %.3f s / %.3f s = %.2fx (glp's includes the POP3 transfer)\n"
        "  glp's peak      %.1f MB = %.2fx the text (target <= %.1fx: %s)\n",
        runs, glp.cpuSeconds / runs, gmime.cpuSeconds / runs, cpu, kCpuTarget,
        cpu <= kCpuTarget ? "met" : "NOT met", glp.seconds / runs, gmime.seconds / runs, wall,
        static_cast<double>(glp.peakKb) * 1024 / 1e6, peak, kPeakTarget,
        peak <= kPeakTarget ? "met" : "NOT met");
}

void BM_ShowJsonAgainstGmime(benchmark::State& state) {
    LargeMailbox mailbox("json");
    WriteQuotedTextMessage(mailbox.Message(1));
    const double textBytes = static_cast<double>(std::filesystem::file_size(mailbox.Message(1)));
    const std::unique_ptr<Child> server = StartDemoServer(mailbox.Path());
    const std::vector<std::string> glpArgs = {
        GLP_PATH, "--host", "127.0.0.1", "--port", std::to_string(server->Port()),
        "--user", "demo",   "--json",    "show",   "1"};
    const std::string gmimeReader = GMIME_READER_PATH;

    RunFigures glp;
    RunFigures gmime;
    for (auto _ : state) {
        const RunFigures one = RunProgram(glpArgs, {"GLP_PASSWORD=demo", "LC_ALL=C"});
        if (one.exitCode != 0) state.SkipWithError("glp show --json failed");
        glp.seconds += one.seconds;
        glp.cpuSeconds += one.cpuSeconds;
        glp.peakKb = std::max(glp.peakKb, one.peakKb);
        if (!gmimeReader.empty()) {
            const RunFigures other = RunProgram({gmimeReader, mailbox.Message(1).string()}, {});
            if (other.exitCode != 0) state.SkipWithError("the GMime reader failed");
            gmime.seconds += other.seconds;
            gmime.cpuSeconds += other.cpuSeconds;
            gmime.peakKb = std::max(gmime.peakKb, other.peakKb);
        }
        state.SetIterationTime(one.seconds);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["text_MB"] = textBytes / 1e6;
    state.counters["glp_s"] = glp.seconds / runs;
    state.counters["glp_cpu_s"] = glp.cpuSeconds / runs;
    state.counters["glp_peak_MB"] = static_cast<double>(glp.peakKb) * 1024 / 1e6;
    state.counters["peak_vs_text"] = static_cast<double>(glp.peakKb) * 1024 / textBytes;
    if (gmimeReader.empty()) {
        std::cerr << "GMime comparison skipped: gmime_reader was not built "
                     "(install libgmime-3.0-dev and configure again)\n";
        return;
    }
    state.counters["gmime_s"] = gmime.seconds / runs;
    state.counters["gmime_cpu_s"] = gmime.cpuSeconds / runs;
    state.counters["gmime_peak_MB"] = static_cast<double>(gmime.peakKb) * 1024 / 1e6;
    state.counters["vs_gmime_s"] = glp.seconds / gmime.seconds;
    state.counters["vs_gmime_cpu"] = glp.cpuSeconds / gmime.cpuSeconds;
    PrintRatios(glp, gmime, runs, textBytes);
}
BENCHMARK(BM_ShowJsonAgainstGmime)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glp::bench

BENCHMARK_MAIN();
