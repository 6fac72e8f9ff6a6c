// Plaitwork's replacements, slices, prepends and random values: Replace, ReplaceSingleChars,
// TranslateChars, Slice, SubString, Crop, CropAtWord, PrependText, PrependObject, MakeRandom.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "runtime/clock.h"
#include "strings/detail/collation.h"
#include "strings/detail/error_texts.h"
#include "strings/detail/needle_search.h"
#include "strings/detail/operation_scope.h"
#include "strings/detail/unicode_case.h"
#include "strings/memory.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

// Without a folder this is a plain byte search. With one, both the text and the part are folded
// and the whole folded text is searched, using `folded` as the buffer for the folded copy.
bool Contains(std::string_view text, std::string_view part, const detail::CaseFolder* fold) {
    if (!fold) return text.find(part) != std::string_view::npos;
    std::string folded;
    const std::string_view searched = detail::NoCaseText(text, *fold, folded);
    return detail::NoCaseNeedle(part, *fold).Forward(searched, 0, searched.size()) !=
           detail::NeedleSearch::npos;
}

// The process's random generator, seeded once from the clock and the process id.
class RandomSource {
  public:
    // A number from 1 to `upper`.
    Index Next(Index upper) {
        // The lock lets concurrent callers share the one engine; mt19937_64 is not safe to use
        // from two threads at once.
        std::lock_guard guard(lock_);
        // The bounds are inclusive, so `upper` must be at least 1. Callers pass a non-empty
        // alphabet's size or 26.
        std::uniform_int_distribution<Index> pick(1, upper);
        return pick(engine_);
    }

  private:
    std::mutex lock_;
    // The process id, scaled by 65536, is added to the clock reading so that processes started at
    // the same reading begin from different seeds.
    std::mt19937_64 engine_{static_cast<std::uint64_t>(runtime::CLOCK()) +
                            static_cast<std::uint64_t>(getpid()) * 65536u};
};

RandomSource& Random() {
    // This function-local static is built on the first call, and C++ makes that first construction
    // thread-safe.
    static RandomSource source;
    return source;
}

// Flag bits add groups in a fixed order: 64, then 1 (capitals), 2 (small letters), 4 (digits) and
// 16 (punctuation). Bit 32 adds "ABCDEF0123456789" only when none of 1, 2 or 4 is set. Repeated
// characters stay in, so they are drawn more often: flags 1|64 hold G, C, A and T twice each.
std::string RandomAlphabet(int flags, std::optional<std::string_view> extra) {
    std::string alphabet;
    if (flags & 64) alphabet += "GCAT";
    if (flags & 1) alphabet += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (flags & 2) alphabet += "abcdefghijklmnopqrstuvwxyz";
    if (flags & 4) alphabet += "0123456789";
    if (flags & 16) alphabet += "!@#$^&*()-_+={}[]:;,.`~";
    if ((flags & 32) && !(flags & (1 | 2 | 4))) alphabet += "ABCDEF0123456789";
    if (extra) alphabet += detail::Clipped(*extra);
    // Only the first 256 bytes are kept, so an over-long `extra` loses its tail first.
    alphabet.resize(std::min<std::size_t>(alphabet.size(), 256));
    // Reached when no flag matched and no extra text was given, for example flags 8 alone.
    if (alphabet.empty()) alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return alphabet;
}

// Hands `append` the value with the `oldSize` bytes at each of the `hits` replaced by `newText`,
// piece by piece from the start.
template <class Append>
void WriteReplaced(std::string_view value, const std::vector<std::size_t>& hits,
                   std::size_t oldSize, std::string_view newText, Append&& append) {
    // `hits` must be ascending and non-overlapping, with each hit plus `oldSize` inside `value`.
    // For "a-b-c", hits {1,3}, size 1 and "+", the pieces are "a", "+", "b", "+", "c".
    std::size_t copied = 0;
    for (const std::size_t hit : hits) {
        append(value.substr(copied, hit - copied));
        append(newText);
        copied = hit + oldSize;
    }
    append(value.substr(copied));
}

}  // namespace

