// The packet cipher: key schedule, round function through combined S-box/P tables, windows.
#include "net/cipher/des_packet_cipher.h"

#include <cstring>
#include <string>

namespace net {
namespace {

// A permutation of 1..64, as checked below; here it is used only in SetKey, where its first 28
// entries choose C's bits and the next 28 choose D's from one 8-byte part of the key.
constexpr int kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                         62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                         57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                         61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// 48 one-based positions within a 32-bit half; some positions appear twice, so 32 bits spread to
// 48. It is used only to build the expansion tables.
constexpr int kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                        12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                        22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

// A permutation of 1..32, as checked below, applied to each S-box output while the tables are
// built.
constexpr int kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                        2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Picks 48 of the 56 positions in the combined C and D to form each subkey; bit m of the subkey
// comes from position kPC2[m].
constexpr int kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Right rotation, 1 or 2 places, for each of the 16 subkeys in turn.
constexpr int kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Eight boxes of four rows each; every row maps a 4-bit column to a 4-bit value.
constexpr std::uint8_t kS[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                                        {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                                        {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                                        {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                                       {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                                        {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                                        {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                                        {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                                       {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                                        {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                                        {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                                        {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                                       {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                                        {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                                        {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                                        {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                                       {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                                        {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                                        {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                                        {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                                       {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                                        {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                                        {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                                        {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                                       {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                                        {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                                        {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                                        {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                                       {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                                        {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                                        {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                                        {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// A mistyped table entry would silently weaken the cipher: every S-box row must be a
// permutation of 0..15.
constexpr bool SBoxRowsArePermutations() {
    for (const auto& box : kS) {
        for (const auto& row : box) {
            unsigned seen = 0;
            // Each value sets its own bit: 16 distinct values from 0..15 fill all 16 bits, 0xFFFF,
            // while a repeat leaves one bit clear.
            for (const std::uint8_t v : row) seen |= 1u << v;
            if (seen != 0xFFFFu) return false;
        }
    }
    return true;
}
// A failed check stops the build rather than the program.
static_assert(SBoxRowsArePermutations());

constexpr bool IsPermutation(const int* table, int size) {
    unsigned long long seen = 0;
    // Entries are one-based, so entry v sets bit v - 1.
    for (int i = 0; i < size; ++i) seen |= 1ull << (table[i] - 1);
    // For 64 entries the full mask is ~0 because 1ull << 64 is undefined; smaller sizes use (1 <<
    // size) - 1, e.g. 0xFFFFFFFF for 32.
    return seen == (size == 64 ? ~0ull : (1ull << size) - 1);
}
// kE and kPC2 repeat or leave out positions, so only kIP and kP are checked this way.
static_assert(IsPermutation(kIP, 64) && IsPermutation(kP, 32));

// Bit k of a byte string sits at bit position k - 1 of its little-endian number.
constexpr int BitOf(std::uint64_t bits, int k) {
    // k is one-based, as in every table here.
    return static_cast<int>((bits >> (k - 1)) & 1);
}

// The S-boxes followed by P, per group and 6-bit input, and E per input byte.
struct RoundTables {
    // S-box j's output for 6-bit input x, placed in nibble j and then permuted by P; because the
    // eight nibbles are disjoint and P only moves bits, OR-ing the eight entries equals applying P
    // once to the combined output.
    std::uint32_t sp[8][64];
    // The 48-bit expansion of a word whose byte b holds v and whose other bits are 0; since
    // expansion only copies bits, the OR over the four bytes of r expands the whole word.
    std::uint64_t e[4][256];
};

// Output bit i is input bit kP[i], one-based.
constexpr std::uint32_t PermuteP(std::uint32_t word) {
    std::uint32_t out = 0;
    for (int i = 0; i < 32; ++i) out |= static_cast<std::uint32_t>(BitOf(word, kP[i])) << i;
    return out;
}

constexpr RoundTables MakeRoundTables() {
    RoundTables t{};
    for (int j = 0; j < 8; ++j) {
        for (int x = 0; x < 64; ++x) {
            // The outer bits 5 and 0 choose the row and bits 1 to 4 choose the column: x = 33
            // (100001) gives row 3, column 0, and x = 30 (011110) gives row 0, column 15.
            const int row = 2 * ((x >> 5) & 1) + (x & 1);
            const int column = (x >> 1) & 15;
            // The box's 4-bit output goes into nibble j before P, so box 0 fills bits 0-3 and box
            // 7 fills bits 28-31.
            t.sp[j][x] = PermuteP(static_cast<std::uint32_t>(kS[j][row][column]) << (4 * j));
        }
    }
    for (int byte = 0; byte < 4; ++byte) {
        for (int value = 0; value < 256; ++value) {
            // Only this byte's bits are set, so each entry depends on that byte alone.
            const std::uint64_t r = static_cast<std::uint64_t>(value) << (8 * byte);
            std::uint64_t out = 0;
            for (int i = 0; i < 48; ++i) out |= static_cast<std::uint64_t>(BitOf(r, kE[i])) << i;
            t.e[byte][value] = out;
        }
    }
    return t;
}

// constexpr, so the tables are computed during compilation.
constexpr RoundTables kTables = MakeRoundTables();

// Expands r through four byte lookups and mixes in the 48-bit subkey. It then sends each 6-bit
// group j, bits 6j to 6j + 5, through sp[j] and ORs the results.
std::uint32_t F(std::uint32_t r, std::uint64_t key) {
    const std::uint64_t x = (kTables.e[0][r & 0xFF] | kTables.e[1][(r >> 8) & 0xFF] |
                             kTables.e[2][(r >> 16) & 0xFF] | kTables.e[3][r >> 24]) ^
                            key;
    std::uint32_t out = 0;
    for (int j = 0; j < 8; ++j) out |= kTables.sp[j][(x >> (6 * j)) & 63];
    return out;
}

// Byte 0 is the low byte whatever the host's order, so a block reads the same on every machine.
std::uint32_t Load32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Inverse of Load32.
void Store32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Halves live in the low 28 bits; bits shifted out at the bottom come back at bit 27, e.g. 1
// rotated 1 place becomes 0x8000000, and the mask drops what the left shift pushed above bit 27.
std::uint32_t Rotate28Right(std::uint32_t v, int places) {
    return ((v >> places) | (v << (28 - places))) & 0xFFFFFFFu;
}

// A key without trailing blanks shorter than 24 is repeated until it fills the 24 characters.
std::string FullKey(std::string_view key) {
    // Longer keys are cut to 24 characters, shorter ones padded with blanks.
    std::string full(key.substr(0, 24));
    full.resize(24, ' ');
    for (;;) {
        // used is the length up to the last non-blank; for all-blank text find_last_not_of gives
        // npos, and npos + 1 wraps to 0, so the blanks are returned as they are.
        const std::size_t used = full.find_last_not_of(' ') + 1;
        if (used == 0 || used == 24) return full;
        // Puts the used text in front, so it doubles each pass and its own trailing blanks are
        // dropped: "abc" becomes "abcabc", then 12 characters, then 24 characters of "abc"
        // repeated.
        full = (full.substr(0, used) + full).substr(0, 24);
    }
}

void XorBlock(std::uint8_t* block, const std::uint8_t* with) {
    for (int i = 0; i < 8; ++i) block[i] ^= with[i];
}

}  // namespace

// Splits the 24-character key into three 8-byte parts: parts 0 and 1 produce 5 subkeys each (0-4
// and 5-9), and part 2 produces the last 6 (10-15), so all 16 are filled.
void DesPacketCipher::SetKey(std::string_view key) {
    const std::string full = FullKey(key);
    int subkey = 0;
    for (int part = 0; part < 3; ++part) {
        std::uint64_t bits = 0;
        // This part's eight characters as one 64-bit number, in host byte order.
        std::memcpy(&bits, full.data() + 8 * part, 8);
        std::uint32_t c = 0;
        std::uint32_t d = 0;
        for (int e = 1; e <= 28; ++e) {
            // Positions kIP[0..27] fill C and kIP[28..55] fill D; e = 1 lands in bit 27, the top
            // of the 28-bit half.
            c |= static_cast<std::uint32_t>(BitOf(bits, kIP[e - 1])) << (28 - e);
            d |= static_cast<std::uint32_t>(BitOf(bits, kIP[e + 27])) << (28 - e);
        }
        // subkey carries over between parts, so each part continues the shift schedule where the
        // previous one stopped.
        const int last = part < 2 ? subkey + 5 : 16;
        for (; subkey < last; ++subkey) {
            c = Rotate28Right(c, kShifts[subkey]);
            d = Rotate28Right(d, kShifts[subkey]);
            // C in bits 0-27 and D in bits 28-55, matching the positions 1..56 that kPC2 names.
            const std::uint64_t cd = c | static_cast<std::uint64_t>(d) << 28;
            std::uint64_t k = 0;
            for (int m = 0; m < 48; ++m) k |= static_cast<std::uint64_t>(BitOf(cd, kPC2[m])) << m;
            subkeys_[subkey] = k;
        }
    }
}

// Sixteen rounds, each turning the halves (l, r) into (r, l ^ F(r, k)) with subkeys 0 to 15; the
// halves are stored swapped, so bytes 0-3 get r.
void DesPacketCipher::EncipherBlock(std::uint8_t* block) const {
    std::uint32_t l = Load32(block);
    std::uint32_t r = Load32(block + 4);
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t next = l ^ F(r, subkeys_[i]);
        l = r;
        r = next;
    }
    Store32(block, r);
    Store32(block + 4, l);
}

// Same structure with the subkeys from 15 down to 0; with the swapped store this undoes
// EncipherBlock.
void DesPacketCipher::DecipherBlock(std::uint8_t* block) const {
    std::uint32_t l = Load32(block);
    std::uint32_t r = Load32(block + 4);
    for (int i = 15; i >= 0; --i) {
        const std::uint32_t next = l ^ F(r, subkeys_[i]);
        l = r;
        r = next;
    }
    Store32(block, r);
    Store32(block + 4, l);
}

// Enciphers SIZE bytes of BINDATA in place in 8-byte blocks and returns 0; it returns 1 and
// changes nothing when there are fewer than 8 bytes or no data.
std::int32_t DesPacketCipher::Encode() {
    if (SIZE < 8 || BINDATA == nullptr) return 1;
    // With kChainBlocks, each block is first XORed with the previous enciphered block, the first
    // block with zeros.
    const bool chain = (FLAGS & kChainBlocks) != 0;
    std::uint8_t previous[8] = {};
    // Whole blocks only: for SIZE 20, the blocks at 0 and 8, leaving bytes 16-19.
    for (std::int32_t at = 0; at + 8 <= SIZE; at += 8) {
        if (chain) XorBlock(BINDATA + at, previous);
        EncipherBlock(BINDATA + at);
        std::memcpy(previous, BINDATA + at, 8);
    }
    // The last 8 bytes are enciphered once more, which covers a tail like bytes 16-19 by taking
    // bytes 12-19; when SIZE is a multiple of 8 the final block is enciphered twice.
    EncipherBlock(BINDATA + SIZE - 8);
    return 0;
}

// Undoes Encode's steps in reverse order: first the final 8-byte window, then each whole block
// from the front, with the same return values.
std::int32_t DesPacketCipher::Decode() {
    if (SIZE < 8 || BINDATA == nullptr) return 1;
    const bool chain = (FLAGS & kChainBlocks) != 0;
    DecipherBlock(BINDATA + SIZE - 8);
    std::uint8_t previous[8] = {};
    for (std::int32_t at = 0; at + 8 <= SIZE; at += 8) {
        std::uint8_t cipherText[8];
        // Kept before deciphering, because chaining XORs each block with the previous block's
        // enciphered bytes, not its plain text.
        std::memcpy(cipherText, BINDATA + at, 8);
        DecipherBlock(BINDATA + at);
        if (chain) XorBlock(BINDATA + at, previous);
        std::memcpy(previous, cipherText, 8);
    }
    return 0;
}

}  // namespace net
