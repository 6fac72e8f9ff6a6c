// Benchmarks of the string class's edits, searches and decoders on realistic values of several
// sizes (1 MB and 4 MB unless `--value_kb=<kilobytes>,...` asks for others), each timed against
// one pass of the nearest standard call over the same input in the same iteration: a
// std::string_view search, a memchr walk, a copy, or a one-pass decoder written as Python's
// binascii.unhexlify and unicode_escape decoding are (HexDecode, DecodeEscapesX; FindTextBackward
// is timed beside a forward search of the same absent text). After the run a table gives, for every
// operation and size, the class's time, the baseline's, their ratio and the growth of the class's
// time from the size before (a linear operation grows about as the size does).
//
// The value is stored anew before each timed call (outside the timing), since most operations
// rewrite it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ratio_timer.h"
#include "strings/plaitwork.h"

namespace {

using bench::Seconds;
using strings::Plaitwork;

constexpr std::int32_t kCp1251 = 1251;

// Cyrillic words in cp1251 ("Судно", "порт", "Иванов", "капитан", "Находка") beside Latin ones.
const std::vector<std::string> kWords = {"\xD1\xF3\xE4\xED\xEE",
                                         "\xEF\xEE\xF0\xF2",
                                         "\xC8\xE2\xE0\xED\xEE\xE2",
                                         "\xEA\xE0\xEF\xE8\xF2\xE0\xED",
                                         "\xCD\xE0\xF5\xEE\xE4\xEA\xE0",
                                         "crew",
                                         "list",
                                         "ship",
                                         "Master",
                                         "arrival",
                                         "1,000.50",
                                         "12:30"};

// Text of words from kWords and blanks, `size` bytes at least.
std::string Words(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, kWords.size() - 1);
    std::string text;
    while (text.size() < size) text.append(kWords[pick(random)]).push_back(' ');
    return text;
}

// Repeats `unit` (built from a counter) until the text holds `size` bytes.
std::string Repeat(std::size_t size, const std::function<std::string(std::size_t)>& unit) {
    std::string text;
    for (std::size_t n = 0; text.size() < size; ++n) text.append(unit(n));
    return text;
}

std::string HtmlPage(std::size_t size) {
    return Repeat(size, [](std::size_t n) {
        return "<html><HEAD><title>" + Words(30, n) +
               "</title><style>td { color: red }</style></head>\r\n<body><SCRIPT>var n = " +
               std::to_string(n) + ";</script>\r\n<p class=\"crew\">" + Words(200, n + 1) +
               " &amp; &nbsp; &#1055;</p>\r\n<table><tr><td class=\"name\" width=\"40\">" +
               Words(40, n + 2) + "</td><td>" + Words(20, n + 3) + "</td></tr></table>\r\n" +
               "</body></html>\r\n";
    });
}

std::string SoapEnvelope(std::size_t size) {
    return Repeat(size, [](std::size_t n) {
        return "<s:Envelope xmlns:s=\"http://example.org/envelope\"><s:Body><m:Crew m:id=\"" +
               std::to_string(n) + "\"><m:Name>" + Words(40, n) + "</m:Name><a:b:Port>" +
               Words(20, n + 1) + "</a:b:Port></m:Crew></s:Body></s:Envelope>\r\n";
    });
}

std::string EscapedText(std::size_t size) {
    return Repeat(size, [](std::size_t n) {
        return Words(60, n) + "\\x41\\x42 \\u041f\\u043e\\u0440\\u0442 \\x5cx43\r\n";
    });
}

// Text with a "\x" escape for every byte of its Cyrillic words, as a program writes escaped
// cp1251 text.
std::string HexEscapedText(std::size_t size) {
    return Repeat(size, [](std::size_t n) {
        std::string text;
        for (const char byte : Words(60, n)) {
            if (static_cast<unsigned char>(byte) < 0x80) {
                text.push_back(byte);
                continue;
            }
            static constexpr char kDigits[] = "0123456789abcdef";
            const auto code = static_cast<unsigned char>(byte);
            text += {'\\', 'x', kDigits[code >> 4], kDigits[code & 0x0F]};
        }
        return text + "\r\n";
    });
}

// Lines of crew-list text, with empty lines, blank lines and rules of hyphens among them.
std::string CrewLines(std::size_t size) {
    return Repeat(size, [](std::size_t n) {
        switch (n % 4) {
            case 0:
                return std::string("\r\n");
            case 1:
                return std::string("   ----   \r\n");
            default:
                return Words(70, n) + "\r\n";
        }
    });
}

