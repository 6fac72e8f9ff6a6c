// DesPacketCipher: the packet cipher, a DES-style Feistel cipher on 8-byte blocks with a
// 24-character key.
//
// Uses the DES round function's tables with this cipher's own bit numbering (bit 1 is the low
// bit of byte 1), its own key schedule (three 8-byte key parts, subkeys from the IP table with
// right rotations) and no initial or final permutation. It is not standard DES and does not
// interoperate with it; it only has to match other copies of this program.
// A buffer that is not a multiple of 8 bytes is covered by a last 8-byte window that overlaps
// the last full block. Made per packet and discarded; not shared between threads.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace net {

class DesPacketCipher {
  public:
    static constexpr std::int32_t kChainBlocks = 1;

    std::uint8_t* BINDATA = nullptr;  // first byte to work on, changed in place
    std::int32_t SIZE = 0;            // bytes to work on
    std::int32_t FLAGS = 0;           // kChainBlocks: chain the full blocks

    // Computes the 16 subkeys from `key` (blank-padded or cut to 24 characters; a shorter key
    // is repeated to fill them).
    void SetKey(std::string_view key);
    // Encipher / decipher SIZE bytes at BINDATA in place; 0, or 1 (nothing done) below 8 bytes.
    std::int32_t Encode();
    std::int32_t Decode();

    // The block function on one 8-byte block, subkeys 1 to 16 (encipher) or 16 to 1 (decipher).
    void EncipherBlock(std::uint8_t* block) const;
    void DecipherBlock(std::uint8_t* block) const;

    // The 48-bit subkeys, bit m of subkey i at bit position m - 1.
    [[nodiscard]] const std::array<std::uint64_t, 16>& Subkeys() const { return subkeys_; }

  private:
    std::array<std::uint64_t, 16> subkeys_{};
};

}  // namespace net
