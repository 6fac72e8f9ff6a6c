// Benchmarks of the string class's Base64 and UTF-8 <-> UTF-16 conversions on 10 MB values, each
// timed against a raw baseline in the same iteration: OpenSSL's EVP Base64 block functions and
// ICU's UTF-8 converter called directly. The counter "ratio" is the class's time over the
// baseline's; the reported time is the class's own.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unicode/ucnv.h>

#include <memory>
#include <random>
#include <string>

#include "bench/ratio_timer.h"
#include "strings/plaitwork.h"

namespace {

using bench::RatioTimer;

constexpr std::size_t kValueSize = 10 * 1000 * 1000;

std::string RandomBytes(std::size_t size) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(random));
    return bytes;
}

// Mixed text of one-, two- and three-byte UTF-8 characters, cut at a character boundary.
std::string Utf8Text(std::size_t size) {
    const std::string pieces[] = {"crew list ", "Судовая роль ", "€½™ "};
    std::string text;
    for (std::size_t i = 0; text.size() + 32 < size; ++i) text.append(pieces[i % 3]);
    return text;
}

using Converter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

Converter OpenUtf8Converter() {
    UErrorCode status = U_ZERO_ERROR;
    return Converter(ucnv_open("UTF-8", &status), &ucnv_close);
}

void BM_Base64Encode(benchmark::State& state) {
    const std::string bytes = RandomBytes(kValueSize);
    std::string encoded(kValueSize / 3 * 4 + 8, '\0');
    RatioTimer timer(state);
    for (auto _ : state) {
        strings::Plaitwork s;
        s.StoreBytes(bytes);
        timer.Iteration(
            [&] {
                EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
            },
            [&] { s.Base64Encode(true); });
        benchmark::DoNotOptimize(s.ValueAddress());
    }
}
BENCHMARK(BM_Base64Encode)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Base64Decode(benchmark::State& state) {
    strings::Plaitwork source;
    source.StoreBytes(RandomBytes(kValueSize));
    source.Base64Encode(true);
    const std::string encoded = source.FetchValue();
    std::string decoded(encoded.size(), '\0');
    RatioTimer timer(state);
    for (auto _ : state) {
        strings::Plaitwork s;
        s.StoreBytes(encoded);
        timer.Iteration(
            [&] {
                EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                reinterpret_cast<const unsigned char*>(encoded.data()),
                                static_cast<int>(encoded.size()));
            },
            [&] { s.Base64Decode(); });
        benchmark::DoNotOptimize(s.ValueAddress());
    }
}
BENCHMARK(BM_Base64Decode)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Utf8ToUtf16(benchmark::State& state) {
    const std::string utf8 = Utf8Text(kValueSize);
    std::u16string utf16(utf8.size(), u'\0');
    Converter converter = OpenUtf8Converter();
    strings::Plaitwork s;
    RatioTimer timer(state);
    for (auto _ : state) {
        std::int32_t count = 0;
        std::optional<std::string> ours;
        timer.Iteration(
            [&] {
                UErrorCode status = U_ZERO_ERROR;
                ucnv_toUChars(converter.get(), utf16.data(), static_cast<int32_t>(utf16.size()),
                              utf8.data(), static_cast<int32_t>(utf8.size()), &status);
            },
            [&] { ours = s.Utf8ToUtf16(utf8, count); });
        benchmark::DoNotOptimize(ours);
    }
}
BENCHMARK(BM_Utf8ToUtf16)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Utf16To8(benchmark::State& state) {
    strings::Plaitwork s;
    std::int32_t units = 0;
    const std::string utf16Bytes = s.Utf8ToUtf16(Utf8Text(kValueSize), units).value_or("");
    std::u16string utf16(static_cast<std::size_t>(units), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    Converter converter = OpenUtf8Converter();
    ucnv_toUChars(converter.get(), utf16.data(), units, Utf8Text(kValueSize).data(),
                  static_cast<int32_t>(Utf8Text(kValueSize).size()), &status);
    std::string utf8(utf16.size() * 3, '\0');
    RatioTimer timer(state);
    for (auto _ : state) {
        std::int32_t count = 0;
        std::optional<std::string> ours;
        timer.Iteration(
            [&] {
                UErrorCode error = U_ZERO_ERROR;
                ucnv_fromUChars(converter.get(), utf8.data(), static_cast<int32_t>(utf8.size()),
                                utf16.data(), static_cast<int32_t>(utf16.size()), &error);
            },
            [&] { ours = s.Utf16To8(utf16Bytes, 0, count); });
        benchmark::DoNotOptimize(ours);
    }
}
BENCHMARK(BM_Utf16To8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
