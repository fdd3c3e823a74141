// Randomised robustness of the two parsers that read what a peer sends: the
// first status reply and the discovery answer. Deterministic seeds, a few
// thousand mutated inputs each; the properties below must hold for all.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "ethernet/ethernet_scanner.h"
#include "ethernet/network_helpers.h"
#include "ethernet_test_support.h"

namespace qln::lowlevel {
namespace {

// Applies one to four random edits in place: overwrite, cut off, insert, erase, write a
// delimiter-like character, or flip one bit. It is a template so that the same edits serve the
// byte vector of the status reply and the string of the discovery answer. All randomness comes
// from the caller's generator, so a failing round can be repeated from its seed.
template <class Bytes>
void Mutate(std::mt19937& rng, Bytes& b, size_t maxLength) {
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> byte(0, 255);
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        // An empty buffer gets position 0, which avoids a modulo by zero. Only the insert case
        // acts on an empty buffer, so one that was cut to nothing can grow again.
        const size_t pos = b.empty() ? 0 : rng() % b.size();
        switch (kind(rng)) {
        case 0:
            if (!b.empty()) b[pos] = static_cast<typename Bytes::value_type>(byte(rng));
            break;
        case 1:
            if (!b.empty()) b.erase(b.begin() + static_cast<long>(pos), b.end());
            break;
        case 2:
            if (b.size() < maxLength) b.insert(b.begin() + static_cast<long>(pos), static_cast<typename Bytes::value_type>(byte(rng)));
            break;
        case 3:
            if (!b.empty()) b.erase(b.begin() + static_cast<long>(pos));
            break;
        case 4:
            // The literal has seven visible or escaped characters plus its terminating zero, so
            // index 7 writes a NUL byte.
            if (!b.empty()) b[pos] = static_cast<typename Bytes::value_type>(";\t\n0:9\x7f"[rng() % 8]);
            break;
        default:
            if (!b.empty()) b[pos] = static_cast<typename Bytes::value_type>(b[pos] ^ (1u << (rng() % 8)));
            break;
        }
    }
}

TEST(EthernetParserRobustness, FirstStatusReply) {
    std::mt19937 rng(20240611);
    for (int i = 0; i < 5000; ++i) {
        // The last argument is any 32-bit value in about a third of the rounds and below 5000
        // otherwise, so it falls on both sides of the requested length, which is at most 69999.
        const auto base = testing::Reply(static_cast<uint8_t>(rng() % 3 == 0 ? 2 : 0),
                                          static_cast<uint16_t>(rng() & 0xFFFF),
                                          static_cast<uint8_t>(rng() % 2 ? SENSE_FLAG_ILI : 0),
                                          static_cast<uint32_t>(rng() % 3 == 0 ? rng() : rng() % 5000));
        std::vector<uint8_t> reply(base.begin(), base.end());
        Mutate(rng, reply, 64);
        std::array<uint8_t, kSrbSenseLength> sense{};
        const uint32_t requested = static_cast<uint32_t>(rng() % 70000);
        uint32_t length = requested;
        // Starting from either 0x1234 or 0 shows whether an earlier code is kept or replaced.
        int lastAsc = static_cast<int>(rng() % 3 == 0 ? 0x1234 : 0);
        const int ascBefore = lastAsc;
        const bool dataIn = rng() % 2 == 0;
        const FirstReplyInfo info = ApplyFirstStatusReply(reply, dataIn, sense, lastAsc, length);

        // The length may only shrink. Since it is unsigned, subtracting more than was requested
        // would wrap to a huge value and fail here.
        ASSERT_LE(length, requested);
        if (!dataIn) {
            ASSERT_EQ(length, requested);
        }
        ASSERT_EQ(info.whole, reply.size() >= kStatusReplyLength);
        if (!info.whole) {
            ASSERT_EQ(info.status, 0);
            ASSERT_EQ(length, requested);
            // A short reply sets 0x2C00 only when no code was there: 0 becomes 0x2C00, while
            // 0x1234 stays.
            ASSERT_EQ(lastAsc, ascBefore == 0 ? 0x2C00 : ascBefore);
            continue;
        }
        ASSERT_EQ(info.wellFormed, std::memcmp(reply.data(), "SCSISENSE", 9) == 0);
        if (!info.wellFormed) {
            // Out of step: nothing of it is taken.
            ASSERT_EQ(info.status, 0);
            // Unlike the short reply, a whole reply without the tag replaces an earlier 0x1234
            // too.
            ASSERT_EQ(lastAsc, 0x2C00);
            ASSERT_EQ(length, requested);
            ASSERT_EQ(sense, (std::array<uint8_t, kSrbSenseLength>{}));
            continue;
        }
        // Byte 9 follows the nine-character tag. A status of 0x18 is reported as 34, any other
        // value unchanged.
        ASSERT_EQ(info.status, reply[9] == 0x18 ? 34 : reply[9]);
        // The sense data starts at byte 10, so these are its bytes 12 and 13, high byte first:
        // 0x2C and 0x00 give 0x2C00.
        ASSERT_EQ(lastAsc, reply[22] * 256 + reply[23]);
        ASSERT_EQ(0, std::memcmp(sense.data(), reply.data() + 10, kSrbSenseLength));
    }
}

TEST(EthernetParserRobustness, DiscoveryAnswer) {
    std::mt19937 rng(8675309);
    const std::vector<std::string> seeds = {
        "1;HOST;Name;58170;", "2;HOST;Name;58170;x;y;z", "1;HOST-A\tA name\n65535", "1;H;;1",
        "0;ME;List Shared scanners;",
    };
    int accepted = 0;
    for (int i = 0; i < 5000; ++i) {
        std::string text = seeds[static_cast<size_t>(i) % seeds.size()];
        Mutate(rng, text, 300);
        net::DiscoveryAnswer a;
        // Starting at null proves that the parser sets a reason on success as well as on refusal.
        const char* reason = nullptr;
        const bool ok = net::ParseDiscoveryAnswer(text, "ME", a, &reason);
        ASSERT_NE(reason, nullptr);
        if (!ok) {
            ASSERT_STRNE(reason, "");
            continue;
        }
        ++accepted;
        ASSERT_GE(a.port, 1);
        ASSERT_FALSE(a.hostName.empty());
        ASSERT_LE(a.hostName.size(), net::kDiscoveryTextMax);
        ASSERT_LE(a.name.size(), net::kDiscoveryTextMax);
        // The comparison ignores case, so an answer naming the caller itself as "me" must be
        // refused too.
        ASSERT_STRCASENE(a.hostName.c_str(), "ME");
        for (char c : a.hostName)
            ASSERT_TRUE(c > 0x20 && c < 0x7F) << text;
        // The name is held to less than the host name: spaces and bytes from 0x80 up may pass,
        // control characters may not.
        for (char c : a.name)
            ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << text;
        // Field 1 is a number other than 0.
        const std::string first = text.substr(0, text.find_first_of(";\t\n"));
        // A first field such as "01" passes, while "00" or an empty one must have been refused.
        ASSERT_NE(first.find_first_not_of('0'), std::string::npos) << text;
        ASSERT_EQ(first.find_first_not_of("0123456789"), std::string::npos) << text;
    }
    // Without this count, a parser that refused everything would pass the loop.
    EXPECT_GT(accepted, 100);  // the mutations leave enough valid answers to check
}

}  // namespace
}  // namespace qln::lowlevel
