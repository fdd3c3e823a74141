// The driver's image transfer over a scanner that serves a scripted page,
// and the SANE frames the sink makes of it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedDriver.h"
#include "ScriptedPage.h"
#include "TraceFolder.h"
#include "platform/clock.h"
#include "qlnsane/DriverTrace.h"
#include "qlnsane/SaneFrameSink.h"

namespace qln::sane {
namespace {

using testing::ScannerModel;
using testing::ScriptedDriver;
using testing::PageDevice;
using testing::PageLibrary;
using testing::TraceFolder;

// What the callback saw.
struct Recorder : IWiaMiniDrvCallBack {
  // The data blocks of all pages, joined, with each page's header in front of its lines.
  std::vector<std::uint8_t> bytes;
  // One entry for each message except the new-page ones, so status messages of a file transfer are
  // counted too.
  std::vector<std::int32_t> percents;
  int pages = 0;
  int blocks = 0;
  std::size_t pageStart = 0;
  // Index from 0 of the message to answer with S_FALSE. The default of -1 matches none, as blocks
  // starts at 0.
  int cancelAtBlock = -1;
  HRESULT MiniDrvCallback(std::int32_t reason, std::int32_t, std::int32_t percent, std::int32_t offset,
                          std::int32_t length, MINIDRV_TRANSFER_CONTEXT* t, std::int32_t) override {
    // The message ends a page, so the next page's bytes begin at the present end of the record.
    if (reason == IT_MSG_NEW_PAGE) {
      ++pages;
      pageStart = bytes.size();
      return S_OK;
    }
    percents.push_back(percent);
    if (reason == IT_MSG_DATA) {
      EXPECT_EQ(static_cast<std::size_t>(offset), bytes.size() - pageStart);  // from 0 on each page
      bytes.insert(bytes.end(), t->pTransferBuffer, t->pTransferBuffer + length);
    }
    // Compares before counting: a cancelAtBlock of 2 cancels at the third message, whose bytes
    // have already been recorded.
    return blocks++ == cancelAtBlock ? S_FALSE : S_OK;
  }
};

// The service's store, which a test can make announce an image larger than
// its bitmap, or keep only the first bytes of what the driver writes to a file.
struct ShapedStore : WiaPropertyStore {
  std::int32_t extraImageBytes = 0;
  // A negative value hands each write through unchanged.
  std::int32_t fileBytesKept = -1;
  std::int32_t fileBytesWritten = 0;
  HRESULT wiasGetImageInformation(WiaDrvItem* item, std::int32_t flags, MINIDRV_TRANSFER_CONTEXT* t) override {
    const HRESULT hr = WiaPropertyStore::wiasGetImageInformation(item, flags, t);
    // Added after the base class has written the header, so the bitmap header keeps the true size
    // and only the context announces more.
    if (hr == S_OK) t->lImageSize += extraImageBytes;
    return hr;
  }
  HRESULT wiasWritePageBufToFile(MINIDRV_TRANSFER_CONTEXT* t) override {
    if (fileBytesKept < 0) return WiaPropertyStore::wiasWritePageBufToFile(t);
    const std::int32_t whole = t->lItemSize;
    // With 20 bytes kept, a first write of 1078 is cut to 20 and later ones to 0; the outer max
    // keeps the size from going negative.
    t->lItemSize = std::max(0, std::min(whole, fileBytesKept - fileBytesWritten));
    const HRESULT hr = WiaPropertyStore::wiasWritePageBufToFile(t);
    fileBytesWritten += t->lItemSize;
    // The driver finds its own item size again and so does not notice the cut.
    t->lItemSize = whole;
    return hr;
  }
};

class SaneAcquire : public ::testing::Test {
 protected:
  // The driver gets the addresses of the store and the library, so both are declared before d:
  // they are built first and destroyed after it.
  SaneAcquire() : d(ScannerModel{}, true, &shaped, &library) {}
  void SetUp() override {
    ASSERT_TRUE(d.ok());
    ASSERT_NE(library.device, nullptr);
    // The flag is static and would otherwise carry over from a test that left it set.
    CCQlnWiaDriver::SetPaperEmptyPending(false);
  }
  // The item's image: width, lines, depth; the scanner's line size.
  void Page(std::int32_t width, std::int32_t lines, std::int32_t depth, std::uint32_t lineSize) {
    // An ASSERT here leaves only this helper, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE. The format is always set back to the memory bitmap, so a test that
    // wants a file bitmap must set it afterwards.
    ASSERT_EQ(d.store.wiasWritePropLong(d.child, WIA_IPA_PIXELS_PER_LINE, width), S_OK);
    ASSERT_EQ(d.store.wiasWritePropLong(d.child, WIA_IPA_NUMBER_OF_LINES, lines), S_OK);
    ASSERT_EQ(d.store.wiasWritePropLong(d.child, WIA_IPA_DEPTH, depth), S_OK);
    ASSERT_EQ(d.store.wiasWritePropGuid(d.child, WIA_IPA_FORMAT, WiaImgFmt_MEMORYBMP), S_OK);
    GenericScanner& s = *d.driver->Scanner();
    ASSERT_EQ(s.SetDataType(depth == 24 ? WIA_DATA_COLOR : depth == 8 ? WIA_DATA_GRAYSCALE : WIA_DATA_THRESHOLD), 0);
    // Set apart from the width, so that the scanner's line may be longer than the image's, or 0.
    dev().lineSize = lineSize;
    dev().lines = static_cast<std::uint32_t>(lines);
  }
  PageDevice& dev() { return *library.device; }
  // Makes one transfer call with a buffer supplied from outside the driver. The context is a
  // member, so a test can read the header size and other results after the call. The driver's
  // separate error value is dropped.
  HRESULT Acquire(IWiaMiniDrvCallBack* cb, std::int32_t bufferSize = 1 << 16, std::int32_t tymed = TYMED_CALLBACK,
                  int fd = -1) {
    // The fill is neither black nor white, so a byte that the driver passes on without writing it
    // shows up in the comparisons.
    buffer.assign(static_cast<std::size_t>(bufferSize), 0xEE);
    t = MINIDRV_TRANSFER_CONTEXT{};
    t.tymed = tymed;
    t.hFile = fd;
    t.bClassDrvAllocBuf = true;
    t.pTransferBuffer = buffer.data();
    t.lBufferSize = bufferSize;
    t.pIWiaMiniDrvCallBack = cb;
    std::int32_t error = 0;
    return d.driver->drvAcquireItemData(&d.store, d.child, 0, &t, &error);
  }