// One left-to-right pass over start..end (end is moved by the change in length). Answers the
// number of replacements; at most `limit` of them unless it is 0.
Index Plaitwork::ReplacePass(std::string_view oldText, std::string_view newText, Index limit,
                             Index start, Index& end, bool noCase) {
    // Positions found in `search.Text()` are used directly as byte offsets into `buffer_` and
    // `value`.
    const detail::ValueSearch search(ValueReference(), oldText, noCase,
                                     detail::CaseFolder(ENCODING, ENDIAN));
    const std::string_view value = ValueReference();

    std::vector<std::size_t> hits;
    // `start` is 1-based and becomes the 0-based first offset. After each match the search resumes
    // past it, so matches never overlap: "aa" in "aaaa" hits at 0 and 2.
    for (std::size_t from = static_cast<std::size_t>(start - 1);
         limit == 0 || static_cast<Index>(hits.size()) < limit;) {
        const std::size_t found =
            search.Needle().Forward(search.Text(), from, static_cast<std::size_t>(end));
        if (found == detail::NeedleSearch::npos) break;
        hits.push_back(found);
        from = found + oldText.size();
    }
    // With no hit, both the value and `end` are left untouched.
    if (hits.empty()) return 0;
    const auto count = static_cast<Index>(hits.size());
    // With equal lengths the hits are overwritten in place, with no store and no change to `end`.
    if (oldText.size() == newText.size()) {
        for (std::size_t hit : hits) std::memcpy(buffer_ + hit, newText.data(), newText.size());
        return count;
    }
    // Signed arithmetic keeps a shrink from wrapping. Three hits of "abc" replaced by "x" move
    // `end` back by 6.
    end += count * (static_cast<Index>(newText.size()) - static_cast<Index>(oldText.size()));
    if (newText.size() < oldText.size() && USEBUFFER) {
        // The shorter result is written over the value, always behind what is still to be read;
        // storing it then does what storing a separate copy does.
        std::size_t written = 0;
        // memmove is needed because each piece can overlap the place it is moved to.
        WriteReplaced(value, hits, oldText.size(), newText, [&](std::string_view piece) {
            std::memmove(buffer_ + written, piece.data(), piece.size());
            written += piece.size();
        });
        StoreValue(std::string_view(buffer_, written), false);
        return count;
    }
    // The reservation is an upper bound, since each hit also removes `oldSize` bytes.
    std::string rebuilt;
    rebuilt.reserve(value.size() + hits.size() * newText.size());
    WriteReplaced(value, hits, oldText.size(), newText,
                  [&](std::string_view piece) { rebuilt.append(piece); });
    StoreValue(rebuilt, false);
    return count;
}

Index Plaitwork::Replace(std::string_view oldText, std::string_view newText, Index count,
                         Index start, Index end, bool recursive, bool noCase) try {
    const detail::OperationScope scope;
    // `count` 0 means no limit, and a negative count does nothing.
    if (start < 1) start = 1;
    if (end < 1 || end > dataEnd_) end = dataEnd_;
    if (start > dataEnd_ || count < 0 || oldText.empty()) return 0;
    // Own copies: either text may be a view into the value that the passes rewrite.
    const std::string oldCopy(oldText);
    const std::string newCopy(newText);
    const detail::CaseFolder fold(ENCODING, ENDIAN);
    // Without a limit, a replacement that contains the sought text would give every recursive pass
    // new matches and never stop, so it is refused. A positive count ends the loop through `total`
    // instead.
    if (recursive && count == 0 && Contains(newCopy, oldCopy, noCase ? &fold : nullptr)) {
        RecordError(detail::kReplaceMethod, detail::kRecursiveReplacement);
        TraceText(detail::kRecursiveReplacement);
        return 0;
    }
    Index total = 0;
    // Each pass gets the remaining limit, and `end` carries the shift from the previous pass.
    // Recursively replacing "ab" by "b" in "aaab" gives "aab", then "ab", then "b", and then a
    // pass with no hit, for a total of 3.
    for (;;) {
        const Index limit = count == 0 ? 0 : count - total;
        const Index done = ReplacePass(oldCopy, newCopy, limit, start, end, noCase);
        total += done;
        if (!recursive || done == 0 || (count > 0 && total >= count)) break;
    }
    return total;
} catch (const std::exception& failure) {
    RecordFailure("Replace", failure);
    return 0;
}

