// libFuzzer target over the string class's parsers and converters: splitting and joining with
// quotes, URL decoding and parts, HTML entities, Base64, quoted-printable, encoded words, JSON
// and XML escapes, hex and bases, the Unicode conversions and normalisation, TLV, times, gzip
// inflate, and the operations that take sizes and positions. The first bytes of an input choose
// the operation and its options, sizes and positions are drawn over the whole 64-bit range, and
// the rest is the value. A finding is a crash, a sanitizer report, an exception that escapes
// (it ends the process) or a round trip that does not give back what went in.
// Built only with clang (TESSIK_FUZZ=ON); run by strings/fuzz/run_strings_fuzz.sh.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "oslayer/debug_output.h"
#include "oslayer/message_box.h"
#include "runtime/values.h"
#include "strings/memory.h"
#include "strings/plaitwork.h"

namespace {

using strings::Index;
using strings::Plaitwork;

// Number draws sizes and positions a few steps inside these two ends of Index, so the operations
// meet counts and offsets that overflow as soon as one is added to another.
constexpr Index kLargest = std::numeric_limits<Index>::max();
constexpr Index kSmallest = std::numeric_limits<Index>::min();
// Blocks above a megabyte fail as a full heap would, so that huge sizes take the class's failure
// path quickly; a request that bypasses the class's allocator still meets the fuzzer's malloc
// limit.
constexpr std::int64_t kLargestBlock = 1024 * 1024;
// CodePage picks from these 20 entries when its byte is below 20; the other 236 byte values read
// four raw bytes, so most code pages come from the whole 32-bit range.
constexpr std::int32_t kCodePages[] = {0,     1,     437,   866,   1250,  1251,  1252,
                                       1253,  1255,  1257,  20127, 28591, 28593, 28596,
                                       28598, 28605, 65000, 65001, 12345, -1};

// An abort is what libFuzzer reports as a crash, so a failed round trip is saved as a finding
// together with its input.
void Check(bool ok) {
    if (!ok) std::abort();
}

// The fuzzer's bytes, taken from the front as the options of one call.
class FuzzInput {
  public:
    // The view points into the fuzzer's buffer without copying it; that buffer stays valid only
    // for the one LLVMFuzzerTestOneInput call that builds this object.
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    // Once the input runs out every read yields 0, so a short input still sets every option, as if
    // zero bytes followed it.
    std::uint8_t Byte() {
        if (rest_.empty()) return 0;
        const auto byte = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return byte;
    }
    bool Flag() { return (Byte() & 1) != 0; }
    // The count must be above zero. With 256 byte values the split is not even: for Choice(13),
    // 256 = 19 x 13 + 9, so the values 0 to 8 each come from 20 bytes and 9 to 12 from 19.
    int Choice(int count) { return Byte() % count; }

    template <typename Number>
    Number Raw() {
        char bytes[sizeof(Number)] = {};
        const std::size_t taken = std::min(rest_.size(), sizeof bytes);
        std::memcpy(bytes, rest_.data(), taken);
        rest_.remove_prefix(taken);
        Number number;
        std::memcpy(&number, bytes, sizeof number);
        return number;
    }

    // A size, position or count: small ones (a value's lengths) most of the time, then the
    // edges of the 64-bit range, powers of two and any 64-bit number.
    Index Number() {
        // Four of the eight cases lead to the default, so half the draws give Byte() - 8, from -8
        // to 247. Case 2 gives 2 to the power 0 to 62, moved by -1, 0 or +1; for example 62 and 2
        // give 2^62 + 1.
        switch (Byte() % 8) {
            case 0:
                return kLargest - Byte();
            case 1:
                return kSmallest + Byte();
            case 2:
                return (Index{1} << (Byte() % 63)) + (Byte() % 3) - 1;
            case 3:
                return Raw<Index>();
            default:
                return static_cast<Index>(Byte()) - 8;
        }
    }
    // Byte values 0 to 19 pick an entry of kCodePages; any higher value makes the next four bytes
    // the code page.
    std::int32_t CodePage() {
        const int pick = Byte();
        return pick < static_cast<int>(std::size(kCodePages)) ? kCodePages[pick]
                                                              : Raw<std::int32_t>();
    }
    // A text of up to 15 bytes, its length in the low bits of the next byte.
    std::string_view Text() { return Take(Byte() % 16); }
    // An odd flag byte leaves out the text, so the operation runs as if the caller had passed no
    // text.
    std::optional<std::string_view> OptionalText() {
        if (Flag()) return std::nullopt;
        return Text();
    }
    // Every runner calls this last, so the value is the tail of the input after all the options.
    std::string_view Rest() { return Take(rest_.size()); }

