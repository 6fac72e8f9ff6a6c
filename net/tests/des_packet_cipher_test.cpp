// The packet cipher: round trips, the order of its 8-byte windows, key repetition, wrong keys.
#include "net/cipher/des_packet_cipher.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace net {
namespace {

// Exactly 24 characters, so SetKey uses it without repeating or cutting it.
constexpr std::string_view kKey = "tessik-crew-list-key-24!";

// Deterministic bytes: the same size and seed give the same buffer, so a kept copy can be compared
// after a round trip.
std::vector<std::uint8_t> Bytes(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Runs Encode or Decode over the window starting at offset, clipped to the end of data, and
// returns its result: 0 when the tests expect success, 1 below eight bytes.
std::int32_t Cipher(std::vector<std::uint8_t>& data, std::string_view key, bool encode,
                    std::int32_t flags = 0, std::size_t offset = 0, std::size_t size = SIZE_MAX) {
    DesPacketCipher cipher;
    cipher.BINDATA = data.data() + offset;
    // Example: the default SIZE_MAX with a 40-byte buffer and offset 0 gives SIZE 40.
    cipher.SIZE = static_cast<std::int32_t>(std::min(size, data.size() - offset));
    cipher.FLAGS = flags;
    cipher.SetKey(key);
    return encode ? cipher.Encode() : cipher.Decode();
}

TEST(DesPacketCipher, RoundTripsEverySizeWithAndWithoutChaining) {
    // Sizes 8 to 64 give every remainder modulo 8 with chaining both off and on.
    for (const std::int32_t flags : {0, DesPacketCipher::kChainBlocks}) {
        for (std::size_t size = 8; size <= 64; ++size) {
            SCOPED_TRACE(std::to_string(size) + (flags ? " chained" : ""));
            const auto plain = Bytes(size, static_cast<unsigned>(size));
            auto data = plain;
            EXPECT_EQ(Cipher(data, kKey, true, flags), 0);
            EXPECT_NE(data, plain);
            EXPECT_EQ(Cipher(data, kKey, false, flags), 0);
            EXPECT_EQ(data, plain);
        }
    }
}

TEST(DesPacketCipher, ChainingChangesTheCipherTextOfRepeatedBlocks) {
    std::vector<std::uint8_t> plain(24, 'A');
    auto single = plain;
    auto chained = plain;
    Cipher(single, kKey, true, 0);
    Cipher(chained, kKey, true, DesPacketCipher::kChainBlocks);
    // Without chaining, the two identical 8-byte blocks of 'A' at offsets 0 and 8 encipher
    // identically; with kChainBlocks they must differ.
    EXPECT_TRUE(std::equal(single.begin(), single.begin() + 8, single.begin() + 8));
    EXPECT_FALSE(std::equal(chained.begin(), chained.begin() + 8, chained.begin() + 8));
}

// One block through the block function alone, at `offset`.
void Block(std::vector<std::uint8_t>& data, std::size_t offset, bool encipher) {
    // Only the key is set; the block functions work on the given pointer without BINDATA or SIZE.
    DesPacketCipher cipher;
    cipher.SetKey(kKey);
    if (encipher) {
        cipher.EncipherBlock(data.data() + offset);
    } else {
        cipher.DecipherBlock(data.data() + offset);
    }
}

TEST(DesPacketCipher, WindowsOfABufferInTheirOrder) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> encodeOrder;  // block offsets enciphered, in order
    } cases[] = {
        {8, {0, 0}},      // the tail window is the only block: enciphered twice
        {12, {0, 4}},     // bytes 1 to 8, then bytes 5 to 12
        {16, {0, 8, 8}},  // the second block is enciphered twice
        {21, {0, 8, 13}},
    };
    // Encode enciphers whole 8-byte blocks from the start, then the last 8 bytes once more as a
    // tail window; for 21 bytes that is 0, 8 and 21-8 = 13, overlapping the block at 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto plain = Bytes(c.size, static_cast<unsigned>(c.size));
        auto expected = plain;
        for (const std::size_t offset : c.encodeOrder) Block(expected, offset, true);
        auto data = plain;
        Cipher(data, kKey, true);
        EXPECT_EQ(data, expected);
        // Overlapping windows do not commute, so each block is deciphered in reverse order to
        // restore the plain text.
        for (auto it = c.encodeOrder.rbegin(); it != c.encodeOrder.rend(); ++it) {
            Block(expected, *it, false);  // deciphering goes the other way round
        }
        EXPECT_EQ(expected, plain);
    }
}

TEST(DesPacketCipher, ShortKeysAreRepeated) {
    struct Case {
        std::string_view shortKey, fullKey;
    } cases[] = {
        {"abcdefgh", "abcdefghabcdefghabcdefgh"},
        {"abcdefgh        ", "abcdefghabcdefghabcdefgh"},
        {"0123456789", "012345678901234567890123"},
        {"k", "kkkkkkkkkkkkkkkkkkkkkkkk"},
        {"tessik-crew-list-key-24!-and-more", "tessik-crew-list-key-24!"},
    };
    // A key shorter than 24 bytes is repeated to 24 ("0123456789" gives 10+10+4 characters),
    // trailing spaces are not repeated, and a longer key is cut to its first 24 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortKey);
        DesPacketCipher a;
        DesPacketCipher b;
        a.SetKey(c.shortKey);
        b.SetKey(c.fullKey);
        // Equal subkey schedules show that both keys were expanded to the same 24 bytes.
        EXPECT_EQ(a.Subkeys(), b.Subkeys());
    }
}

TEST(DesPacketCipher, SubkeysAre48BitsAndDiffer) {
    DesPacketCipher cipher;
    cipher.SetKey(kKey);
    // The top 16 bits of every subkey are zero, so each fits in 48 bits.
    for (const std::uint64_t subkey : cipher.Subkeys()) EXPECT_EQ(subkey >> 48, 0u);
    EXPECT_NE(cipher.Subkeys()[0], cipher.Subkeys()[1]);
    EXPECT_NE(cipher.Subkeys()[5], cipher.Subkeys()[10]);
}

TEST(DesPacketCipher, WrongKeyDoesNotGiveThePlainTextBack) {
    const auto plain = Bytes(40, 3);
    // One wrong key differs only in its last character, the other only in the case of its first
    // letter.
    for (const std::string_view wrong : {"tessik-crew-list-key-24?", "Tessik-crew-list-key-24!"}) {
        SCOPED_TRACE(wrong);
        auto data = plain;
        Cipher(data, kKey, true);
        Cipher(data, wrong, false);
        EXPECT_NE(data, plain);
    }
}

TEST(DesPacketCipher, BelowEightBytesNothingIsDone) {
    // Sizes 0, 1 and 7 cover the empty buffer and both ends of the too-short range; both calls
    // return 1 and leave the bytes as they were.
    for (std::size_t size : {0u, 1u, 7u}) {
        SCOPED_TRACE(size);
        const auto plain = Bytes(size, 5);
        auto data = plain;
        DesPacketCipher cipher;
        cipher.BINDATA = data.data();
        cipher.SIZE = static_cast<std::int32_t>(size);
        cipher.SetKey(kKey);
        EXPECT_EQ(cipher.Encode(), 1);
        EXPECT_EQ(cipher.Decode(), 1);
        EXPECT_EQ(data, plain);
    }
}

}  // namespace
}  // namespace net
