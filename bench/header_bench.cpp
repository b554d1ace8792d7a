// Cost of reading hostile header values: a header folded over many lines and
// an address text with many bracket pairs. Both must grow linearly with the
// input (compare the reported complexity).
#include <benchmark/benchmark.h>

#include <string>

#include "message/IdEMailAddress.h"
#include "message/IdHeaderList.h"

namespace glp {
namespace {

void BM_ValueOfFoldedHeader(benchmark::State& state) {
    TIdHeaderList h{"Subject: start"};
    for (int64_t i = 0; i < state.range(0); ++i) h.push_back("\tfolded words");
    for (auto _ : state) benchmark::DoNotOptimize(h.ValueOf("Subject"));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ValueOfFoldedHeader)->RangeMultiplier(4)->Range(1 << 8, 1 << 16)->Complexity();

void BM_AddressWithManyBracketPairs(benchmark::State& state) {
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i) text += "word <>";
    for (auto _ : state) {
        TIdEMailAddressItem item;
        item.SetText(text);
        benchmark::DoNotOptimize(item.Name);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AddressWithManyBracketPairs)->RangeMultiplier(4)->Range(1 << 8, 1 << 16)->Complexity();

}  // namespace
}  // namespace glp

BENCHMARK_MAIN();