  private:
    // The count is cut to what remains, so a length byte larger than the input takes only the
    // bytes that are left.
    std::string_view Take(std::size_t count) {
        const std::string_view taken = rest_.substr(0, count);
        rest_.remove_prefix(taken.size());
        return taken;
    }

    // The bytes not read yet; each reader removes its bytes from the front.
    std::string_view rest_;
};

// Runs `operation` on a copy of `s`, its value and encoding fields.
template <typename Operation>
void OnCopy(const Plaitwork& s, Operation operation) {
    // A fresh copy for each operation keeps `s` as stored, so the calls that follow still see the
    // first value and not the changes of earlier operations.
    Plaitwork copy;
    copy.CopyFrom(s);
    operation(copy);
}

// Fails unless `back` gives back the value that `there` changed.
template <typename There, typename Back>
void RoundTrip(std::string_view value, There there, Back back) {
    // The value is stored as bytes and changed twice on one object; `value` must survive both, so
    // the caller passes its own copy or a view that the two steps cannot change.
    Plaitwork s;
    s.StoreBytes(value);
    there(s);
    back(s);
    Check(s.FetchValue() == value);
}

// The value's encoding fields as a converter or escape reader may find them.
void SetEncoding(Plaitwork& s, FuzzInput& in) {
    // Choice limits ENCODING to 0 to 3 and ENDIAN to 0 or 1; the code page may be any 32-bit
    // number.
    s.ENCODING = static_cast<std::uint8_t>(in.Choice(4));
    s.ENDIAN = static_cast<std::uint8_t>(in.Choice(2));
    s.CODEPAGE = in.CodePage();
}

// Each operation below works on the result of the one before on the same object, so a fault in one
// line operation can show up in a later one. The options are read in a fixed order before the
// value.
void Lines(FuzzInput& in) {
    Plaitwork::SplitOptions options;
    options.quoteStart = in.Text();
    options.quoteEnd = in.Text();
    options.pairSeparator = in.Text();
    const std::uint8_t flags = in.Byte();
    options.removeQuotes = flags & 1;
    options.clip = flags & 2;
    options.left = flags & 4;
    options.nested = flags & 8;
    const std::string_view separator = in.Text();
    const int mode = in.Byte();
    const Index width = in.Number();
    const Index pieceLength = in.Number();
    Plaitwork s;
    s.StoreBytes(in.Rest());
    s.SplitIntoLines(separator, options);
    s.FilterLines(options.quoteStart, options.quoteEnd);
    // Index{1} - (mode & 2) gives 1 or -1; mode % 3 gives 0 to 2.
    static_cast<void>(s.FindLine(separator, Index{1} - (mode & 2), 1, 0, mode % 3, mode & 4));
    s.RemoveBlankLines(options.pairSeparator, mode & 8);
    s.SortLines(mode % 5);
    s.JoinLines(separator, options.quoteStart, options.quoteEnd, mode % 3);
    s.SortItems(separator, options.quoteStart, options.quoteEnd, mode % 5, options.clip,
                options.left);
    s.SplitBetween(options.quoteStart, options.quoteEnd, mode & 16, mode & 32);
    s.WrapText(width, flags & 16, flags & 32);
    s.SplitFixed(pieceLength);
}

// With the default split options, joining the lines with the same separator must give back the
// value. An empty separator or an empty value is split but not checked.
void PlainSplitJoinsBack(FuzzInput& in) {
    const std::string_view separator = in.Text();
    Plaitwork s;
    s.StoreBytes(in.Rest());
    const std::string value = s.FetchValue();
    s.SplitIntoLines(separator);
    if (separator.empty() || value.empty()) return;
    s.JoinLines(separator);
    Check(s.FetchValue() == value);
}

// The URL part readers all get the same stored text. Decoding and encoding then run on `s` with
// the drawn options, while the round trip below starts again from `url` with the defaults.
void Urls(FuzzInput& in) {
    const int flags = in.Byte();
    const auto escape = in.OptionalText();
    const auto blank = in.OptionalText();
    const std::string_view name = in.Text();
    const bool withFlag = in.Flag();
    Plaitwork s;
    s.StoreBytes(in.Rest());
    const std::string url = s.FetchValue();
    static_cast<void>(s.UrlProtocol(url));
    static_cast<void>(s.UrlHost(url, withFlag));
    static_cast<void>(s.UrlPort(url));
    static_cast<void>(s.UrlPath(url, withFlag));
    static_cast<void>(s.UrlFileName(url));
    static_cast<void>(s.UrlParameters(url));
    static_cast<void>(s.UrlParameter(name, url));
    static_cast<void>(s.FileNamePart(url, withFlag));
    static_cast<void>(s.PathPart(url));
    static_cast<void>(s.FileExtension(url));
    static_cast<void>(s.CleanFileName(url));
    s.UrlDecode(escape, blank);
    s.UrlEncode(flags, escape, blank, name);
    // The defaults encode every byte that they do not keep, so decoding gives the URL back.
    RoundTrip(
        url, [](Plaitwork& t) { t.UrlEncode(); }, [](Plaitwork& t) { t.UrlDecode(); });
}

// Each of the three groups works on its own copy of the one value and its encoding fields.
void Html(FuzzInput& in) {
    const std::string_view name = in.Text();
    const std::string_view text = in.Text();
    const Index count = in.Number();
    const Index position = in.Number();
    Plaitwork s;
    SetEncoding(s, in);
    s.StoreBytes(in.Rest());
    OnCopy(s, [](Plaitwork& t) {
        t.DecodeHtmlEntities();
        t.DecEntityToChar();
    });
    OnCopy(s, [](Plaitwork& t) { t.HtmlToText(); });
    OnCopy(s, [&](Plaitwork& t) {
        t.RemoveAttributes(name, count);
        t.RemoveXmlPrefixes();
        t.InsertAtTag(text, position);
        static_cast<void>(t.RemoveBetween(name, text, count & 1, count & 2, count));
        t.CollapseSeparators(text, static_cast<int>(count & 15));
    });
}

// Masking with 0xFFFF keeps the buffer between 0 and 65535 bytes, while `length` stays a full
// 64-bit draw, so the buffer calls get a real block with any count.
void TransferEncodings(FuzzInput& in) {
    const int kind = in.Choice(3);
    const std::optional<std::string_view> charset = in.OptionalText();
    const bool noWrap = in.Flag();
    const Index size = in.Number() & 0xFFFF;
    Index length = in.Number();
    Plaitwork s;
    SetEncoding(s, in);
    s.StoreBytes(in.Rest());
    const std::string value = s.FetchValue();
    OnCopy(s, [](Plaitwork& t) { t.Base64Decode(); });
    OnCopy(s, [](Plaitwork& t) { t.QuotedPrintableDecode(); });
    OnCopy(s, [](Plaitwork& t) { t.DecodeEncodedWords(); });
    OnCopy(s, [](Plaitwork& t) { t.DecodeEncodedWord(); });
    OnCopy(s, [&](Plaitwork& t) { t.EncodeEncodedWord(charset, kind); });
    std::string buffer(static_cast<std::size_t>(size), ' ');
    // Both calls get the same buffer and size; the decode reads whatever the encode left in it.
    s.Base64EncodeBuffer(size, buffer.data(), length);
    s.Base64DecodeBuffer(size, buffer.data(), length);
    RoundTrip(
        value, [&](Plaitwork& t) { t.Base64Encode(noWrap); },
        [](Plaitwork& t) { t.Base64Decode(); });
    RoundTrip(
        value, [](Plaitwork& t) { t.QuotedPrintableEncode(); },
        [](Plaitwork& t) { t.QuotedPrintableDecode(); });
}

// The value is stored once; each copy starts from it, so `s` is unchanged when the round trip
// reads it.
void JsonXml(FuzzInput& in) {
    const int options = in.Byte();
    Plaitwork s;
    SetEncoding(s, in);
    s.StoreBytes(in.Rest());
    OnCopy(s, [](Plaitwork& t) { t.JsonUnescape(); });
    OnCopy(s, [&](Plaitwork& t) {
        t.JsonEscape(options);
        t.XmlDecode();
    });
    // The view into `s` stays valid because RoundTrip works on its own object and never changes
    // `s`.
    RoundTrip(
        s.ValueReference(), [](Plaitwork& t) { t.XmlEncode(); },
        [](Plaitwork& t) { t.XmlDecode(); });
}

// `from` and `to` run from 0 to 39, so bases both inside and outside what the converters take are
// drawn.
void HexAndBases(FuzzInput& in) {
    const Index length = in.Number();
    const int letterCase = in.Choice(3);
    const bool spaced = in.Flag();
    const std::int32_t from = in.Byte() % 40;
    const std::int32_t to = in.Byte() % 40;
    const auto divisor = in.Raw<std::int32_t>();
    const auto number = in.Raw<std::int32_t>();
    Plaitwork s;
    s.StoreBytes(in.Rest());
    const std::string value = s.FetchValue();
    static_cast<void>(Plaitwork::ToHex(value, length, letterCase));
    static_cast<void>(Plaitwork::FromHex(value));
    static_cast<void>(Plaitwork::HexToByte(value.substr(0, 2)));
    static_cast<void>(Plaitwork::BaseToLong(value, from));
    static_cast<void>(Plaitwork::LongToBase(number, to, spaced));
    OnCopy(s, [](Plaitwork& t) { t.HexDecode(); });
    OnCopy(s, [&](Plaitwork& t) { static_cast<void>(t.ChangeBase(from, to)); });
    OnCopy(s, [&](Plaitwork& t) {
        std::int32_t remainder = 0;
        static_cast<void>(t.DivideValueInBase(divisor, remainder, from));
    });
    RoundTrip(
        value, [&](Plaitwork& t) { t.HexEncode(letterCase, spaced); },
        [](Plaitwork& t) { t.HexDecode(); });
}

// `target` - 1 runs from -1 to 2 and `digits` from 0 to 4, so DecodeEscapes also gets digit counts
// that it turns away; `units` and `millions` take any 32-bit number.
void Unicode(FuzzInput& in) {
    const std::int32_t codePage = in.CodePage();
    const auto units = in.Raw<std::int32_t>();
    const int target = in.Choice(4);
    const int form = in.Choice(8);
    const bool flag = in.Flag();
    const std::string_view prefix = in.Text();
    const int digits = in.Choice(5);
    const auto millions = in.Raw<std::int32_t>();
    Plaitwork s;
    SetEncoding(s, in);
    s.StoreBytes(in.Rest());
    const std::string value = s.FetchValue();
    std::int32_t count = 0;
    static_cast<void>(s.AnsiToUtf16(value, codePage, count));
    static_cast<void>(s.Utf16ToAnsi(value, codePage, units, count));
    static_cast<void>(s.Utf8ToUtf16(value, count));
    static_cast<void>(s.Utf16To8(value, units, count));
    static_cast<void>(s.AnsiToUtf8(value, codePage, count));
    static_cast<void>(s.Utf8ToAnsi(value, codePage, count));
    static_cast<void>(s.AnsiToUtf8Ref(value, count));
    static_cast<void>(s.Utf8ToAnsiRef(value, count));
    static_cast<void>(s.EqualsTextUnicode(value, units & 1));
    static_cast<void>(s.CharacterCount(value, target - 1, flag));
    Index pointCount = 0;
    static_cast<void>(s.CodePointToUtf8(value, pointCount));
    OnCopy(s, [&](Plaitwork& t) { static_cast<void>(t.ToUnicode(target, codePage)); });
    OnCopy(s, [&](Plaitwork& t) { static_cast<void>(t.ToAnsi(target, codePage)); });
    OnCopy(s,
           [&](Plaitwork& t) { static_cast<void>(t.ToAnsiInChunks(target, codePage, millions)); });
    OnCopy(s, [&](Plaitwork& t) {
        static_cast<void>(t.RemoveBom(flag));
        t.AddBom(target - 1);
        t.MakeLittleEndian();
        t.MakeBigEndian();
    });
    OnCopy(s, [&](Plaitwork& t) { static_cast<void>(t.Normalize(form, flag)); });
    OnCopy(s, [&](Plaitwork& t) { t.DecodeEscapes(prefix, digits, codePage); });
    OnCopy(s, [&](Plaitwork& t) { t.DecodeHexEscapes(codePage); });
    OnCopy(s, [](Plaitwork& t) {
        t.AnsiToOem();
        t.OemToAnsi();
    });
    static_cast<void>(Plaitwork::CharsetCodePage(value));
}

// Reads at most 64 elements from the drawn position and stops at the first call that does not
// return 0. Then `s` is read into itself, and after the wraps the last element, at position 1,
// must read back as `value`.
void Tlv(FuzzInput& in) {
    Index position = in.Number();
    const std::string_view tag = in.Text();
    const auto number = in.Raw<std::int32_t>();
    Plaitwork s;
    s.StoreBytes(in.Rest());
    const std::string value = s.FetchValue();
    Plaitwork content;
    runtime::String<4> tagByte;
    for (int element = 0; element < 64 && s.ReadTlv(position, content, tagByte) == 0; ++element) {
    }
    s.ReadTlv(position, s);
    s.WrapTlv(tag, value, false);
    s.MakeTlv(number, value);
    s.WrapTlv("\x30", value, false);  // a tag is read back as one byte
    Index start = 1;
    Check(s.ReadTlv(start, content) == 0 && content.FetchValue() == value);
}

// The time is any double bit pattern and the picture and the value are both used as format texts.
void Times(FuzzInput& in) {
    const std::string_view picture = in.Text();
    const auto time = in.Raw<double>();
    Plaitwork s;
    s.StoreBytes(in.Rest());
    const std::string value = s.FetchValue();
    static_cast<void>(Plaitwork::FormatTime(picture, time));
    static_cast<void>(Plaitwork::FormatTime(value, time));
    static_cast<void>(Plaitwork::IsTimeText(value));
    static_cast<void>(Plaitwork::ParseTimeText(value));
    static_cast<void>(Plaitwork::ColorFromHex(value));
    OnCopy(s, [&](Plaitwork& t) { t.FormatTimeValue(picture); });
    OnCopy(s, [](Plaitwork& t) { t.ParseTime(); });
}

// The level runs from -1 to 10. GZIPPED is set so that the raw input is inflated as if compressed;
// the round trip is checked only when DeflateValue returns 0.
void Gzip(FuzzInput& in) {
    const int level = in.Choice(12) - 1;
    Plaitwork s;
    s.StoreBytes(in.Rest());
    const std::string value = s.FetchValue();
    s.GZIPPED = 1;
    static_cast<void>(s.InflateValue());
    Plaitwork round;
    round.StoreBytes(value);
    if (round.DeflateValue(level) == 0) {
        Check(round.InflateValue() == 0 && round.FetchValue() == value);
    }
}

// The operations whose sizes and positions come straight from the caller.
void Positions(FuzzInput& in) {
    const Index a = in.Number();
    const Index b = in.Number();
    const Index c = in.Number();
    const std::string_view text = in.Text();
    const std::string_view other = in.Text();
    const int options = in.Byte();
    Plaitwork s;
    s.StoreBytes(in.Rest());
    s.ENCODING = static_cast<std::uint8_t>((options >> 4) & 3);  // case rules by encoding
    s.ENDIAN = static_cast<std::uint8_t>((options >> 6) & 1);
    const bool noCase = options & 1;
    static_cast<void>(s.FindText(text, a, b, c, options & 2, noCase));
    static_cast<void>(s.CountText(text, a, b, c, options & 2, options & 4, noCase));
    static_cast<void>(s.FindBytes(text, a, true, b));
    static_cast<void>(s.FindChar(text, other, a, b, options & 2));
    static_cast<void>(s.TextBefore(text, a, b, noCase));
    static_cast<void>(s.TextAfter(text, a, b, noCase));
    static_cast<void>(s.TextBetween(text, other, a, b, noCase, options & 2));
    Index start = a;
    Index end = b;
    static_cast<void>(s.TextBetweenRef(text, other, start, end, noCase, options & 2));
    static_cast<void>(s.FindMatchingClose(text, other, a));
    // Regular expressions: without case on a Unicode value they run over its characters.
    static_cast<void>(s.FindPattern(text, a, b, options % 3, noCase));
    // `start` and `end` go back to the drawn numbers because TextBetweenRef takes them by
    // reference.
    start = a;
    end = b;
    static_cast<void>(s.FindPatternText(text, start, end, 2, noCase));
    OnCopy(s, [&](Plaitwork& t) { t.SplitByPattern(text, noCase); });
    static_cast<void>(s.Slice(a, b));
    static_cast<void>(s.SubString(a, b));
    static_cast<void>(s.LeftText(a));
    static_cast<void>(s.WordStart(other, a, options % 9, static_cast<int>(b % 3) - 1));
    static_cast<void>(s.WordEnd(other, a, options % 9));
    static_cast<void>(s.WordCount(other, a, options % 9));
    static_cast<void>(s.GetWordRef(other, a, b, options % 9, start, end));
    static_cast<void>(s.LeftJustified(text, a, options));
    static_cast<void>(s.RightJustified(text, a, options));
    static_cast<void>(s.Repeated(a));
    OnCopy(s, [&](Plaitwork& t) { t.InsertText(text, a); });
    OnCopy(s, [&](Plaitwork& t) {
        // Converting to std::uint32_t keeps the low 32 bits, so -1 becomes 4294967295 and
        // positions beyond 32 bits wrap.
        t.SetSlice(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), text);
    });
    OnCopy(s, [&](Plaitwork& t) { t.Crop(a, b); });
    OnCopy(s, [&](Plaitwork& t) { static_cast<void>(t.CropAtWord(a, b, c)); });
    OnCopy(s, [&](Plaitwork& t) {
        t.CapitalizeWords(a, b, c, other);
        t.UpperCase(text, other);
        t.LowerCase(other, text);
        t.LeftJustify(text, b, options);
        t.RightJustify(text, c, options);
        t.RepeatToLength(a);
        static_cast<void>(t.MakeRandom(b, options, other));
        t.ResizeValue(c, options & 1);
    });
}

}  // namespace

