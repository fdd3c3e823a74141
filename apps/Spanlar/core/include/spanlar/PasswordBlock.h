// The 16-byte password block that scanners expect in front of a protected
// setting: the password text, scrambled with the scanner's seed. Header-only
// on purpose: the application and the network scanner emulator both include
// this one definition, so the two can never disagree on the scramble.
//
// Nothing here logs: neither the mask, nor a password, nor a block.
#pragma once

#include <strings.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qln::spanlar::password {

inline constexpr std::size_t kBlockSize = 16;

// The scanner firmware's scramble mask. It is the firmware's value, fixed for
// every build: changing it makes every scanner refuse every password.
inline constexpr std::array<uint8_t, kBlockSize> kScrambleMask = {
    0x5C, 0xA3, 0x17, 0xE8, 0x42, 0x9D, 0x6B, 0x31, 0xF4, 0x0E, 0x88, 0xC7, 0x2A, 0x71, 0xB5, 0x4F};

using Block = std::array<uint8_t, kBlockSize>;

// Text zero-filled to 16 bytes (a longer text is cut, a text of 16 has no
// terminating zero), exclusive or with the mask, then each 16-bit word in host
// order replaced by the running sum that starts at the seed, wrapping at 16 bits.
inline void ComputeBlock(std::string_view text, uint16_t seed, Block& block) {
    block.fill(0);
    std::memcpy(block.data(), text.data(), text.size() < kBlockSize ? text.size() : kBlockSize);
    for (std::size_t i = 0; i < kBlockSize; ++i)
        block[i] = static_cast<uint8_t>(block[i] ^ kScrambleMask[i]);
    uint16_t sum = seed;
    for (std::size_t k = 0; k < kBlockSize / 2; ++k) {
        uint16_t word;
        std::memcpy(&word, block.data() + 2 * k, sizeof word);
        sum = static_cast<uint16_t>(sum + word);
        std::memcpy(block.data() + 2 * k, &sum, sizeof sum);
    }
}

// The scanner's side of a password change: the text a block carries (up to
// its first zero byte, at most 16 characters).
inline std::size_t RecoverText(const uint8_t* block, uint16_t seed, char (&text)[kBlockSize]) {
    uint16_t previous = seed;
    for (std::size_t k = 0; k < kBlockSize / 2; ++k) {
        uint16_t sum;
        std::memcpy(&sum, block + 2 * k, sizeof sum);
        const auto word = static_cast<uint16_t>(sum - previous);
        previous = sum;
        std::memcpy(text + 2 * k, &word, sizeof word);
    }
    std::size_t n = kBlockSize;
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        text[i] = static_cast<char>(static_cast<uint8_t>(text[i]) ^ kScrambleMask[i]);
        if (text[i] == 0 && n == kBlockSize)
            n = i;
    }
    return n;
}

// Constant-time comparison (a scanner stand-in must not tell by its timing
// how much of a block was right).
inline bool SameBlock(const uint8_t* a, const uint8_t* b) {
    uint8_t diff = 0;
    for (std::size_t i = 0; i < kBlockSize; ++i)
        diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

// Password material does not outlive its use.
inline void Wipe(void* data, std::size_t size) { explicit_bzero(data, size); }

// A block that wipes itself when it goes.
struct ScopedBlock {
    Block bytes{};
    // 0: not built; kBlockSize once built.
    std::size_t size = 0;
    ScopedBlock() = default;
    ScopedBlock(const ScopedBlock&) = delete;
    ScopedBlock& operator=(const ScopedBlock&) = delete;
    ~ScopedBlock() { Wipe(bytes.data(), bytes.size()); }
};

}  // namespace qln::spanlar::password
