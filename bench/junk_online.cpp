// The online junk evaluation in one process: reads "junk PATH" or
// "good PATH" lines from standard input, and for each message scores it
// (the same judgement as glp junk score) and then learns it with its true
// label, printing "SCORE VERDICT" per message and, at the end, the
// processor time per message on standard error. scripts/junk-eval.py uses it
// with --in-process to choose thresholds and the preview length quickly; its
// default runs glp junk itself, one process per step.
// Usage: junk_online DATABASE LINES|all < LIST
#include <time.h>

#include <iostream>
#include <string>

#include "cli/JunkCommands.h"

namespace {

double ProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::cerr << "usage: junk_online DATABASE LINES|all < LIST\n";
        return 2;
    }
    const int lines = std::string(argv[2]) == "all" ? glp::kAllJunkLines : std::stoi(argv[2]);
    try {
        glp::TJunkStore store(argv[1]);
        glp::TJunkFilter filter(store);
        const double start = ProcessorSeconds();
        long count = 0;
        std::string label, path;
        while (std::cin >> label >> path) {
            const glp::TJunkPreview preview = glp::ReadJunkPreview(path, lines);
            const glp::TJunkJudgement judgement = filter.Judge(preview);
            std::cout << judgement.Score << ' ' << glp::VerdictName(judgement.Verdict) << '\n';
            filter.Learn(preview, label == "junk");
            ++count;
        }
        std::cerr << "processor ms per message: "
                  << (ProcessorSeconds() - start) * 1000 / (count > 0 ? count : 1) << '\n';
    } catch (const glp::Exception& e) {
        std::cerr << "junk_online: " << e.Message() << '\n';
        return 1;
    }
    return 0;
}
