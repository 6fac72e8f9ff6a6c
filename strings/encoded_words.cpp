// Plaitwork's MIME encoded words ("=?" charset "?" B-or-Q "?" text "?="): EncodeEncodedWord,
// DecodeEncodedWord and DecodeEncodedWords, built on Base64, the URL encoding with "=" as its
// escape, the charset-name table and ToUnicode.
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "oslayer/codepage.h"
#include "strings/detail/error_texts.h"
#include "strings/detail/hex_digits.h"
#include "strings/detail/operation_scope.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr std::string_view kWordStart = "=?";
constexpr std::string_view kWordEnd = "?=";
constexpr std::string_view kDefaultCharset = "iso-8859-1";
constexpr std::string_view kFold = "\r\n ";
constexpr std::size_t kLongestWord = 75;

// Puts a piece of the value into an object of its own. Should its block not be had, the piece
// would be empty and its word would vanish from the result: the operation fails instead.
void StorePiece(Plaitwork& piece, std::string_view bytes) {
    piece.StoreBytes(bytes);
    if (piece.Length() != static_cast<Index>(bytes.size())) throw std::bad_alloc();
}
// Room for at least one UTF-8 character of four "=XX" escapes, whatever the charset's name.
constexpr std::size_t kShortestRoom = 12;
constexpr std::int32_t kUsAscii = oslayer::kCodePageUsAscii;

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

bool IsWord(std::string_view value) {
    return value.size() >= kWordStart.size() + kWordEnd.size() && value.starts_with(kWordStart) &&
           value.ends_with(kWordEnd);
}

bool IsFoldingSpace(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Where an encoded word lies in a text: its first byte and the byte after its "?=".
struct WordSpan {
    std::size_t begin = std::string_view::npos;
    std::size_t end = 0;
    std::string_view charset;
    [[nodiscard]] bool found() const { return begin != std::string_view::npos; }
};

// The first encoded word at or after `from`: "=?", the next "?", the next "?" and then "?=".
WordSpan FindWord(std::string_view text, std::size_t from) {
    const std::size_t begin = text.find(kWordStart, from);
    if (begin == std::string_view::npos) return {};
    const std::size_t charsetEnd = text.find('?', begin + kWordStart.size());
    if (charsetEnd == std::string_view::npos) return {};
    const std::size_t kindEnd = text.find('?', charsetEnd + 1);
    if (kindEnd == std::string_view::npos) return {};
    const std::size_t close = text.find(kWordEnd, kindEnd + 1);
    if (close == std::string_view::npos) return {};
    return {begin, close + kWordEnd.size(),
            text.substr(begin + kWordStart.size(), charsetEnd - begin - kWordStart.size())};
}

// How many bytes of `bytes` from `from` go into one B word of `room` Base64 characters; a UTF-8
// character is never cut.
std::size_t BytesForWord(std::string_view bytes, std::size_t from, std::size_t room, bool utf8) {
    std::size_t take = std::min(room / 4 * 3, bytes.size() - from);
    if (utf8 && from + take < bytes.size()) {
        while (take > 1 && (static_cast<unsigned char>(bytes[from + take]) & 0xC0) == 0x80) --take;
    }
    return take;
}

// The texts of the B words for `bytes`, each at most `room` characters.
std::vector<std::string> BWordTexts(std::string_view bytes, std::size_t room, bool utf8) {
    std::vector<std::string> texts;
    std::size_t from = 0;
    do {
        const std::size_t take = BytesForWord(bytes, from, room, utf8);
        Plaitwork piece;
        StorePiece(piece, bytes.substr(from, take));
        piece.Base64Encode(true);
        // A piece that could not get its block is a failure of the whole word, not a text.
        if (detail::TellsNoMemory(piece.LASTERROR())) throw std::bad_alloc();
        texts.push_back(piece.FetchValue());
        from += take;
    } while (from < bytes.size());
    return texts;
}

// The byte that the Q text gives at `at` ("=XX" or one character) and the characters it takes.
std::pair<unsigned char, std::size_t> QToken(std::string_view text, std::size_t at) {
    if (text[at] == '=' && at + 2 < text.size()) {
        const auto digit = [&](std::size_t k) { return detail::HexDigitValue(text[at + k]); };
        return {static_cast<unsigned char>(digit(1).value_or(0) * 16 + digit(2).value_or(0)), 3};
    }
    return {static_cast<unsigned char>(text[at]), 1};
}

// The Q text `encoded` cut into the texts of words of at most `room` characters, never inside an
// "=XX" escape nor, for UTF-8, inside a character (each word must decode on its own).
std::vector<std::string> QWordTexts(std::string_view encoded, std::size_t room, bool utf8) {
    std::vector<std::string> texts;
    std::size_t start = 0;
    std::size_t lastBreak = 0;  // the latest place after `start` where a word may end
    for (std::size_t at = 0; at < encoded.size();) {
        const auto [byte, length] = QToken(encoded, at);
        if (at > start && !(utf8 && (byte & 0xC0) == 0x80)) lastBreak = at;
        if (at + length - start > room && lastBreak > start) {
            texts.emplace_back(encoded.substr(start, lastBreak - start));
            start = lastBreak;
            continue;
        }
        at += length;
    }
    texts.emplace_back(encoded.substr(start));
    return texts;
}

}  // namespace

