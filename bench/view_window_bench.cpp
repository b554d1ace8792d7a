// The message viewer against glp, and the idle window, offscreen:
// - "vs_glp_show": the main window's View (fetch and viewer filled) over
//   "glp show" of the same message from the demo server on loopback, for a
//   message with a 50 MiB base64 attachment and a 20 MiB quoted-printable
//   text;
// - "idle_cpu_s": the processor time the window spends while another
//   process creates and deletes 200 files in its working folder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <sys/resource.h>

#include <chrono>
#include <memory>

#include "app/UHaupt.h"
#include "app/UViewMail.h"
#include "bench/ListingBenchSupport.h"
#include "bench/MessageBenchSupport.h"

namespace glp::bench {
namespace {

enum TMessageRow : int { kAttachmentMessage = 1, kQuotedTextMessage = 2 };

struct ViewedWindow {
    explicit ViewedWindow(int port) : viewer(window) {
        window.MsgViewer = &viewer;
        window.show();
        window.EdServer->setText(QStringLiteral("127.0.0.1"));
        window.EdPort->setText(QString::number(port));
        window.EdUser->setText(QStringLiteral("demo"));
        window.EdPw->setText(QStringLiteral("demo"));
    }
    THaupt window;
    TMsgViewer viewer;
};

// Connect, Get Headlines and View of message number; the seconds of View.
double TimedView(ViewedWindow& viewed, int number) {
    THaupt& window = viewed.window;
    window.BtnConnect->click();
    window.BtnGetHeadlines->click();
    QTreeWidgetItem* line = window.LvList->topLevelItem(number - 1);
    if (line == nullptr) return -1;
    window.LvList->clearSelection();
    line->setSelected(true);
    const auto start = std::chrono::steady_clock::now();
    window.BtnView->click();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    viewed.viewer.hide();
    // The demo server serves one client at a time.
    window.BtnDisconnect->click();
    return seconds;
}

RunFigures RunGlpShow(int port, int number, bool json) {
    std::vector<std::string> args = {
        GLP_PATH, "--host", "127.0.0.1", "--port", std::to_string(port), "--user", "demo"};
    if (json) args.push_back("--json");
    args.push_back("show");
    args.push_back(std::to_string(number));
    return RunProgram(args, {"GLP_PASSWORD=demo", "LC_ALL=C"});
}

void BM_ViewAgainstGlpShow(benchmark::State& state) {
    const int number = static_cast<int>(state.range(0));
    LargeMailbox mailbox("view");
    WriteAttachmentMessage(mailbox.Message(kAttachmentMessage));
    WriteQuotedTextMessage(mailbox.Message(kQuotedTextMessage));
    const std::unique_ptr<Child> server = StartDemoServer(mailbox.Path());
    ViewedWindow viewed(server->Port());

    double view = 0;
    double show = 0;
    for (auto _ : state) {
        const double seconds = TimedView(viewed, number);
        if (seconds < 0) state.SkipWithError("the listing is incomplete");
        const RunFigures glp = RunGlpShow(server->Port(), number, false);
        if (glp.exitCode != 0) state.SkipWithError("glp show failed");
        view += seconds;
        show += glp.seconds;
        state.SetIterationTime(seconds);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["message_MB"] =
        static_cast<double>(std::filesystem::file_size(mailbox.Message(number))) / 1e6;
    state.counters["view_s"] = view / runs;
    state.counters["glp_show_s"] = show / runs;
    state.counters["vs_glp_show"] = view / show;
}
BENCHMARK(BM_ViewAgainstGlpShow)
    ->ArgName("message")
    ->Arg(kAttachmentMessage)
    ->Arg(kQuotedTextMessage)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto toSeconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// Runs the window's event loop for ms milliseconds.
void RunEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_IdleWindowWhileFilesChange(benchmark::State& state) {
    constexpr int kFiles = 200;
    constexpr int kSettleMs = 500;
    LargeMailbox folder("idle");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    double cpu = 0;
    {
        ViewedWindow viewed(0);
        viewed.viewer.show();
        RunEventLoop(kSettleMs);
        for (auto _ : state) {
            const double before = ProcessCpuSeconds();
            const RunFigures churn = RunProgram({"/bin/sh", "-c",
                                                 "i=0; while [ $i -lt " + std::to_string(kFiles) +
                                                     " ]; do : > f$i; i=$((i+1)); done; rm -f f*"},
                                                {});
            if (churn.exitCode != 0) state.SkipWithError("the file churn failed");
            // What the window does after the changes, once they are seen.
            RunEventLoop(kSettleMs);
            const double spent = ProcessCpuSeconds() - before;
            cpu += spent;
            state.SetIterationTime(spent);
        }
    }
    std::filesystem::current_path(previous);
    state.counters["files"] = kFiles;
    state.counters["idle_cpu_s"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IdleWindowWhileFilesChange)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glp::bench

int main(int argc, char** argv) {
    // No display needed: the windows paint into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
