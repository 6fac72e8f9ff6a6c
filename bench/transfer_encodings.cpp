// Benchmarks of the string class's Base64, UTF-8 <-> UTF-16 and cp1251 <-> UTF-16 conversions on
// 10 MB values, each timed against a raw baseline in the same iteration: OpenSSL's EVP Base64
// block functions and ICU's UTF-8 and windows-1251 converters called directly. The counter "ratio"
// is the class's time over the baseline's; the reported time is the class's own.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unicode/ucnv.h>

#include <cstring>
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

// cp1251 text: Cyrillic and Latin letters, digits and punctuation (every byte the page defines
// from the blank on).
std::string Cp1251Text(std::size_t size) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0x20, 0xFF);
    std::string text(size, ' ');
    for (char& c : text) {
        do c = static_cast<char>(byte(random));
        while (c == '\x98');  // the one byte cp1251 leaves undefined
    }
    return text;
}

using Converter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

Converter OpenConverter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    return Converter(ucnv_open(name, &status), &ucnv_close);
}

Converter OpenUtf8Converter() {
    return OpenConverter("UTF-8");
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

// Times one of the class's conversions (`ours`, answering its text) against `icu` converting the
// same text.
template <typename Icu, typename Ours>
void TimeConversion(benchmark::State& state, Icu icu, Ours ours) {
    RatioTimer timer(state);
    for (auto _ : state) {
        std::optional<std::string> converted;
        timer.Iteration(icu, [&] { converted = ours(); });
        benchmark::DoNotOptimize(converted);
    }
}

// ICU's `converter` decoding `bytes` into `units` (room enough), or encoding `units` into `bytes`.
void IcuToUnicode(UConverter* converter, std::string_view bytes, std::u16string& units) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                  static_cast<int32_t>(bytes.size()), &status);
}
void IcuFromUnicode(UConverter* converter, std::u16string_view units, std::string& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()), units.data(),
                    static_cast<int32_t>(units.size()), &status);
}

// UTF-16 units as the class holds them: bytes, low byte first.
std::u16string UnitsOf(const std::string& bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    return units;
}

void BM_Utf8ToUtf16(benchmark::State& state) {
    const std::string utf8 = Utf8Text(kValueSize);
    std::u16string utf16(utf8.size(), u'\0');
    Converter converter = OpenUtf8Converter();
    strings::Plaitwork s;
    std::int32_t count = 0;
    TimeConversion(
        state, [&] { IcuToUnicode(converter.get(), utf8, utf16); },
        [&] { return s.Utf8ToUtf16(utf8, count); });
}
BENCHMARK(BM_Utf8ToUtf16)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Utf16To8(benchmark::State& state) {
    strings::Plaitwork s;
    std::int32_t count = 0;
    const std::string utf16Bytes = s.Utf8ToUtf16(Utf8Text(kValueSize), count).value_or("");
    const std::u16string utf16 = UnitsOf(utf16Bytes);
    std::string utf8(utf16.size() * 3, '\0');
    Converter converter = OpenUtf8Converter();
    TimeConversion(
        state, [&] { IcuFromUnicode(converter.get(), utf16, utf8); },
        [&] { return s.Utf16To8(utf16Bytes, 0, count); });
}
BENCHMARK(BM_Utf16To8)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr std::int32_t kCp1251 = 1251;

void BM_Cp1251ToUtf16(benchmark::State& state) {
    const std::string text = Cp1251Text(kValueSize);
    std::u16string utf16(text.size(), u'\0');
    Converter converter = OpenConverter("windows-1251");
    strings::Plaitwork s;
    std::int32_t count = 0;
    TimeConversion(
        state, [&] { IcuToUnicode(converter.get(), text, utf16); },
        [&] { return s.AnsiToUtf16(text, kCp1251, count); });
}
BENCHMARK(BM_Cp1251ToUtf16)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Utf16ToCp1251(benchmark::State& state) {
    strings::Plaitwork s;
    std::int32_t count = 0;
    const std::string utf16Bytes =
        s.AnsiToUtf16(Cp1251Text(kValueSize), kCp1251, count).value_or("");
    const std::u16string utf16 = UnitsOf(utf16Bytes);
    std::string text(utf16.size(), '\0');
    Converter converter = OpenConverter("windows-1251");
    TimeConversion(
        state, [&] { IcuFromUnicode(converter.get(), utf16, text); },
        [&] { return s.Utf16ToAnsi(utf16Bytes, kCp1251, -1, count); });
}
BENCHMARK(BM_Utf16ToCp1251)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
