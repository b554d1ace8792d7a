// Throughput of the content decoders as a part decoder drives them: one
// call per line.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "decode/IdCoderMIME.h"
#include "decode/IdCoderQuotedPrintable.h"

namespace glp {
namespace {

// Bytes of encoded text per benchmark iteration.
constexpr size_t kInputBytes = 4 * 1024 * 1024;
// Line length of base64 as mailers write it.
constexpr size_t kBase64LineLength = 76;

// A sink that keeps only the count, so the stream does not dominate.
class NullStream : public TStream {
public:
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void*, size_t n) override { written += n; }
    size_t written = 0;
};

std::vector<std::string> Base64Lines() {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(1);
    std::vector<std::string> lines;
    for (size_t total = 0; total < kInputBytes; total += kBase64LineLength) {
        std::string line(kBase64LineLength, 'A');
        for (char& c : line) c = alphabet[rng() & 63];
        lines.push_back(std::move(line));
    }
    return lines;
}

// German business prose as a mailer writes it in quoted-printable (UTF-8
// umlauts escaped, soft line breaks at 76 characters), each line with CR LF.
std::vector<std::string> QuotedPrintableLines() {
    const std::vector<std::string> paragraph = {
        "Sehr geehrte Damen und Herren,\r\n",
        "\r\n",
        "vielen Dank f=C3=BCr Ihre Anfrage vom 12. M=C3=A4rz. Gerne best=C3=A4tigen =\r\n",
        "wir Ihnen die Lieferung der bestellten Ger=C3=A4te bis Ende n=C3=A4chster =\r\n",
        "Woche. Die Rechnung =C3=BCber 1.250,00 =E2=82=AC erhalten Sie gesondert per=\r\n",
        " Post. Bei R=C3=BCckfragen stehen wir Ihnen selbstverst=C3=A4ndlich gern =\r\n",
        "zur Verf=C3=BCgung.\r\n",
        "\r\n",
        "Mit freundlichen Gr=C3=BC=C3=9Fen\r\n",
        "Ihr Kundenservice der M=C3=BCller & S=C3=B6hne GmbH, Stra=C3=9Fe 7, K=C3=B6ln\r\n",
    };
    std::vector<std::string> lines;
    for (size_t total = 0; total < kInputBytes;) {
        for (const auto& l : paragraph) {
            lines.push_back(l);
            total += l.size();
        }
    }
    return lines;
}

template <class Decoder>
void DecodeLines(benchmark::State& state, const std::vector<std::string>& lines) {
    size_t bytes = 0;
    for (const auto& l : lines) bytes += l.size();
    Decoder decoder;
    NullStream out;
    for (auto _ : state) {
        for (const auto& l : lines) decoder.DecodeText(l, out);
        benchmark::DoNotOptimize(out.written);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Base64DecodeText76(benchmark::State& state) {
    static const auto lines = Base64Lines();
    DecodeLines<TIdDecoderMIME>(state, lines);
}
BENCHMARK(BM_Base64DecodeText76);

void BM_QuotedPrintableGerman(benchmark::State& state) {
    static const auto lines = QuotedPrintableLines();
    DecodeLines<TIdDecoderQuotedPrintable>(state, lines);
}
BENCHMARK(BM_QuotedPrintableGerman);

}  // namespace
}  // namespace glp

BENCHMARK_MAIN();