void Plaitwork::EncodeEncodedWord(std::optional<std::string_view> charset, int kind) try {
    const detail::OperationScope scope;
    // Decoding the words already there and escaping the text work on a copy: the value changes
    // whole or not at all.
    ChangeThroughCopy("EncodeEncodedWord",
                      [&charset, kind](Plaitwork& work) { work.EncodeAsWords(charset, kind); });
} catch (const std::exception& failure) {
    RecordFailure("EncodeEncodedWord", failure);
}

void Plaitwork::EncodeAsWords(std::optional<std::string_view> charset, int kind) {
    if (IsWord(ValueReference())) DecodeEncodedWords();
    std::string name(charset.value_or(""));
    name.erase(name.find_last_not_of(' ') + 1);
    if (name.empty()) name = kDefaultCharset;
    const std::string head = std::string(kWordStart) + name + (kind == 1 ? "?B?" : "?Q?");
    const std::size_t overhead = head.size() + kWordEnd.size();
    const std::size_t room =
        kLongestWord > overhead + kShortestRoom ? kLongestWord - overhead : kShortestRoom;
    const bool utf8 = CharsetCodePage(name) == oslayer::kCodePageUtf8;
    if (kind != 1) UrlEncode(0, "=", "_", "");
    const std::vector<std::string> texts = kind == 1 ? BWordTexts(ValueReference(), room, utf8)
                                                     : QWordTexts(ValueReference(), room, utf8);
    std::string words;
    for (const std::string& text : texts) {
        if (!words.empty()) words.append(kFold);
        words.append(head).append(text).append(kWordEnd);
    }
    StoreValue(words, false);
}

void Plaitwork::DecodeEncodedWord() try {
    const detail::OperationScope scope;
    if (!IsWord(ValueReference())) return;
    const std::string value = FetchValue();
    std::string decoded;
    for (std::size_t from = 0; from <= value.size();) {
        std::size_t end = value.find("\r\n", from);
        if (end == std::string::npos) end = value.size();
        std::string_view line = std::string_view(value).substr(from, end - from);
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        decoded.append(DecodeWordLine(line));
        from = end + 2;
    }
    StoreValue(decoded, false);
} catch (const std::exception& failure) {
    RecordFailure("DecodeEncodedWord", failure);
}

std::string Plaitwork::DecodeWordLine(std::string_view line) {
    const WordSpan word = FindWord(line, 0);
    if (!word.found() || word.begin != 0 || word.end != line.size()) return std::string(line);
    const std::size_t kindAt = kWordStart.size() + word.charset.size() + 1;
    const std::string_view text =
        line.substr(kindAt + 2, line.size() - kindAt - 2 - kWordEnd.size());
    const std::string charset = Lower(word.charset);
    const char kind = line[kindAt];
    if (kind != 'Q' && kind != 'q' && kind != 'B' && kind != 'b') return std::string(line);
    if (charset == "utf-8") {
        ENCODING = 1;
    } else if (charset == "utf-16") {
        ENCODING = 2;
    } else {
        ENCODING = 0;
        CODEPAGE = CharsetCodePage(charset);
    }
    Plaitwork piece;
    StorePiece(piece, text);
    if (kind == 'Q' || kind == 'q') {
        piece.UrlDecode("=", "_");
    } else {
        piece.Base64Decode();
    }
    return piece.FetchValue();
}

void Plaitwork::DecodeEncodedWords() try {
    const detail::OperationScope scope;
    const auto isUnicode = [this] { return ENCODING == 1 || ENCODING == 2; };
    if (Lower(ValueReference()).find("=?utf-8?") != std::string::npos) ToUnicode(1, kUsAscii);
    if (!isUnicode()) {
        // Words in different charsets can only share one value as UTF-8.
        const std::string value = FetchValue();
        const WordSpan first = FindWord(value, 0);
        for (WordSpan word = first; word.found(); word = FindWord(value, word.end)) {
            if (Lower(word.charset) != Lower(first.charset)) {
                ToUnicode(1, kUsAscii);
                break;
            }
        }
    }
    // One pass: the decoded value is built beside the value, from which `from` on nothing is
    // decoded yet.
    const std::string value = FetchValue();
    std::string decoded;
    std::size_t from = 0;
    for (;;) {
        const WordSpan word = FindWord(value, from);
        if (!word.found()) break;
        if (decoded.empty() && word.begin == from && word.end == value.size()) {
            // What is left is one word: it is decoded in place.
            if (from > 0) StoreValue(std::string_view(value).substr(from), false);
            DecodeEncodedWord();
            return;
        }
        Plaitwork piece;
        StorePiece(piece, std::string_view(value).substr(word.begin, word.end - word.begin));
        piece.DecodeEncodedWord();
        if (isUnicode()) {
            piece.ToUnicode(ENCODING, piece.CODEPAGE);
        } else {
            CODEPAGE = piece.CODEPAGE;  // the value keeps the words' charset: say which
        }
        decoded.append(value, from, word.begin - from).append(piece.ValueReference());
        // Blanks and line breaks between two encoded words only fold them: they go.
        from = word.end;
        const WordSpan next = FindWord(value, word.end);
        if (next.found() &&
            IsFoldingSpace(std::string_view(value).substr(word.end, next.begin - word.end))) {
            from = next.begin;
        }
    }
    if (from == 0) return;
    decoded.append(value, from);
    StoreValue(decoded, false);
} catch (const std::exception& failure) {
    RecordFailure("DecodeEncodedWords", failure);
}

}  // namespace strings