// The three statics live for the whole process. Debug lines are dropped, message boxes are
// answered through SafeMessageBoxChoice without showing anything, and the allocation limit applies
// to every input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const oslayer::ScopedDebugSink discard([](std::string_view) {});
    static const oslayer::ScopedMessageBoxPresenter answer(
        [](std::string_view, std::string_view, unsigned type) {
            return oslayer::SafeMessageBoxChoice(type);
        });
    static const strings::ScopedAllocationLimit limit(kLargestBlock);
    return 0;
}

// The first byte chooses the runner and the rest of the bytes belong to it. Choices 11 and 12 both
// reach the default, so Positions gets two of the thirteen values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    switch (in.Choice(13)) {
        case 0:
            Lines(in);
            break;
        case 1:
            PlainSplitJoinsBack(in);
            break;
        case 2:
            Urls(in);
            break;
        case 3:
            Html(in);
            break;
        case 4:
            TransferEncodings(in);
            break;
        case 5:
            JsonXml(in);
            break;
        case 6:
            HexAndBases(in);
            break;
        case 7:
            Unicode(in);
            break;
        case 8:
            Tlv(in);
            break;
        case 9:
            Times(in);
            break;
        case 10:
            Gzip(in);
            break;
        default:
            Positions(in);
            break;
    }
    // libFuzzer takes 0 as the only usual answer; findings come from aborts and sanitizer reports.
    return 0;
}
