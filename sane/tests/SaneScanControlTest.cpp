// The property setters, the item records and the scan control of the
// device-independent scanner class, over a scripted device.
#include <gtest/gtest.h>

#include <vector>

#include "ScriptedStillImageDevice.h"
#include "platform/clock.h"
#include "qlnsane/ScsiWIAScanner.h"

namespace qln::sane {
namespace {

using testing::ScriptedReply;
using testing::ScriptedStillImageDevice;
using testing::SentCommand;
using testing::Sense;

// The size is taken before the vector is moved away. A list shorter than the request is how a test
// plays a short answer.
ScriptedReply Answer(std::vector<std::uint8_t> data) {
  ScriptedReply r;
  r.returned = static_cast<long>(data.size());
  r.data = std::move(data);
  return r;
}

ScriptedReply Refusal(int senseCode) {
  ScriptedReply r;
  r.status = SRB_STATUS_ERROR;
  r.sense = Sense(senseCode);
  return r;
}

class SaneScanControl : public ::testing::Test {
 protected:
  // The probe's replies have to be queued first: replies are used in order, and the first command
  // sent is preceded by the probe. Whatever a test queues later then lines up with its own
  // commands. The 43200 in capability 20 comes back in the item records as a bed width of 43200 /
  // 1200 * 1000 = 36000.
  SaneScanControl() : scanner(device, kInterfaceScsi, 1) {
    device.QueueProbe(3);
    scanner.WindowParameters().SetDataLength(100);
    scanner.SetCapability(19, 0x100000);
    scanner.SetCapability(20, 43200);
  }
  void MakeReady() { scanner.SetReady(true); }
  // The commands after the probe.
  std::vector<SentCommand> Sent() const {
    // With nothing sent, begin() + 1 would lie past the end. A lone probe gives an empty list too,
    // so a test that expects silence looks at device.sent_ itself.
    if (device.sent_.empty()) return {};
    return std::vector<SentCommand>(device.sent_.begin() + 1, device.sent_.end());
  }
  std::size_t Count(std::uint8_t opcode, int type = -1) const {
    std::size_t n = 0;
    for (const SentCommand& c : Sent())
      if (c.cdb[0] == opcode && (type < 0 || c.cdb[2] == type)) ++n;
    return n;
  }