std::string EncodedWords(std::size_t size) {
    return Repeat(size, [](std::size_t n) {
        return "Re: =?windows-1251?Q?=D1=F3=E4=ED=EE_" + std::to_string(n) +
               "?= =?windows-1251?B?z+7w8g==?= " + Words(40, n) + "\r\n";
    });
}

std::string HexText(std::size_t size) {
    Plaitwork hex;
    hex.StoreBytes(Words(size / 2, 5));
    hex.HexEncode(1, false);
    return hex.FetchValue();
}

// `text` (cp1251) as UTF-8, so that searches without case take the Unicode path.
std::string Utf8(const std::string& text) {
    Plaitwork utf8;
    utf8.StoreBytes(text);
    utf8.ToUnicode(1, kCp1251);
    return utf8.FetchValue();
}

std::string Utf8HtmlPage(std::size_t size) {
    return Utf8(HtmlPage(size));
}

std::string Utf8CrewLines(std::size_t size) {
    return Utf8(CrewLines(size));
}

// Small letters only: every byte begins a match of a capital sought without case, and the
// capital's own byte occurs nowhere.
std::string SmallLetters(std::size_t size) {
    return std::string(size, 'a');
}

// One pass of a standard search for a needle the input lacks.
std::size_t FindAbsent(std::string_view input) {
    return input.find("</nowhere>");
}

std::size_t CountBytes(std::string_view input, char byte) {
    std::size_t count = 0;
    for (const char* at = input.data();
         (at = static_cast<const char*>(std::memchr(at, byte, input.data() + input.size() - at)));
         ++at) {
        ++count;
    }
    return count;
}

std::string Copy(std::string_view input) {
    return std::string(input);
}

// Each byte's hexadecimal digit value, 16 or more for a byte that is none, as Python keeps it.
const std::array<unsigned char, 256> kHexDigits = [] {
    std::array<unsigned char, 256> digits{};
    digits.fill(37);
    for (int c = '0'; c <= '9'; ++c) digits[static_cast<std::size_t>(c)] = c - '0';
    for (int c = 'a'; c <= 'f'; ++c) digits[static_cast<std::size_t>(c)] = c - 'a' + 10;
    for (int c = 'A'; c <= 'F'; ++c) digits[static_cast<std::size_t>(c)] = c - 'A' + 10;
    return digits;
}();

int HexDigit(char c) {
    return kHexDigits[static_cast<unsigned char>(c)];
}

// What binascii.unhexlify does: the bytes of the digit pairs into a new block sized once.
std::string Unhexlify(std::string_view input) {
    std::string bytes(input.size() / 2, '\0');
    for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
        bytes[i / 2] = static_cast<char>(HexDigit(input[i]) * 16 + HexDigit(input[i + 1]));
    }
    return bytes;
}

// The "\x" escapes of the input decoded into a new block in one pass, the rest copied.
std::string DecodeHexEscapes(std::string_view input) {
    std::string decoded;
    decoded.reserve(input.size());
    for (std::size_t i = 0; i < input.size();) {
        if (input[i] == '\\' && i + 3 < input.size() && input[i + 1] == 'x') {
            const int high = HexDigit(input[i + 2]);
            const int low = HexDigit(input[i + 3]);
            if (high < 16 && low < 16) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 4;
                continue;
            }
        }
        decoded.push_back(input[i++]);
    }
    return decoded;
}

struct Operation {
    const char* name;
    std::string (*input)(std::size_t);
    // Puts the value (and lines) in place; not timed.
    void (*prepare)(Plaitwork&, const std::string&);
    void (*run)(Plaitwork&);
    // The standard call over the same input.
    void (*baseline)(const std::string&);
};

void StoreInput(Plaitwork& s, const std::string& input) {
    s.StoreBytes(input);
}

void SplitInput(Plaitwork& s, const std::string& input) {
    s.StoreBytes(input);
    s.SplitIntoLines("\r\n");
}

void StoreUtf8(Plaitwork& s, const std::string& input) {
    s.StoreBytes(input);
    s.ENCODING = 1;
}

void SplitUtf8(Plaitwork& s, const std::string& input) {
    StoreUtf8(s, input);
    s.SplitIntoLines("\r\n");
}

void SearchBaseline(const std::string& input) {
    benchmark::DoNotOptimize(FindAbsent(input));
}

void TagBaseline(const std::string& input) {
    benchmark::DoNotOptimize(CountBytes(input, '<'));
}

void CopyBaseline(const std::string& input) {
    benchmark::DoNotOptimize(Copy(input));
}