// The two texts pair bytes by position, and each pair sweeps the whole value in turn, so pairs
// chain. With find "ab" and replacement "bc", an 'a' becomes 'b' and then 'c', and it is counted
// twice. An empty find answers 0.
Index Plaitwork::ReplaceSingleChars(std::string_view find, std::string_view replacement) try {
    const detail::OperationScope scope;
    if (find.size() != replacement.size()) {
        RecordError(detail::kReplaceSingleCharsMethod, detail::kMismatchingLengths);
        return -1;
    }
    Index replaced = 0;
    for (std::size_t k = 0; k < find.size(); ++k) {
        for (Index i = 0; i < dataEnd_; ++i) {
            if (buffer_[i] == find[k]) {
                buffer_[i] = replacement[k];
                ++replaced;
            }
        }
    }
    return replaced;
} catch (const std::exception& failure) {
    RecordFailure("ReplaceSingleChars", failure);
    return -1;
}

Index Plaitwork::TranslateChars(std::string_view find, std::string_view replacement,
                                bool onePass) try {
    const detail::OperationScope scope;
    // Other cases go through ReplaceSingleChars, which reports a length mismatch and answers -1.
    if (!onePass || find.size() < 2 || find.size() != replacement.size()) {
        return ReplaceSingleChars(find, replacement);
    }
    // -1 marks an unmapped byte; mapped bytes hold 0..255.
    std::array<int, 256> target;
    target.fill(-1);
    // The loop runs backwards so that, for a byte listed twice, the first pair wins: find "aa"
    // with replacement "xy" maps 'a' to 'x'.
    for (std::size_t k = find.size(); k-- > 0;) {
        target[static_cast<unsigned char>(find[k])] = static_cast<unsigned char>(replacement[k]);
    }
    Index translated = 0;
    // One pass means no chaining: "ab" to "bc" turns "a" into "b", not "c". Each mapped byte
    // counts once, even one mapped to itself.
    for (Index i = 0; i < dataEnd_; ++i) {
        const int mapped = target[static_cast<unsigned char>(buffer_[i])];
        if (mapped >= 0) {
            buffer_[i] = static_cast<char>(mapped);
            ++translated;
        }
    }
    return translated;
} catch (const std::exception& failure) {
    RecordFailure("TranslateChars", failure);
    return -1;
}