  // Declared ahead of the scanner built on it: members are constructed in this order and destroyed
  // in reverse, so the device outlives its user.
  ScriptedStillImageDevice device;
  ScsiWIAScanner scanner;
};

// Intensity maps -1000..1000 onto -127..127 with the fraction dropped: 500 * 127 / 1000 = 63.5 is
// stored as 63. Threshold maps the same range onto 0..255, so 0 lands at 1000 * 255 / 2000 =
// 127.5, stored as 127. A value outside the range is refused, and on a new scanner the getter then
// gives 151 for threshold and 0 for the other two.
TEST_F(SaneScanControl, AdjustmentsAreScaledAndBounded) {
  struct Case {
    int (GenericScanner::*set)(std::int32_t);
    std::int32_t (GenericScanner::*get)() const;
    std::int32_t value;
    int result;
    std::int32_t stored;
  };
  const Case cases[] = {
      {&GenericScanner::SetThreshold, &GenericScanner::Threshold, 0, 0, 127},
      {&GenericScanner::SetThreshold, &GenericScanner::Threshold, 1000, 0, 255},
      {&GenericScanner::SetThreshold, &GenericScanner::Threshold, -1000, 0, 0},
      {&GenericScanner::SetThreshold, &GenericScanner::Threshold, 1001, E_INVALIDARG, 151},
      {&GenericScanner::SetIntensity, &GenericScanner::Intensity, -1000, 0, -127},
      {&GenericScanner::SetIntensity, &GenericScanner::Intensity, 500, 0, 63},
      {&GenericScanner::SetIntensity, &GenericScanner::Intensity, -1001, E_INVALIDARG, 0},
      {&GenericScanner::SetContrast, &GenericScanner::Contrast, 1000, 0, 127},
      {&GenericScanner::SetContrast, &GenericScanner::Contrast, 2000, E_INVALIDARG, 0},
  };
  for (const Case& c : cases) {
    ScriptedStillImageDevice d;
    ScsiWIAScanner s(d, kInterfaceScsi, 1);
    EXPECT_EQ((s.*c.set)(c.value), c.result) << c.value;
    EXPECT_EQ((s.*c.get)(), c.stored) << c.value;
  }
}

TEST_F(SaneScanControl, DataTypesSetTheWindow) {
  CSetWindowParms& w = scanner.WindowParameters();
  // A marker, so that the 4 written by the colour type shows as a change and not as a leftover.
  w.Set(18, 9);
  EXPECT_EQ(scanner.SetDataType(WIA_DATA_DITHER), E_INVALIDARG);
  EXPECT_EQ(scanner.ColourMode(), 0);
  EXPECT_EQ(scanner.BitsPerPixel(), 0);
  EXPECT_EQ(w.Get(8), 0);
  EXPECT_EQ(w.Get(9), 1);

  EXPECT_EQ(scanner.SetDataType(WIA_DATA_COLOR), 0);
  EXPECT_EQ(scanner.ColourMode(), 3);
  EXPECT_EQ(scanner.BitsPerPixel(), 24);
  EXPECT_EQ(w.Get(8), 5);
  EXPECT_EQ(w.Get(18), 4);
  EXPECT_EQ(w.Get(9), 24);
  EXPECT_EQ(w.Get(11), 0);

  w.Set(18, 9);
  // Threshold data is fetched as 8-bit grey in mode 2, just like greyscale; it does not select a
  // one-bit window.
  for (std::int32_t type : {WIA_DATA_GRAYSCALE, WIA_DATA_THRESHOLD}) {
    EXPECT_EQ(scanner.SetDataType(type), 0);
    EXPECT_EQ(scanner.ColourMode(), 2);
    EXPECT_EQ(scanner.BitsPerPixel(), 8);
    EXPECT_EQ(w.Get(8), 2);
    EXPECT_EQ(w.Get(9), 8);
    EXPECT_EQ(w.Get(18), 9);  // grey leaves it
  }
  EXPECT_EQ(scanner.SetDataType(4), E_INVALIDARG);
  EXPECT_EQ(scanner.ColourMode(), 2);
}

// Pixels become 1/1200 inch by value * 1200 / resolution, with a separate resolution for each
// axis: x is 15 * 1200 / 150 = 120, y is 30 * 1200 / 300 = 120, the width 300 * 1200 / 150 = 2400
// and the height 150 * 1200 / 300 = 600. Unequal resolutions make swapped axes visible.
TEST_F(SaneScanControl, ResolutionAndAreaInTwelveHundredths) {
  EXPECT_EQ(scanner.SetXYResolution(150, 300), E_FAIL);  // not ready
  MakeReady();
  ASSERT_EQ(scanner.SetXYResolution(150, 300), 0);
  EXPECT_EQ(scanner.SetSelectionArea(15, 30, 300, 150), 0);
  CSetWindowParms& w = scanner.WindowParameters();
  EXPECT_EQ(w.Get(3), 120);
  EXPECT_EQ(w.Get(4), 120);
  EXPECT_EQ(w.Get(5), 2400);
  EXPECT_EQ(w.Get(6), 600);
  // A resolution of 0 has no pixel size: refused, the area kept.
  ASSERT_EQ(scanner.SetXYResolution(0, 300), 0);
  EXPECT_EQ(scanner.SetSelectionArea(1, 1, 1, 1), E_INVALIDARG);
  EXPECT_EQ(w.Get(5), 2400);
  // Either resolution would be a divisor of zero, so both axes are tried. Setting the 0 succeeds;
  // the area call is what turns it down.
  ASSERT_EQ(scanner.SetXYResolution(300, 0), 0);
  EXPECT_EQ(scanner.SetSelectionArea(1, 1, 1, 1), E_INVALIDARG);
  EXPECT_EQ(w.Get(3), 120);
}

TEST_F(SaneScanControl, BedAndItemRecords) {
  struct Case {
    std::uint32_t height;
    std::int32_t bedHeight;
  };
  // Height becomes thousandths of an inch as height * 1000 / 1200 with the rest dropped: 56399
  // gives 46999 and 1 gives 0. A capability of 0 falls back to 47000, the same as 56400 gives.
  for (const Case& c : {Case{56400, 47000}, Case{1200, 1000}, Case{0, 47000}, Case{56399, 46999}, Case{1, 0}}) {
    ScriptedStillImageDevice d;
    ScsiWIAScanner s(d, kInterfaceScsi, 1);
    s.SetCapability(40, c.height);
    // The extra 1199 shows that width is first cut to whole inches: 44399 / 1200 = 36, times 1000
    // is 36000. Converted the way height is, it would be 36999.
    s.SetCapability(20, 43200 + 1199);
    std::int32_t width = 0, height = 0;
    EXPECT_EQ(s.GetBedWidthAndHeight(&width, &height), 0);
    EXPECT_EQ(width, 36000);
    EXPECT_EQ(height, c.bedHeight) << c.height;
  }

  RootPropertyInfo root;
  TopPropertyInfo top;
  EXPECT_EQ(scanner.GetRootPropertyInfo(root), E_FAIL);
  EXPECT_EQ(scanner.GetTopPropertyInfo(top), E_FAIL);
  scanner.SetCapability(43, 600);
  scanner.SetCapability(26, 48000);
  MakeReady();
  ASSERT_EQ(scanner.GetRootPropertyInfo(root), 0);
  // One array in the order of expected, so that a mismatch reports its position counted from 1.
  // The two lists have to change together.
  const std::int32_t fields[15] = {root.bedWidth, root.bedHeight, root.opticalXResolution, root.opticalYResolution,
                                   root.maxScanTime, root.sheetFeedWidth, root.minSheetFeedWidth,
                                   root.minSheetFeedHeight, root.sheetFeedHeight, root.documentHandlingCapabilities,
                                   root.documentHandlingStatus, root.pageMaximum, root.sheetFeederRegistration,
                                   root.horizontalBedRegistration, root.verticalBedRegistration};
  const std::int32_t expected[15] = {36000, 47000, 600, 600, 400000, 36000, 40000, 1000, 47000, 2, 2, 1, 1, 1, 0};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(fields[i], expected[i]) << "field " << i + 1;
  EXPECT_STREQ(root.firmwareVersion, "1.0a");

  ASSERT_EQ(scanner.GetTopPropertyInfo(top), 0);
  EXPECT_EQ(top.useResolutionList, 1);
  for (const PropertyRange& r : {top.brightness, top.contrast, top.threshold}) {
    EXPECT_EQ(r.minimum, -1000);
    EXPECT_EQ(r.maximum, 1000);
    EXPECT_EQ(r.nominal, 0);
    EXPECT_EQ(r.step, 1);
  }
  for (const PropertyRange& r : {top.xResolution, top.yResolution}) {
    EXPECT_EQ(r.minimum, 75);
    EXPECT_EQ(r.maximum, 600);
    EXPECT_EQ(r.nominal, 150);
    EXPECT_EQ(r.step, 1);
  }
  EXPECT_EQ(top.minBufferSize, 0x100000);
  EXPECT_EQ(top.lampWarmUpMs, 0);
}

TEST_F(SaneScanControl, TransferBufferSizeOutsideAReadIsBounded) {
  struct Case {
    std::uint32_t capability;
    std::uint32_t sent;
  };
  // A size of 0 is replaced by 92160, one too large for a 24-bit length is cut to kMaxLength24,
  // and one that fits goes out unchanged.
  for (const Case& c : {Case{0, 92160}, Case{0xFFFFFFFFu, kMaxLength24}, Case{4096, 4096}}) {
    ScriptedStillImageDevice d;
    d.QueueProbe(3);
    ScsiWIAScanner s(d, kInterfaceScsi, 1);
    s.WindowParameters().SetDataLength(100);
    s.SetCapability(19, c.capability);
    ASSERT_EQ(s.SendWindow(), 0);
    const std::vector<std::uint8_t>& window = d.sent_[1].dataOut;
    ASSERT_EQ(window.size(), 100u);
    // High byte first, so 4096 arrives as 0, 0, 16, 0. The first byte is made unsigned before its
    // shift by 24; as a plain int, a byte of 128 or more would reach the sign bit.
    const std::uint32_t sent = std::uint32_t{window[56]} << 24 | window[57] << 16 | window[58] << 8 | window[59];
    EXPECT_EQ(sent, c.sent) << c.capability;
  }
}

// Centring needs spare room. Here the window is 20000 wide and the scan width 1000, half the
// difference being -9500, so the position in parameter 3 must go out as it was set. It sits in
// bytes 14 to 17 of the window data.
TEST_F(SaneScanControl, NarrowScanWidthLeavesTheWindowInPlace) {
  scanner.SetCentreWindow(true);
  scanner.SetCapability(20, 1000);
  scanner.SetCapability(66, 0);
  scanner.WindowParameters().Set(3, 100);
  scanner.WindowParameters().Set(5, 20000);
  ASSERT_EQ(scanner.SendWindow(), 0);
  const std::vector<std::uint8_t> window = Sent()[0].dataOut;
  EXPECT_EQ(std::vector<std::uint8_t>(window.begin() + 14, window.begin() + 18), (std::vector<std::uint8_t>{0, 0, 0, 100}));
}

// The second byte of the state decides: 0 means no paper, 0x30 means paper. A one-byte answer
// lacks it, and the read then succeeds with 255. A refused read still makes HasPaper() true, while
// LastError() keeps the sense code.
TEST_F(SaneScanControl, PaperLoadStopAndPaperState) {
  EXPECT_EQ(scanner.LoadPaper(), 0);
  EXPECT_EQ(scanner.StopScan(), 0);
  device.Queue(Answer({0x01, 0x00}));
  EXPECT_FALSE(scanner.HasPaper());
  device.Queue(Answer({0x01, 0x30}));
  EXPECT_TRUE(scanner.HasPaper());
  device.Queue(Answer({0x01}));
  std::uint8_t value = 0;
  EXPECT_EQ(scanner.ReadPaperState(&value), 0);
  EXPECT_EQ(value, 255);
  device.Queue(Refusal(0x3A00));
  EXPECT_TRUE(scanner.HasPaper());
  EXPECT_EQ(scanner.LastError().code, 0x3A00);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0].cdb, (std::vector<std::uint8_t>{0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sent[1].cdb, (std::vector<std::uint8_t>{0x2A, 0, 0x80, 0, 0, 1, 0, 0, 1, 0}));
  EXPECT_EQ(sent[1].dataOut, (std::vector<std::uint8_t>{0}));
  EXPECT_EQ(sent[2].cdb, (std::vector<std::uint8_t>{0x28, 0, 0x80, 0, 0, 0, 0, 0, 2, 0}));
}

TEST_F(SaneScanControl, ImageReadsNeedReady) {
  std::uint8_t buffer[16] = {};
  std::uint32_t count = 99;
  EXPECT_EQ(scanner.ReadImageData(buffer, sizeof buffer, &count), E_FAIL);
  // Checked on the raw list because a refused call must not even trigger the probe.
  EXPECT_TRUE(device.sent_.empty());
  MakeReady();
  device.Queue(Answer(std::vector<std::uint8_t>(16, 7)));
  EXPECT_EQ(scanner.ReadImageData(buffer, sizeof buffer, &count), 0);
  EXPECT_EQ(count, 16u);
  EXPECT_EQ(buffer[15], 7);
  EXPECT_EQ(Sent()[0].cdb, (std::vector<std::uint8_t>{0x28, 0, 0, 0, 0, 0, 0, 0, 16, 0}));
}

// States 32 to 35 lead to another poll after 250 ms, and 36 ends the wait. Five reads have four
// waits between them, so the clock goes from 1000 to 2000. The ready flag is not set here, and the
// wait does not depend on it.
TEST_F(SaneScanControl, WaitWhileBusyPollsThroughTheBusyStates) {
  plat::ScopedManualClock clock;
  for (std::uint8_t state : {32, 33, 34, 35}) device.Queue(Answer({0, state}));
  device.Queue(Answer({0, 36}));
  device.Queue(Answer({0, 32}));  // not read: 36 ended the wait
  scanner.WaitWhileBusy();
  EXPECT_EQ(Count(0x28, 0x80), 5u);
  EXPECT_EQ(clock.clock().NowMs(), 1000u + 4 * 250);
  EXPECT_EQ(scanner.LastError().code, 0);
  // A short answer ends the wait as well.
  device.replies_.clear();
  // The probe went out during the first wait, so the list is counted directly below; Sent() would
  // drop the one read that matters.
  device.sent_.clear();
  device.Queue(Answer({32}));
  scanner.WaitWhileBusy();
  EXPECT_EQ(device.sent_.size(), 1u);
}

// Five minutes are 300000 / 250 = 1200 waits, and the read before the first wait makes 1201. With
// 1300 replies queued, the time limit and not the end of the script stops the loop.
TEST_F(SaneScanControl, WaitWhileBusyEndsAfterFiveMinutes) {
  plat::ScopedManualClock clock;
  for (int i = 0; i < 1300; ++i) device.Queue(Answer({0, 33}));
  scanner.WaitWhileBusy();
  EXPECT_EQ(Count(0x28, 0x80), 1201u);
  EXPECT_EQ(scanner.LastError().code, E_FAIL);
  EXPECT_EQ(scanner.LastError().flag, 1);
}

// The replies follow the order of the commands. The last answer holds three 16-bit values of 0x10,
// and 3 * 16 = 48 is the line size. An answer of zeros, or one shorter than eight bytes, is asked
// again after 1 ms, which is why the clock ends at 1002.
TEST_F(SaneScanControl, StartScanLearnsTheLineSize) {
  plat::ScopedManualClock clock;
  scanner.SetCapability(66, 0);
  MakeReady();
  ASSERT_EQ(scanner.SetDataType(WIA_DATA_COLOR), 0);
  scanner.WindowParameters().Set(15, 3);
  device.Queue({});                                     // OBJECT POSITION
  device.Queue({});                                     // SET WINDOW
  device.Queue({});                                     // colour balance
  device.Queue(Answer(std::vector<std::uint8_t>(54)));    // matrix read
  device.Queue({});                                     // matrix write
  device.Queue({});                                     // SCAN
  device.Queue(Answer(std::vector<std::uint8_t>(8, 0)));  // not yet
  device.Queue(Answer({0, 0x10}));                        // short: asked again
  device.Queue(Answer({0, 0x10, 0, 0x10, 0, 0x10, 0, 0}));
  scanner.StartScan();
  EXPECT_EQ(scanner.LineSize(), 48u);
  EXPECT_EQ(scanner.LastError().code, 0);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 9u);
  EXPECT_EQ(sent[0].cdb[0], 0x31);
  EXPECT_EQ(sent[1].cdb[0], 0x24);
  EXPECT_EQ(sent[1].dataOut[50], 0);  // parameter 15
  EXPECT_EQ(sent[5].cdb, (std::vector<std::uint8_t>{0x1B, 0, 0, 0, 1, 0}));
  EXPECT_EQ(sent[6].cdb, (std::vector<std::uint8_t>{0x28, 0, 0xFF, 0, 0, 2, 0, 0, 8, 0}));
  EXPECT_EQ(clock.clock().NowMs(), 1002u);
}

// StartScan() returns nothing, so where it stopped is seen in the number of commands sent and in
// LastError(). A step that fails ends the sequence, and no later command goes out.
TEST_F(SaneScanControl, StartScanStepsEndOnAFailureOrBeforeLineSizes) {
  scanner.SetCapability(66, 0);
  MakeReady();
  ASSERT_EQ(scanner.SetDataType(WIA_DATA_GRAYSCALE), 0);
  device.Queue(Refusal(0x3A00));
  scanner.StartScan();
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_EQ(scanner.LastError().code, 0x3A00);

  // Keeps the probe's entry: Sent() drops the first one, and after a full clear it would drop a
  // real command.
  device.sent_.resize(1);
  device.Queue({});
  device.Queue(Refusal(0x2600));  // the window refused: no SCAN
  scanner.StartScan();
  EXPECT_EQ(Sent().size(), 2u);

  device.sent_.resize(1);
  device.Queue({});
  device.Queue({});
  device.Queue({});
  device.Queue(Refusal(0x4700));  // the line size read fails
  scanner.StartScan();
  EXPECT_EQ(Sent().size(), 4u);
  EXPECT_EQ(scanner.LastError().code, 0x4700);
  EXPECT_EQ(scanner.LineSize(), 0u);

  // Colour mode 0 scans without asking for line sizes; not ready sends nothing.
  ScriptedStillImageDevice d;
  d.QueueProbe(3);
  ScsiWIAScanner s(d, kInterfaceScsi, 1);
  s.StartScan();
  EXPECT_EQ(d.sent_.size(), 0u);
  s.SetCapability(66, 0);
  s.SetReady(true);
  s.StartScan();
  ASSERT_EQ(d.sent_.size(), 4u);
  EXPECT_EQ(d.sent_[3].cdb[0], 0x1B);
}

// At 1 ms a retry, 30000 waits and the first read make 30001 reads. The manual clock lets that
// half minute pass without real waiting.
TEST_F(SaneScanControl, StartScanGivesUpAfterThirtySeconds) {
  plat::ScopedManualClock clock;
  scanner.SetCapability(66, 0);
  MakeReady();
  ASSERT_EQ(scanner.SetDataType(WIA_DATA_GRAYSCALE), 0);
  // The script empty: every READ answers eight zeros.
  scanner.StartScan();
  EXPECT_EQ(scanner.LineSize(), 0u);
  EXPECT_EQ(scanner.LastError().code, E_FAIL);
  EXPECT_EQ(Count(0x28, 0xFF), 30001u);
  EXPECT_EQ(clock.clock().NowMs(), 1000u + 30000);
}

// The table goes out with the first window and is skipped with the second. With capability 66 at
// 256 it is three runs of 256 bytes, 768 in total, where a byte equals its index within the run:
// byte 300 holds 300 - 256 = 44.
TEST_F(SaneScanControl, GammaOnceThenOnlyAfterAReset) {
  scanner.SetCapability(66, 256);
  MakeReady();
  ASSERT_EQ(scanner.SetDataType(WIA_DATA_GRAYSCALE), 0);
  ASSERT_EQ(scanner.SendWindow(), 0);
  ASSERT_EQ(scanner.SendWindow(), 0);
  ASSERT_EQ(Count(0x2A, 3), 1u);
  for (const SentCommand& c : Sent())
    if (c.cdb[0] == 0x2A) {
      ASSERT_EQ(c.dataOut.size(), 768u);
      for (std::size_t i = 0; i < 768; ++i) ASSERT_EQ(c.dataOut[i], i % 256);
    }
}

}  // namespace
}  // namespace qln::sane
