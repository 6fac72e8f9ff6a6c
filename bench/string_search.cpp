// Benchmarks of the string class on 10 MB values: FindText, Replace and AppendText, each timed
// against a raw baseline in the same iteration (std::string_view::find, a hand-written replace
// over std::string, std::string::append). The counter "ratio" is the class's time over the
// baseline's; the reported time is the class's own.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>

#include "bench/ratio_timer.h"
#include "strings/plaitwork.h"

namespace {

using bench::RatioTimer;

constexpr std::size_t kValueSize = 10 * 1024 * 1024;
constexpr std::size_t kAppendPiece = 100;

// Random bytes from a small alphabet, so that the first byte of a needle occurs often.
std::string MakeValue(std::size_t size) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> letter(0, 7);
    std::string value(size, ' ');
    for (char& byte : value) byte = static_cast<char>('a' + letter(random));
    return value;
}

std::string ReplaceAll(const std::string& value, std::string_view from, std::string_view to) {
    std::string result;
    result.reserve(value.size());
    std::size_t copied = 0;
    for (std::size_t found = value.find(from); found != std::string::npos;
         found = value.find(from, copied)) {
        result.append(value, copied, found - copied).append(to);
        copied = found + from.size();
    }
    result.append(value, copied, std::string::npos);
    return result;
}

void BM_FindText(benchmark::State& state) {
    std::string value = MakeValue(kValueSize);
    const std::string needle = "hgfedcbaZ";
    value.replace(value.size() - needle.size(), needle.size(), needle);
    strings::Plaitwork s;
    s.StoreText(value);
    RatioTimer timer(state);
    for (auto _ : state) {
        timer.Iteration(
            [&] { benchmark::DoNotOptimize(std::string_view(value).find(needle)); },
            [&] { benchmark::DoNotOptimize(s.FindText(needle, 1, 1, 0, false, false)); });
    }
}
BENCHMARK(BM_FindText)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Replace(benchmark::State& state) {
    const std::string value = MakeValue(kValueSize);
    RatioTimer timer(state);
    for (auto _ : state) {
        strings::Plaitwork s;
        s.StoreText(value);
        timer.Iteration([&] { benchmark::DoNotOptimize(ReplaceAll(value, "abc", "XYZW")); },
                        [&] { benchmark::DoNotOptimize(s.Replace("abc", "XYZW")); });
    }
}
BENCHMARK(BM_Replace)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AppendText(benchmark::State& state) {
    const std::string piece = MakeValue(kAppendPiece);
    const std::size_t pieces = kValueSize / kAppendPiece;
    RatioTimer timer(state);
    for (auto _ : state) {
        timer.Iteration(
            [&] {
                std::string raw;
                for (std::size_t i = 0; i < pieces; ++i) raw.append(piece);
                benchmark::DoNotOptimize(raw.data());
            },
            [&] {
                strings::Plaitwork s;
                for (std::size_t i = 0; i < pieces; ++i) s.AppendText(piece);
                benchmark::DoNotOptimize(s.ValueAddress());
            });
    }
}
BENCHMARK(BM_AppendText)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