void UnhexlifyBaseline(const std::string& input) {
    benchmark::DoNotOptimize(Unhexlify(input));
}

void HexEscapeBaseline(const std::string& input) {
    benchmark::DoNotOptimize(DecodeHexEscapes(input));
}

void LetterBaseline(const std::string& input) {
    benchmark::DoNotOptimize(CountBytes(input, 'a'));
}

void EscapeBaseline(const std::string& input) {
    benchmark::DoNotOptimize(CountBytes(input, '\\'));
}

const Operation kOperations[] = {
    {"HtmlToText", HtmlPage, StoreInput, [](Plaitwork& s) { s.HtmlToText(); }, SearchBaseline},
    {"RemoveBetween", HtmlPage, StoreInput,
     [](Plaitwork& s) { benchmark::DoNotOptimize(s.RemoveBetween("<td", "</td>")); },
     SearchBaseline},
    {"RemoveBetweenNoCase", HtmlPage, StoreInput,
     [](Plaitwork& s) { benchmark::DoNotOptimize(s.RemoveBetween("<TD", "</td>", true)); },
     SearchBaseline},
    {"SplitBetweenNoCase", HtmlPage, StoreInput,
     [](Plaitwork& s) { s.SplitBetween("<TD", "</TD>", true); }, SearchBaseline},
    {"FindTextNoCase", HtmlPage, StoreInput,
     [](Plaitwork& s) { benchmark::DoNotOptimize(s.FindText("</NOWHERE>", 1, 1, 0, false, true)); },
     SearchBaseline},
    {"FindTextBackward", HtmlPage, StoreInput,
     [](Plaitwork& s) { benchmark::DoNotOptimize(s.FindText("</nowhere>", -1, 1, 0)); },
     SearchBaseline},
    {"CountTextNoCase", HtmlPage, StoreInput,
     [](Plaitwork& s) {
         benchmark::DoNotOptimize(s.CountText("<TD", 1, 1, 0, false, false, true));
     },
     SearchBaseline},
    {"ReplaceNoCase", HtmlPage, StoreInput,
     [](Plaitwork& s) { benchmark::DoNotOptimize(s.Replace("&NBSP;", " ", 0, 1, 0, false, true)); },
     SearchBaseline},
    {"CountTextNoCaseDense", SmallLetters, StoreInput,
     [](Plaitwork& s) { benchmark::DoNotOptimize(s.CountText("A", 1, 1, 0, false, false, true)); },
     LetterBaseline},
    {"ReplaceNoCaseDense", SmallLetters, StoreInput,
     [](Plaitwork& s) { benchmark::DoNotOptimize(s.Replace("A", "bb", 0, 1, 0, false, true)); },
     LetterBaseline},
    {"RemoveBetweenNoCaseUtf8", Utf8HtmlPage, StoreUtf8,
     [](Plaitwork& s) { benchmark::DoNotOptimize(s.RemoveBetween("<TD", "</td>", true)); },
     SearchBaseline},
    {"SplitBetweenNoCaseUtf8", Utf8HtmlPage, StoreUtf8,
     [](Plaitwork& s) { s.SplitBetween("<TD", "</TD>", true); }, SearchBaseline},
    {"FindTextNoCaseUtf8", Utf8HtmlPage, StoreUtf8,
     [](Plaitwork& s) { benchmark::DoNotOptimize(s.FindText("</NOWHERE>", 1, 1, 0, false, true)); },
     SearchBaseline},
    {"CountTextNoCaseUtf8", Utf8HtmlPage, StoreUtf8,
     [](Plaitwork& s) {
         benchmark::DoNotOptimize(s.CountText("<TD", 1, 1, 0, false, false, true));
     },
     SearchBaseline},
    {"ReplaceNoCaseUtf8", Utf8HtmlPage, StoreUtf8,
     [](Plaitwork& s) { benchmark::DoNotOptimize(s.Replace("&NBSP;", " ", 0, 1, 0, false, true)); },
     SearchBaseline},
    {"FilterLinesUtf8", Utf8CrewLines, SplitUtf8,
     [](Plaitwork& s) { s.FilterLines("\xD0\x9F\xD0\x9E\xD0\xA0\xD0\xA2", "crew"); }, CopyBaseline},
    {"SortLinesNoCaseUtf8", Utf8CrewLines, SplitUtf8, [](Plaitwork& s) { s.SortLines(1); },
     CopyBaseline},
    {"RemoveXmlPrefixes", SoapEnvelope, StoreInput, [](Plaitwork& s) { s.RemoveXmlPrefixes(); },
     TagBaseline},
    {"RemoveAttributes", HtmlPage, StoreInput, [](Plaitwork& s) { s.RemoveAttributes("td"); },
     TagBaseline},
    {"DecodeHexEscapes", EscapedText, StoreInput, [](Plaitwork& s) { s.DecodeHexEscapes(kCp1251); },
     EscapeBaseline},
    {"RemoveBlankLines", CrewLines, SplitInput,
     [](Plaitwork& s) { benchmark::DoNotOptimize(s.RemoveBlankLines("-")); }, CopyBaseline},
    {"FilterLines", CrewLines, SplitInput,
     [](Plaitwork& s) { s.FilterLines("\xCF\xCE\xD0\xD2", "crew"); }, CopyBaseline},
    {"WrapText", [](std::size_t size) { return Words(size, 3); }, StoreInput,
     [](Plaitwork& s) { s.WrapText(72); }, CopyBaseline},
    {"DecodeEncodedWords", EncodedWords, StoreInput, [](Plaitwork& s) { s.DecodeEncodedWords(); },
     CopyBaseline},
    {"HexDecode", HexText, StoreInput, [](Plaitwork& s) { s.HexDecode(); }, UnhexlifyBaseline},
    {"DecodeEscapesX", HexEscapedText, StoreInput,
     [](Plaitwork& s) { s.DecodeEscapes("\\x", 2, kCp1251); }, HexEscapeBaseline},
    {"SplitByPattern", CrewLines, StoreInput,
     [](Plaitwork& s) { s.SplitByPattern("[0-9]+[:,.]", false); }, CopyBaseline},
};