// The range is 1-based and inclusive, and out-of-range bounds are pulled in. For "abcdef",
// Slice(2,4) is "bcd", Slice(0,0) is the whole value, and a start past the end gives an empty
// result.
std::string Plaitwork::Slice(Index start, Index end) const try {
    const detail::OperationScope scope;
    if (dataEnd_ == 0) return {};
    if (start < 1) start = 1;
    if (end < 1 || end > dataEnd_) end = dataEnd_;
    if (start > end) return {};
    return std::string(ValueReference().substr(static_cast<std::size_t>(start - 1),
                                               static_cast<std::size_t>(end - start + 1)));
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

// A length running past the end is cut by substr: for "abcdef", SubString(5,10) is "ef".
std::string Plaitwork::SubString(Index start, Index length) const try {
    const detail::OperationScope scope;
    if (start < 1) start = 1;
    if (dataEnd_ == 0 || start > dataEnd_ || length < 1) return {};
    return std::string(ValueReference().substr(static_cast<std::size_t>(start - 1),
                                               static_cast<std::size_t>(length)));
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

void Plaitwork::Crop(Index start, Index end) try {
    const detail::OperationScope scope;
    // An empty range leaves the value empty.
    StoreValue(Slice(start, end), false);
} catch (const std::exception& failure) {
    RecordFailure("Crop", failure);
}

Index Plaitwork::CropAtWord(Index n, Index backward, Index forward) try {
    const detail::OperationScope scope;
    // With `n` below 2 the value is emptied and 0 answered.
    if (n < 2) {
        ResizeValue(0, false);
        return 0;
    }
    // A value of at most `n` bytes is kept whole and its length answered.
    if (dataEnd_ <= n) return dataEnd_;
    const auto blankAt = [this](Index position) { return buffer_[position - 1] == ' '; };
    Index cut = n;
    // A blank exactly at `n` is dropped, keeping the `n - 1` bytes before it.
    if (blankAt(n)) {
        cut = n - 1;
    } else {
        // The search widens one byte at a time, checking backward before forward at each distance,
        // and cuts just before the first blank found. It stops once `d` passes both limits or `n`,
        // or when `n + d` leaves the value, which also ends the backward search. With no blank
        // found, the cut is at `n`.
        for (Index d = 1;; ++d) {
            if ((d > backward && d > forward) || n < d || n + d > dataEnd_) break;
            // For "hello world" with n 7, the blank at 6 gives a cut of 5, leaving "hello".
            if (d <= backward && d < n && blankAt(n - d)) {
                cut = n - d - 1;
                break;
            }
            if (d <= forward && blankAt(n + d)) {
                cut = n + d - 1;
                break;
            }
        }
    }
    ResizeValue(cut, false);
    return dataEnd_;
} catch (const std::exception& failure) {
    RecordFailure("CropAtWord", failure);
    return dataEnd_;
}

void Plaitwork::PrependText(std::string_view text, int options,
                            std::optional<std::string_view> separator) try {
    const detail::OperationScope scope;
    // Bit 2 skips a text that detail::IsBlank reports as blank. Any non-zero option uses the
    // Clipped form of the text.
    if ((options & 2) && detail::IsBlank(text)) return;
    // Both pieces are copied, so a text that views this value stays usable while Splice changes
    // it.
    const std::string front(options != 0 ? detail::Clipped(text) : text);
    // The separator goes in only when the value is non-empty and a separator is given.
    const std::string joint((dataEnd_ == 0 || !separator) ? std::string_view{} : *separator);
    if (front.empty() && joint.empty()) return;
    // The text and then the separator are handed to Splice at position 1.
    Splice(1, front + joint);
} catch (const std::exception& failure) {
    RecordFailure("PrependText", failure);
}

void Plaitwork::PrependObject(const Plaitwork& other,
                              std::optional<std::string_view> separator) try {
    const detail::OperationScope scope;
    // Options 0: the other value goes in unclipped, even when blank.
    PrependText(other.ValueReference(), 0, separator);
} catch (const std::exception& failure) {
    RecordFailure("PrependObject", failure);
}

std::string Plaitwork::MakeRandom(Index length, int flags,
                                  std::optional<std::string_view> alphabet) try {
    const detail::OperationScope scope;
    // A length below 1 answers empty and leaves the value as it was.
    if (length < 1) return {};
    // With no usable alphabet and no flags, capitals are used.
    if ((!alphabet || alphabet->empty()) && flags == 0) flags = 1;
    const std::string characters = RandomAlphabet(flags, alphabet);
    // If the block cannot be had, the old buffer and value stay. The old buffer is freed only
    // after the new one exists.
    if (!USEBUFFER || Capacity() <= length) {
        Index capacity = 0;
        char* block = AllocateBlock(length, length, length, true, capacity);
        if (!block) return {};
        MemFree(buffer_);
        buffer_ = block;
        capacity_ = capacity;
    }
    dataEnd_ = length;
    for (char& byte : std::span(buffer_, static_cast<std::size_t>(length))) {
        // Next answers 1..size, so subtracting 1 gives an index that every character has the same
        // chance of hitting.
        byte = characters[static_cast<std::size_t>(
            Random().Next(static_cast<Index>(characters.size())) - 1)];
    }
    // Bit 8 overwrites the first byte with a capital A..Z, whatever alphabet was used.
    if (flags & 8) buffer_[0] = static_cast<char>('A' + Random().Next(26) - 1);
    // The random text becomes the value and is also answered.
    return FetchValue();
} catch (const std::exception& failure) {
    RecordFailure("MakeRandom", failure);
    return {};
}

}  // namespace strings
