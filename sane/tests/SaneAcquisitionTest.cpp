// The SANE side of a scan over a scanner that serves a scripted page: start,
// read and parameters, and what a client may get wrong.
#include <gtest/gtest.h>

#include <vector>

#include "SaneAcquisition.h"
#include "ScriptedPage.h"

namespace qln::sane {
namespace {

// Member order matters: the driver is built with a pointer to library, and scan works on the
// driver and its store. Destruction runs backwards, so a scan still open at the end of a test goes
// first, while all of these still exist.
class SaneAcquisitionCalls : public ::testing::Test {
 protected:
  SaneAcquisitionCalls() : d(testing::ScannerModel{}, true, nullptr, &library) {}
  void SetUp() override {
    ASSERT_TRUE(d.ok());
    // Set through the class and not through d, so a value left by an earlier test could carry over
    // into this one.
    CCQlnWiaDriver::SetPaperEmptyPending(false);
    // 100 dpi grey, 120 x 30 pixels.
    ASSERT_EQ(d.Set(d.child, WIA_IPA_DATATYPE, WIA_DATA_GRAYSCALE), S_OK);
    ASSERT_EQ(d.Set(d.child, WIA_IPS_XEXTENT, 120), S_OK);
    ASSERT_EQ(d.Set(d.child, WIA_IPS_YEXTENT, 30), S_OK);
    // Four bytes more than the 120 grey pixels need. The frame test expects exactly 120 bytes per
    // line, so this padding must not reach the client.
    library.device->lineSize = 124;
    library.device->lines = 30;
    scan = std::make_unique<SaneAcquisition>(d.store, *d.driver, d.root);
  }
  testing::PageLibrary library;
  testing::ScriptedDriver d;
  std::unique_ptr<SaneAcquisition> scan;
};

TEST_F(SaneAcquisitionCalls, AFrameIsTheScannersPageAndItsParametersAgree) {
  SANE_Byte byte = 0;
  SANE_Int length = 7;
  // length starts at 7 to show that a refused read still writes it, as 0.
  EXPECT_EQ(scan->Read(&byte, 1, &length), SANE_STATUS_INVAL);  // before a start
  EXPECT_EQ(length, 0);
  EXPECT_EQ(scan->SetIoMode(SANE_TRUE), SANE_STATUS_INVAL);
  SANE_Parameters before{}, during{};
  ASSERT_EQ(scan->GetParameters(&before), SANE_STATUS_GOOD);
  ASSERT_EQ(scan->Start(), SANE_STATUS_GOOD);
  ASSERT_EQ(scan->GetParameters(&during), SANE_STATUS_GOOD);
  EXPECT_EQ(before.format, SANE_FRAME_GRAY);
  EXPECT_EQ(before.pixels_per_line, 120);
  EXPECT_EQ(before.lines, 30);
  EXPECT_EQ(before.bytes_per_line, 120);
  EXPECT_EQ(before.depth, 8);
  EXPECT_EQ(during.format, before.format);
  EXPECT_EQ(during.pixels_per_line, before.pixels_per_line);
  EXPECT_EQ(during.lines, before.lines);
  EXPECT_EQ(during.bytes_per_line, before.bytes_per_line);
  EXPECT_EQ(scan->Read(&byte, 0, &length), SANE_STATUS_INVAL);
  std::vector<SANE_Byte> all;
  // 77 does not divide 120, so reads cross line ends, and 3600 bytes are no multiple of it either.
  // A read may give less than was asked for, hence only an upper bound on length.
  std::vector<SANE_Byte> piece(77);
  SANE_Status status;
  while ((status = scan->Read(piece.data(), static_cast<SANE_Int>(piece.size()), &length)) == SANE_STATUS_GOOD) {
    ASSERT_LE(length, 77);
    all.insert(all.end(), piece.begin(), piece.begin() + length);
  }
  EXPECT_EQ(status, SANE_STATUS_EOF);
  EXPECT_EQ(scan->Read(piece.data(), 77, &length), SANE_STATUS_EOF);  // after the end
  ASSERT_EQ(all.size(), 120u * 30);
  for (std::size_t y = 0; y < 30; ++y)
    for (std::size_t x = 0; x < 120; ++x) ASSERT_EQ(all[y * 120 + x], testing::PageDevice::Pixel(y, x)) << y << " " << x;
}

TEST_F(SaneAcquisitionCalls, BufferSizesOutsideTheBoundsAreRefusedBeforeTheScanner) {
  for (std::int32_t size : {0, 1, 1077, 0x1000000, 0x7FFFFFFF}) {
    ASSERT_EQ(d.store.wiasWritePropLong(d.child, WIA_IPA_BUFFER_SIZE, size), S_OK);
    EXPECT_EQ(scan->Start(), SANE_STATUS_INVAL) << size;
  }
  EXPECT_EQ(library.device->scans, 0);
}

TEST_F(SaneAcquisitionCalls, ACancelEndsTheFrameStopsTheScannerAndAStartScansAgain) {
  // The page is 30 lines of 124 bytes, 3720 in all, so one buffer of 2048 cannot hold it and the
  // cancel meets a scan of several buffers.
  ASSERT_EQ(d.store.wiasWritePropLong(d.child, WIA_IPA_BUFFER_SIZE, 2048), S_OK);
  ASSERT_EQ(scan->Start(), SANE_STATUS_GOOD);
  scan->Cancel();
  std::vector<SANE_Byte> piece(64);
  SANE_Int length = 0;
  EXPECT_EQ(scan->Read(piece.data(), 64, &length), SANE_STATUS_CANCELLED);
  ASSERT_EQ(scan->Start(), SANE_STATUS_GOOD);
  EXPECT_EQ(library.device->scans, 2);
  // Only the cancelled first scan has to be stopped by now; the stop of the second comes at the
  // latest with the reset below, which makes the total 2.
  EXPECT_GE(library.device->stops, 1);
  scan.reset();  // a close during the scan: cancelled and its thread ended
  EXPECT_EQ(library.device->stops, 2);
}

}  // namespace
}  // namespace qln::sane