// Seconds per call of the class and of the baseline, by operation and size.
struct Timing {
    double ours = 0;
    double baseline = 0;
};
std::map<std::string, std::map<std::size_t, Timing>> timings;

void Measure(benchmark::State& state, const Operation& operation, std::size_t size) {
    const std::string input = operation.input(size);
    Timing total;
    for (auto _ : state) {
        Plaitwork s;
        operation.prepare(s, input);
        total.baseline += Seconds([&] { operation.baseline(input); });
        const double own = Seconds([&] { operation.run(s); });
        total.ours += own;
        state.SetIterationTime(own);
        benchmark::DoNotOptimize(s.ValueAddress());
    }
    const auto calls = static_cast<double>(state.iterations());
    if (total.baseline > 0) state.counters["ratio"] = total.ours / total.baseline;
    timings[operation.name][size] = {total.ours / calls, total.baseline / calls};
}

// The sizes in bytes from "--value_kb=a,b,..." (removed from argv), else 1 MB and 4 MB.
std::vector<std::size_t> TakeSizes(int& argc, char** argv) {
    std::vector<std::size_t> sizes;
    constexpr std::string_view kFlag = "--value_kb=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!argument.starts_with(kFlag)) continue;
        for (std::size_t from = kFlag.size(); from < argument.size();) {
            std::size_t end = argument.find(',', from);
            if (end == std::string_view::npos) end = argument.size();
            sizes.push_back(std::stoul(std::string(argument.substr(from, end - from))) * 1024);
            from = end + 1;
        }
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        --i;
    }
    if (sizes.empty()) sizes = {1024 * 1024, 4 * 1024 * 1024};
    return sizes;
}

void PrintTable() {
    std::printf("\n%-24s %9s %12s %12s %12s %10s\n", "operation", "KB", "ours ms", "baseline ms",
                "ours/base", "growth");
    for (const auto& [name, bySize] : timings) {
        const Timing* previous = nullptr;
        std::size_t previousSize = 0;
        for (const auto& [size, timing] : bySize) {
            char growth[32] = "";
            if (previous != nullptr && previous->ours > 0) {
                std::snprintf(growth, sizeof growth, "%.1f (x%zu)", timing.ours / previous->ours,
                              size / previousSize);
            }
            std::printf("%-24s %9zu %12.3f %12.3f %12.1f %10s\n", name.c_str(), size / 1024,
                        timing.ours * 1e3, timing.baseline * 1e3,
                        timing.baseline > 0 ? timing.ours / timing.baseline : 0.0, growth);
            previous = &timing;
            previousSize = size;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::size_t> sizes = TakeSizes(argc, argv);
    for (const Operation& operation : kOperations) {
        for (const std::size_t size : sizes) {
            benchmark::RegisterBenchmark(
                (std::string("BM_") + operation.name + "/" + std::to_string(size / 1024) + "KB")
                    .c_str(),
                [&operation, size](benchmark::State& state) { Measure(state, operation, size); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    return 0;
}
