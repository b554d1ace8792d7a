// The main window's Get Headlines over the 2,000-message mailbox of the demo
// server on loopback, driven offscreen: pipelined and one command at a
// time ("ratio": pipelined over one-at-a-time), and against glp list on
// the same mailbox ("vs_glp_list": the window's pipelined time over glp's).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <chrono>
#include <memory>

#include "app/UHaupt.h"
#include "bench/ListingBenchSupport.h"

namespace glp::bench {
namespace {

double TimedGetHeadlines(THaupt& window, bool pipelining) {
    window.IdPOP->UsePipelining = pipelining;
    const auto start = std::chrono::steady_clock::now();
    window.BtnGetHeadlines->click();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WindowGetHeadlinesLoopback(benchmark::State& state) {
    GeneratedMailbox mailbox(kListingMessages);
    const std::unique_ptr<Child> server = StartDemoServer(mailbox.Path());
    THaupt window;
    window.show();
    window.EdServer->setText(QStringLiteral("127.0.0.1"));
    window.EdPort->setText(QString::number(server->Port()));
    window.EdUser->setText(QStringLiteral("demo"));
    window.EdPw->setText(QStringLiteral("demo"));
    window.BtnConnect->click();

    double pipelined = 0;
    double plain = 0;
    double glpList = 0;
    for (auto _ : state) {
        const double fast = TimedGetHeadlines(window, true);
        if (window.LvList->topLevelItemCount() != kListingMessages)
            state.SkipWithError("the listing is incomplete");
        plain += TimedGetHeadlines(window, false);
        // The demo server serves one client at a time.
        window.BtnDisconnect->click();
        glpList += RunGlpList(server->Port(), true).seconds;
        window.BtnConnect->click();
        pipelined += fast;
        state.SetIterationTime(fast);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["messages"] = kListingMessages;
    state.counters["pipelined_s"] = pipelined / runs;
    state.counters["one_at_a_time_s"] = plain / runs;
    state.counters["ratio"] = pipelined / plain;
    state.counters["glp_list_s"] = glpList / runs;
    state.counters["vs_glp_list"] = pipelined / glpList;
}
BENCHMARK(BM_WindowGetHeadlinesLoopback)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glp::bench

int main(int argc, char** argv) {
    // No display needed: the window paints into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