  PageLibrary library;
  ShapedStore shaped;
  // Must stay below library and shaped, whose addresses its constructor takes.
  ScriptedDriver d;
  std::vector<std::uint8_t> buffer;
  MINIDRV_TRANSFER_CONTEXT t;
};

TEST_F(SaneAcquire, LinesAreTrimmedSwappedAndAlignedByDepth) {
  struct Case {
    std::int32_t width, depth;
    std::uint32_t lineSize;
    std::int32_t stride;
  };
  // The scanner's line against the bitmap's: 3072 bytes are trimmed to 3000, 1001 are padded to
  // 1004, 1010 lose nine surplus bytes and gain three of padding, and for depth 1 ten bytes of one
  // pixel each are packed into two and padded to four.
  const Case cases[] = {{1000, 24, 3072, 3000}, {1001, 8, 1001, 1004}, {1001, 8, 1010, 1004}, {10, 1, 10, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width * 100 + c.depth);
    const std::int32_t lines = 12;
    ASSERT_NO_FATAL_FAILURE(Page(c.width, lines, c.depth, c.lineSize));
    Recorder r;
    // The device lives through all cases and keeps counting, so each case compares with the count
    // before it.
    const int stops = dev().stops;
    // A buffer of a few lines, so that a page takes several reads.
    ASSERT_EQ(Acquire(&r, std::max(4 * static_cast<std::int32_t>(c.lineSize) + 7, 100)), S_OK);
    // The info header, then two or 256 palette entries of four bytes; depth 24 has none.
    EXPECT_EQ(t.lHeaderSize, 40 + (c.depth == 1 ? 8 : c.depth == 8 ? 1024 : 0));
    ASSERT_EQ(r.bytes.size(), static_cast<std::size_t>(t.lHeaderSize + lines * c.stride));
    EXPECT_EQ(r.pages, 1);
    EXPECT_EQ(dev().stops, stops + 1);
    const std::uint8_t* img = r.bytes.data() + t.lHeaderSize;
    for (std::int32_t y = 0; y < lines; ++y) {
      const std::uint8_t* line = img + y * c.stride;
      // The scanner sends red first and the bitmap stores blue first, so the outer bytes of each
      // pixel change places and the middle one stays.
      if (c.depth == 24) {
        for (std::int32_t x = 0; x < c.width; ++x) {
          ASSERT_EQ(line[3 * x], PageDevice::Pixel(y, 3 * x + 2));
          ASSERT_EQ(line[3 * x + 1], PageDevice::Pixel(y, 3 * x + 1));
          ASSERT_EQ(line[3 * x + 2], PageDevice::Pixel(y, 3 * x));
        }
      } else if (c.depth == 8) {
        for (std::int32_t x = 0; x < c.width; ++x) ASSERT_EQ(line[x], PageDevice::Pixel(y, x));
        for (std::int32_t x = c.width; x < c.stride; ++x) ASSERT_EQ(line[x], 0) << "alignment byte " << x;
      } else {
        // A pixel above the threshold sets its bit, the leftmost pixel in the highest one. Ten
        // pixels fill the first byte and the top two bits of the second.
        std::uint8_t want[2] = {};
        for (std::int32_t x = 0; x < 10; ++x)
          if (PageDevice::Pixel(y, x) > d.driver->Scanner()->Threshold()) want[x / 8] |= 0x80 >> (x % 8);
        ASSERT_EQ(line[0], want[0]) << y;
        ASSERT_EQ(line[1], want[1]) << y;
        // The six bits after the tenth pixel must be clear.
        EXPECT_EQ(line[1] & 0x3F, 0);
        EXPECT_EQ(line[2], 0);
        EXPECT_EQ(line[3], 0);
      }
    }
    // The last entry is left out, as the closing message may go above 95.
    for (std::size_t i = 0; i + 1 < r.percents.size(); ++i) EXPECT_LE(r.percents[i], 95);
  }
}

TEST_F(SaneAcquire, TheBrightnessAndContrastTable) {
  std::uint8_t all[256];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  std::uint8_t v[256];
  std::memcpy(v, all, 256);
  // The table works in place, and with both settings at 0 it must change nothing.
  CCQlnWiaDriver::AdjustColorBalance(v, 256, 0, 0);
  EXPECT_EQ(std::memcmp(v, all, 256), 0);
  std::memcpy(v, all, 256);
  CCQlnWiaDriver::AdjustColorBalance(v, 256, 0, 127);
  // This setting lifts each value by 127 and stops at 255: 0 becomes 127, and 128 is the first to
  // reach the top.
  for (int i = 128; i < 256; ++i) EXPECT_EQ(v[i], 255) << i;
  EXPECT_EQ(v[0], 127);
  std::memcpy(v, all, 256);
  CCQlnWiaDriver::AdjustColorBalance(v, 256, 100, 0);  // (i - 100) * 255 / 55, clamped
  EXPECT_EQ(v[100], 0);
  // Values from 100 to 155 are stretched over the whole range: 11 * 255 / 55 = 51.
  EXPECT_EQ(v[111], 51);
  EXPECT_EQ(v[155], 255);
}

class SaneAcquireEarlyEnd : public SaneAcquire, public ::testing::WithParamInterface<bool> {};

// With and without the residue the scanner library puts beside the sense code.
TEST_P(SaneAcquireEarlyEnd, APageEndedEarlyIsFilledWhite) {
  // Lines of 300 bytes are already a multiple of four, so the bitmap's lines have no padding and
  // line n starts at n * 300.
  ASSERT_NO_FATAL_FAILURE(Page(100, 20, 24, 300));
  dev().senseAfterLines = 10;
  dev().senseCode = 0x3B09;
  dev().residueInSense = GetParam();
  Recorder r;
  // Reads of 4 lines: 4, 4, then 2 with the sense.
  ASSERT_EQ(Acquire(&r, 4 * 300 + 40), S_OK);
  ASSERT_EQ(r.bytes.size(), static_cast<std::size_t>(t.lHeaderSize + 20 * 300));
  const std::uint8_t* img = r.bytes.data() + t.lHeaderSize;
  // The lines before the read that met the sense, then white: that read's block is not handed over.
  std::size_t good = 0;
  while (good < 20 && img[good * 300 + 1] == PageDevice::Pixel(good, 1)) ++good;
  // The count compares the middle byte of a pixel, which the colour swap leaves in place. Two full
  // reads give 8 lines; the two good lines of the third read are lost with it.
  EXPECT_EQ(good, 8u);
  for (std::size_t i = good * 300; i < 6000; ++i) ASSERT_EQ(img[i], 0xFF) << i;
  // Once a percentage has passed 95, no later one may come back to 95 or below.
  for (std::size_t i = 0; i + 1 < r.percents.size(); ++i)
    if (r.percents[i + 1] <= 95) EXPECT_LE(r.percents[i], 95);
  EXPECT_EQ(dev().stops, 1);
}

// Runs the test with the residue off and on; the page must come out the same.
INSTANTIATE_TEST_SUITE_P(Residue, SaneAcquireEarlyEnd, ::testing::Bool());

TEST_F(SaneAcquire, AScannerThatSendsNothingMoreEndsThePageOnTheClock) {
  // Good reads of 0 bytes for ever (a short read without a sense code, as the
  // library reports it): retried while the scanner may still be getting ready,
  // then the page fails and the scanner is stopped.
  plat::ScopedManualClock clock;
  // The page is 20 lines long but the scanner stops at 10, so the driver is left waiting for the
  // other half.
  ASSERT_NO_FATAL_FAILURE(Page(100, 20, 24, 300));
  dev().senseAfterLines = 10;
  dev().senseCode = 0;
  dev().residueInSense = true;
  Recorder r;
  EXPECT_EQ(Acquire(&r, 4 * 300 + 40), E_FAIL);
  // Three reads would do for the good lines, so more than ten show that the empty ones were
  // retried before the failure.
  EXPECT_GT(dev().imageReads, 10);
  EXPECT_EQ(dev().stops, 1);
}

TEST_F(SaneAcquire, ACancelStopsTheScanAndEndsTheCall) {
  ASSERT_NO_FATAL_FAILURE(Page(100, 50, 8, 100));
  Recorder r;
  r.cancelAtBlock = 2;
  // The buffer holds the header and a few of the 50 lines, so the page is still far from done when
  // the third message is refused.
  EXPECT_EQ(Acquire(&r, 1100 + 500), S_FALSE);
  EXPECT_EQ(dev().stops, 1);
  EXPECT_EQ(dev().scans, 1);
  // A cancelled page is not announced as finished.
  EXPECT_EQ(r.pages, 0);
}

TEST_F(SaneAcquire, EveryStartedPageIsStopped) {
  // No line size, a buffer too small for the header, a depth the bitmap has not.
  plat::ScopedManualClock clock;
  // The cases share one device, so the number of stops must grow by exactly one with each failed
  // call.
  ASSERT_NO_FATAL_FAILURE(Page(100, 5, 8, 0));
  Recorder r;
  EXPECT_EQ(Acquire(&r), E_FAIL);
  EXPECT_EQ(dev().stops, 1);
  ASSERT_NO_FATAL_FAILURE(Page(100, 5, 8, 100));
  // At depth 8 the header alone takes 1064 bytes, so it cannot fit into 100.
  EXPECT_EQ(Acquire(&r, 100), E_INVALIDARG);
  EXPECT_EQ(dev().stops, 2);
  // Written straight to the store: Page would also switch the scanner's data type, as it treats
  // each depth other than 8 and 24 as lineart.
  ASSERT_EQ(d.store.wiasWritePropLong(d.child, WIA_IPA_DEPTH, 16), S_OK);
  EXPECT_EQ(Acquire(&r), E_INVALIDARG);
  EXPECT_EQ(dev().stops, 3);
  // Page also puts the depth back to 8, so that the width of 0 is what gets refused.
  ASSERT_NO_FATAL_FAILURE(Page(0, 5, 8, 100));
  EXPECT_EQ(Acquire(&r), E_INVALIDARG);
  EXPECT_EQ(dev().stops, 4);
}

TEST_F(SaneAcquire, ADriverBufferIsTheBufferSizePropertysAndAZeroSizeStillStopsThePage) {
  ASSERT_NO_FATAL_FAILURE(Page(100, 20, 8, 100));
  // Room for the header and three scanner lines, so the driver's own buffer needs several reads
  // for the 20 lines.
  ASSERT_EQ(d.store.wiasWritePropLong(d.child, WIA_IPA_BUFFER_SIZE, 1064 + 3 * 100), S_OK);
  Recorder r;
  TraceFolder trace;
  ASSERT_EQ(Acquire(&r), S_OK);  // the class's buffer, for the record's start
  // This context brings no buffer, so the driver has to allocate one of the property's size.
  t = MINIDRV_TRANSFER_CONTEXT{};
  t.tymed = TYMED_CALLBACK;
  t.hFile = -1;
  t.bClassDrvAllocBuf = false;
  Recorder own;
  t.pIWiaMiniDrvCallBack = &own;
  std::int32_t error = 0;
  EXPECT_EQ(d.driver->drvAcquireItemData(&d.store, d.child, 0, &t, &error), S_OK);
  // The driver's own buffer is given back with the page.
  EXPECT_EQ(t.pTransferBuffer, nullptr);
  // The two calls use buffers of different sizes, yet the joined bytes must be equal: the split
  // into blocks must not affect the image.
  EXPECT_EQ(own.bytes, r.bytes);
  // A size of 0 fails only after the page has begun, so the scanner must still be stopped once.
  ASSERT_EQ(d.store.wiasWritePropLong(d.child, WIA_IPA_BUFFER_SIZE, 0), S_OK);
  const int stops = dev().stops;
  t = MINIDRV_TRANSFER_CONTEXT{};
  t.tymed = TYMED_CALLBACK;
  t.hFile = -1;
  t.pIWiaMiniDrvCallBack = &r;
  EXPECT_EQ(d.driver->drvAcquireItemData(&d.store, d.child, 0, &t, &error), E_INVALIDARG);
  EXPECT_EQ(dev().stops, stops + 1);
  // The trace folder was opened before the first call, so the lines of both ways of allocating are
  // in it.
  const std::string lines = trace.Take();
  EXPECT_NE(lines.find("WIA allocated buffer"), std::string::npos);
  EXPECT_NE(lines.find("Driver allocated buffer"), std::string::npos);
}

TEST_F(SaneAcquire, TheTransferTracesItsStepsAndCalls) {
  // The Enter and Leave lines looked for below need call tracing.
  TraceFolder trace(kTraceCalls);
  // Colour lines of 90 bytes need padding to 92, so this one page passes through both the swap and
  // the alignment.
  ASSERT_NO_FATAL_FAILURE(Page(30, 4, 24, 90));
  Recorder r;
  ASSERT_EQ(Acquire(&r), S_OK);
  const std::string flatbed = trace.Take();
  for (const char* line : {"drvAcquireItemData, Preview Property is NOT SET", "drvAcquireItemData, Pages to Scan= ",
                           "WIA allocated buffer", "Scan 2", "TYMED_CALLBACK", "Enter: CCQlnWiaDriver::SwapBuffer24",
                           "Leave: CCQlnWiaDriver::SwapBuffer24", "Enter: ::AlignInPlace",
                           "Enter: CCQlnWiaDriver::AdjustColorBalance", "Leave: CCQlnWiaDriver::AdjustColorBalance"})
    EXPECT_NE(flatbed.find(line), std::string::npos) << line << "\n" << flatbed;
  // The feeder: its page count, then no paper.
  EXPECT_EQ(d.Set(d.root, WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER), E_INVALIDARG);
  // Selecting the feeder answers E_INVALIDARG here although the mode does change, so the mode is
  // asserted separately.
  ASSERT_TRUE(d.driver->FeederMode());
  dev().sheets = 0;
  EXPECT_EQ(Acquire(&r), WIA_ERROR_PAPER_EMPTY);
  const std::string feeder = trace.Take();
  EXPECT_NE(feeder.find("Enter: CCQlnWiaDriver::GetPageCount"), std::string::npos) << feeder;
  EXPECT_NE(feeder.find("drvAcquireItemData, Scanner Reports No Paper "), std::string::npos) << feeder;
}

TEST_F(SaneAcquire, ACancelledFeederCallScansNoFurtherPage) {
  EXPECT_EQ(d.Set(d.root, WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER), E_INVALIDARG);
  ASSERT_TRUE(d.driver->FeederMode());
  ASSERT_NO_FATAL_FAILURE(Page(100, 50, 8, 100));
  // Three sheets are loaded and three pages asked for, so nothing but the cancel can hold the
  // count at one scan.
  dev().sheets = 3;
  ASSERT_EQ(d.store.wiasWritePropLong(d.root, WIA_DPS_PAGES, 3), S_OK);
  Recorder r;
  r.cancelAtBlock = 2;
  EXPECT_EQ(Acquire(&r, 1064 + 500), S_FALSE);
  EXPECT_EQ(dev().scans, 1);
  EXPECT_EQ(dev().stops, 1);
  EXPECT_EQ(r.pages, 0);
}

TEST_F(SaneAcquire, AFileGetsItsCorrectedHeaderAndTheSinkTheSameFrame) {
  ASSERT_NO_FATAL_FAILURE(Page(101, 9, 24, 310));
  // Has to follow Page, which sets the memory format.
  ASSERT_EQ(d.store.wiasWritePropGuid(d.child, WIA_IPA_FORMAT, WiaImgFmt_BMP), S_OK);
  ASSERT_EQ(d.store.wiasWritePropLong(d.child, WIA_IPA_TYMED, TYMED_FILE), S_OK);
  const int fd = ::memfd_create("page", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  Recorder status;
  ASSERT_EQ(Acquire(&status, 4096, TYMED_FILE, fd), S_OK);
  std::vector<std::uint8_t> file(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
  ASSERT_EQ(::pread(fd, file.data(), file.size(), 0), static_cast<ssize_t>(file.size()));
  const std::int32_t stride = 304;
  // File header and info header, 14 + 40 bytes, with no palette at depth 24.
  ASSERT_EQ(file.size(), 54u + 9 * stride);
  auto le32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
  };
  // The service's helper writes a positive height; the driver turns it negative in the finished
  // file because the lines run from the top down. The field is at 14 + 8.
  EXPECT_EQ(le32(22), -9);
  EXPECT_EQ(le32(34), 9 * stride);
  EXPECT_EQ(le32(2), 9 * stride + le32(10));
  EXPECT_EQ(le32(10), 54);

  SaneFrameSink fromFile(1 << 20);
  ASSERT_EQ(fromFile.FeedFile(fd), S_OK);
  ::close(fd);
  // Sets the format back to the memory bitmap, so the second sink gets the same page without a
  // file header.
  ASSERT_NO_FATAL_FAILURE(Page(101, 9, 24, 310));
  ASSERT_EQ(d.store.wiasWritePropLong(d.child, WIA_IPA_TYMED, TYMED_CALLBACK), S_OK);
  SaneFrameSink fromCallback(1 << 20);
  ASSERT_EQ(Acquire(&fromCallback, 4096), S_OK);
  // Reads until the sink answers anything but Data. The buffer is far larger than the 2727 bytes
  // of the frame, so it never fills up.
  auto drain = [](SaneFrameSink& s) {
    std::vector<std::uint8_t> all(1 << 16);
    std::size_t got = 0, at = 0;
    while (s.Read(all.data() + at, all.size() - at, false, &got) == SaneFrameSink::Outcome::Data) at += got;
    all.resize(at);
    return all;
  };
  const std::vector<std::uint8_t> a = drain(fromFile), b = drain(fromCallback);
  // The byte of padding on each line must be gone.
  ASSERT_EQ(a.size(), 9u * 303);
  EXPECT_EQ(a, b);
  // RGB again, without the alignment bytes.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 303; ++x) ASSERT_EQ(a[y * 303 + x], PageDevice::Pixel(y, x)) << y << " " << x;
  SaneFrameSink::Frame f = fromCallback.CurrentFrame();
  EXPECT_EQ(f.width, 101);
  EXPECT_EQ(f.lines, 9);
  EXPECT_EQ(f.depth, 24);
}

TEST_F(SaneAcquire, AFileWhoseHeaderReadsShortIsTracedAndItsHeaderStillRewritten) {
  ASSERT_NO_FATAL_FAILURE(Page(20, 6, 8, 20));
  ASSERT_EQ(d.store.wiasWritePropGuid(d.child, WIA_IPA_FORMAT, WiaImgFmt_BMP), S_OK);
  ASSERT_EQ(d.store.wiasWritePropLong(d.child, WIA_IPA_TYMED, TYMED_FILE), S_OK);
  // The file keeps 20 of the header's bytes and nothing of the image.
  shaped.fileBytesKept = 20;
  const int fd = ::memfd_create("short", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  TraceFolder trace;
  Recorder status;
  // Losing the image bytes does not fail the call, as the store reports its cut writes as
  // successful.
  EXPECT_EQ(Acquire(&status, 4096, TYMED_FILE, fd), S_OK);
  EXPECT_NE(trace.Take().find("Header was not read from the file correctly"), std::string::npos);
  // The rewrite went on: 54 bytes of headers with the page's fields.
  std::uint8_t h[64] = {};
  // Asking for 64 and getting 54 shows that the rewrite covers the two headers and leaves out the
  // palette.
  ASSERT_EQ(::pread(fd, h, sizeof h, 0), 54);
  ::close(fd);
  auto le32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | h[at + 3] << 24);
  };
  EXPECT_EQ(h[0], 'B');
  EXPECT_EQ(le32(22), -6);
  // Lines of 20 pixels at depth 8 need no padding.
  EXPECT_EQ(le32(34), 6 * 20);
  EXPECT_EQ(le32(2), 6 * 20 + le32(10));
  EXPECT_EQ(dev().stops, 1);
}

TEST_F(SaneAcquire, AnImageLargerThanItsBitmapEndsWithTheBitmap) {
  // I > T: the filling stops at the bitmap's end rather than at the image's.
  ASSERT_NO_FATAL_FAILURE(Page(40, 8, 8, 40));
  // The bitmap holds 8 * 40 = 320 bytes of image, while the context announces 5320.
  shaped.extraImageBytes = 5000;
  // Ending the scan early is what brings in the filling, which must then find its end.
  dev().senseAfterLines = 3;
  dev().senseCode = 0x3B09;
  Recorder r;
  ASSERT_EQ(Acquire(&r, 1064 + 2 * 40), S_OK);
  // The 5000 extra bytes must not reach the callback.
  EXPECT_EQ(r.bytes.size(), static_cast<std::size_t>(t.lHeaderSize + 8 * 40));
  EXPECT_EQ(r.pages, 1);
  EXPECT_EQ(dev().stops, 1);
}

// Each depth with a width that needs padding: the SANE frame is the
// scanner's page again, red-green-blue, without alignment bytes, lineart with
// 1 = black; the parameters during the frame are those of the header.
struct SinkCase {
  std::int32_t width, depth;
  std::uint32_t lineSize;
};

class SaneAcquireSink : public SaneAcquire, public ::testing::WithParamInterface<SinkCase> {};

TEST_P(SaneAcquireSink, TheFrameIsTheScannersPage) {
  const SinkCase c = GetParam();
  const std::int32_t lines = 7;
  ASSERT_NO_FATAL_FAILURE(Page(c.width, lines, c.depth, c.lineSize));
  // The sink takes the place of the callback and receives the driver's blocks directly.
  SaneFrameSink sink(1 << 16);
  // A buffer of two scanner lines besides the header, so a page takes reads.
  ASSERT_EQ(Acquire(&sink, 1064 + 2 * static_cast<std::int32_t>(c.lineSize)), S_OK);
  const SaneFrameSink::Frame f = sink.CurrentFrame();
  EXPECT_EQ(f.width, c.width);
  EXPECT_EQ(f.lines, lines);
  EXPECT_EQ(f.depth, c.depth);
  // Bytes of a SANE line: 303 for 101 colour pixels, and for 21 lineart pixels 28 / 8 = 3.
  const std::size_t perLine = c.depth == 24 ? 3u * c.width : c.depth == 8 ? c.width : (c.width + 7u) / 8;
  // The spare bytes let a sink that delivers too much be caught by the size check instead of being
  // cut off.
  std::vector<std::uint8_t> all(perLine * lines + 64);
  std::size_t at = 0, got = 0;
  while (sink.Read(all.data() + at, all.size() - at, false, &got) == SaneFrameSink::Outcome::Data) at += got;
  ASSERT_EQ(at, perLine * lines);
  const std::int32_t threshold = d.driver->Scanner()->Threshold();
  for (std::size_t y = 0; y < static_cast<std::size_t>(lines); ++y)
    for (std::size_t b = 0; b < perLine; ++b) {
      std::uint8_t want = 0;
      if (c.depth != 1) {
        want = PageDevice::Pixel(y, b);
      } else {
        // Lineart bits are the reverse of the bitmap's: set where the pixel does not exceed the
        // threshold. The min stops at the last pixel, so the unused bits of the last byte are
        // expected clear.
        for (std::size_t x = b * 8; x < std::min<std::size_t>(b * 8 + 8, c.width); ++x)
          if (!(PageDevice::Pixel(y, x) > threshold)) want |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
      ASSERT_EQ(all[y * perLine + b], want) << "line " << y << " byte " << b;
    }
}

// The scanner's line is exactly as long as the pixels need in three cases and longer in the
// others.
INSTANTIATE_TEST_SUITE_P(Depths, SaneAcquireSink,
                         ::testing::Values(SinkCase{101, 8, 101}, SinkCase{101, 8, 110}, SinkCase{102, 24, 306},
                                           SinkCase{101, 24, 320}, SinkCase{21, 1, 21}, SinkCase{21, 1, 30}));

TEST_F(SaneAcquire, LineartFramesAreInvertedAndUnpadded) {
  // 13 pixels take two bytes in the frame, four in the bitmap and come from a scanner line of 20.
  ASSERT_NO_FATAL_FAILURE(Page(13, 3, 1, 20));
  SaneFrameSink sink(1 << 16);
  ASSERT_EQ(Acquire(&sink, 4096), S_OK);
  std::uint8_t out[64];
  std::size_t got = 0;
  ASSERT_EQ(sink.Read(out, sizeof out, false, &got), SaneFrameSink::Outcome::Data);
  ASSERT_EQ(got, 6u);
  const std::int32_t threshold = d.driver->Scanner()->Threshold();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 16; ++x) {
      // The three bits beyond the width must stay 0 and so must not be inverted into black.
      const bool black = x < 13 && !(PageDevice::Pixel(y, x) > threshold);
      EXPECT_EQ((out[y * 2 + x / 8] >> (7 - x % 8)) & 1, black ? 1 : 0) << y << " " << x;
    }
  // The first read took the whole frame, so the next one finds its end.
  EXPECT_EQ(sink.Read(out, sizeof out, false, &got), SaneFrameSink::Outcome::EndOfFrame);
}

TEST_F(SaneAcquire, APendingFeederEndAnswersAtOnce) {
  // Has to come after SetUp, which clears the flag.
  CCQlnWiaDriver::SetPaperEmptyPending(true);
  ASSERT_NO_FATAL_FAILURE(Page(10, 2, 8, 10));
  Recorder r;
  EXPECT_EQ(Acquire(&r), WIA_ERROR_PAPER_EMPTY);
  EXPECT_EQ(dev().scans, 0);
  // The answer uses up the flag, so a later call asks the scanner again.
  EXPECT_FALSE(CCQlnWiaDriver::PaperEmptyPending());
}

TEST_F(SaneAcquire, TheFeederScansItsSheetsThenAnswersEmpty) {
  EXPECT_EQ(d.Set(d.root, WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER), E_INVALIDARG);
  ASSERT_TRUE(d.driver->FeederMode());
  ASSERT_NO_FATAL_FAILURE(Page(10, 2, 8, 10));
  dev().sheets = 1;
  Recorder r;
  EXPECT_EQ(Acquire(&r), S_OK);
  EXPECT_EQ(r.pages, 1);
  // The call that scanned the last sheet still succeeds and leaves the empty feeder for the next
  // call to report.
  EXPECT_TRUE(CCQlnWiaDriver::PaperEmptyPending());
  const int commands = dev().commands;
  EXPECT_EQ(Acquire(&r), WIA_ERROR_PAPER_EMPTY);
  EXPECT_EQ(dev().commands, commands);  // answered without the scanner
  // The flag was used up by the call before, so this answer comes from the feeder itself, which
  // still has no sheet and starts no scan.
  EXPECT_EQ(Acquire(&r), WIA_ERROR_PAPER_EMPTY);
  EXPECT_EQ(dev().scans, 1);

  // Three sheets in one call of five pages: three pages, then the end of the media.
  dev().sheets = 3;
  ASSERT_EQ(d.store.wiasWritePropLong(d.root, WIA_DPS_PAGES, 5), S_OK);
  Recorder three;
  // Running out partway through a call has its own answer, unlike starting with an empty feeder.
  EXPECT_EQ(Acquire(&three), WIA_STATUS_END_OF_MEDIA);
  EXPECT_EQ(three.pages, 3);
  // One scan from the first part and three from this call.
  EXPECT_EQ(dev().scans, 4);
  EXPECT_EQ(dev().stops, 4);
  // This call has reported the end itself, so nothing is left over for the next one.
  EXPECT_FALSE(CCQlnWiaDriver::PaperEmptyPending());
}

TEST_F(SaneAcquire, PercentagesStayAtMost95UntilTheFilling) {
  ASSERT_NO_FATAL_FAILURE(Page(100, 40, 8, 100));
  Recorder r;
  // Room for three lines after the header, so the 40 lines arrive in many blocks and give enough
  // percentages to check.
  ASSERT_EQ(Acquire(&r, 1064 + 300), S_OK);
  ASSERT_GE(r.percents.size(), 5u);
  // The page is complete and needs no filling, so here even the last percentage must keep to the
  // limit.
  for (std::int32_t p : r.percents) EXPECT_LE(p, 95);
}

}  // namespace
}  // namespace qln::sane
