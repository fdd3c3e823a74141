/*
 * Checks the line ring on small rings with hand-computed bytes: slot reuse, high-byte extraction,
 * memory names, overlap copying and refused geometry. Rings get heap memory by passing a null
 * shared memory, except for two in the names test. Region builds the camera regions, and ErrorOf
 * turns an exception into its text for comparison.
 */
#include "pipeline/live/circular_image_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/base/shared_memory.h"
#include "pipeline/base/utilities.h"

using LiveAlignment::CircularImageBuffer;
using LiveAlignment::CopyFromNeighbor;
using LiveAlignment::tCameraRegion;

namespace {

constexpr int kStageLA1 = 25;

// Three colours make a pixel 3 bytes at 8 bits, so Region(2, 2) covers bytes 6 to 11. The overlap
// flags are left for the test to set.
tCameraRegion Region(int first, int count, int bytes = 1) {
    tCameraRegion r;
    r.firstPixel = first;
    r.pixelCount = count;
    r.colors = 3;
    r.bytesPerSample = bytes;
    r.active = count > 0;
    return r;
}

// Returns an empty string when nothing was thrown, so a missing exception shows up as a text
// mismatch.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST(CircularImageBuffer, SlotsAndFirstValidLineFollowTheLineCounter) {
    CircularImageBuffer ring;
    ring.Init(nullptr, 10, 2, false, false, kStageLA1);
    ring.SetScanGeometry(10, 3);
    ASSERT_EQ(ring.LineLength(), 30);
    std::vector<unsigned char> line(30);
    const std::vector<tCameraRegion> regions{Region(0, 5), Region(5, 5)};
    // One line more than the 275 slots, so the last pass writes slot 0 a second time.
    for (int n = 0; n < 276; ++n) {
        std::fill(line.begin(), line.end(), static_cast<unsigned char>(n));
        ring.SeamResults(n)[0].v[0] = 99;  // cleared when the slot is reused
        ring.AddLine(regions, line.data(), false);
        EXPECT_EQ(ring.SeamResults(n)[0].v[0], 0);
        if (n == 0) {
            EXPECT_EQ(ring.FirstValidLine(), 0);
            EXPECT_EQ(ring.LineAt(0), ring.LineAt(275));
        }
    }
    EXPECT_EQ(ring.LineCounter(), 275);
    EXPECT_EQ(ring.FirstValidLine(), 1);
    EXPECT_EQ(ring.LineAt(275)[0], static_cast<unsigned char>(275));  // slot 0 written again
    EXPECT_EQ(ring.LineAt(1)[29], 1);
    EXPECT_EQ(CircularImageBuffer::Slot(-1), 274);
}

TEST(CircularImageBuffer, HighBytesRingKeepsTheMostSignificantBytes) {
    CircularImageBuffer ring;
    // High bytes only wins over the 16-bit request, so a sample takes one byte.
    ring.Init(nullptr, 4, 1, true, true, kStageLA1);
    EXPECT_EQ(ring.BytesPerSample(), 1);
    ring.SetScanGeometry(4, 3);
    std::vector<uint16_t> line16(12);
    // The first sample is 0x0155 and the twelfth 0x0C55: the high bytes count from 1 to 12, while
    // a low byte taken by mistake would show as 0x55.
    for (size_t i = 0; i < line16.size(); ++i) line16[i] = static_cast<uint16_t>(0x0100 * (i + 1) + 0x55);
    std::vector<unsigned char> bytes(24);
    std::memcpy(bytes.data(), line16.data(), bytes.size());
    EXPECT_EQ(ErrorOf([&] { ring.AddLine({}, bytes.data(), false); }),
              "Unexpected to have 16 bit data in CircularImageBuffer");
    EXPECT_EQ(ring.LineCounter(), -1);
    ring.AddLine({}, bytes.data(), true);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ring.LineAt(0)[i], i + 1);
}

TEST(CircularImageBuffer, NamesCarryDataKindAndStage) {
    ASSERT_STREQ(ConvertCalcToString(kStageLA1), "eLA_v1");
    CSharedMemory shared(8u << 20, "ring-test");
    CircularImageBuffer all, msb;
    all.Init(&shared, 100, 3, true, false, kStageLA1);
    msb.Init(&shared, 100, 3, true, true, kStageLA1);
    EXPECT_EQ(all.RingName(), "LA-ImB-AllData16-eLA_v1");
    EXPECT_EQ(all.OutputName(), "LA-OuB-AllData16-eLA_v1");
    EXPECT_EQ(msb.RingName(), "LA-ImB-MSB8-eLA_v1");
    EXPECT_EQ(all.BytesPerSample(), 2);
    EXPECT_EQ(all.MaxRowLength(), 200);
    EXPECT_EQ(all.LineLength(), 2 * 3 * 200);
    CircularImageBuffer eight;
    eight.Init(nullptr, 100, 3, false, false, kStageLA1);
    // The data part of the name depends on the high-byte flag alone, so an 8-bit ring is also
    // called AllData16.
    EXPECT_EQ(eight.RingName(), "LA-ImB-AllData16-eLA_v1");
    all.Release();
    EXPECT_FALSE(all.IsInitialised());
    all.Release();  // twice is harmless
}

TEST(CircularImageBuffer, OverlapCamerasAreFilledFromTheirNeighbour) {
    // Three cameras of 2 pixels (6 bytes each); the middle one lies wholly in
    // the overlap with the right one.
    std::vector<unsigned char> line(18);
    std::iota(line.begin(), line.end(), 0);
    std::vector<tCameraRegion> regions{Region(0, 2), Region(2, 2), Region(4, 2)};
    regions[1].copyOverlapFromRightNeighbour = true;
    CopyFromNeighbor(line.data(), regions);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(line[6 + static_cast<size_t>(i)], 12 + i);
    EXPECT_EQ(line[0], 0);

    regions[1].copyOverlapFromRightNeighbour = false;
    regions[2].copyOverlapFromRightNeighbour = true;
    EXPECT_EQ(ErrorOf([&] { CopyFromNeighbor(line.data(), regions); }),
              "Method:CopyFromNeighbor() - 'copyOverlapFromRightNeighbour'-member set in rightmost camera. ");
}

TEST(CircularImageBuffer, RegionsOutsideTheLineAreRefused) {
    CircularImageBuffer ring;
    ring.Init(nullptr, 10, 2, false, false, kStageLA1);
    ring.SetScanGeometry(4, 3);  // 12-byte lines
    std::vector<unsigned char> line(12, 1);
    std::vector<tCameraRegion> regions{Region(0, 2), Region(2, 2)};
    // Reads 6 bytes after its own 6 and ends exactly at byte 12, the furthest reach that is
    // accepted.
    regions[0].copyOverlapFromRightNeighbour = true;
    EXPECT_NO_THROW(ring.AddLine(regions, line.data(), false));
    regions[1].copyOverlapFromRightNeighbour = true;  // would read past the line (and is the last camera)
    // 9 bytes from offset 6, doubled for the copy, reach byte 24 of a 12-byte line. AddLine's own
    // check throws before CopyFromNeighbor is called.
    regions[1].pixelCount = 3;
    EXPECT_THROW(ring.AddLine(regions, line.data(), false), std::runtime_error);
    // 33 bytes against the 30 that Init reserved per slot for 10 pixels.
    EXPECT_THROW(ring.SetScanGeometry(11, 3), std::runtime_error);  // wider than the slots
}

}  // namespace
