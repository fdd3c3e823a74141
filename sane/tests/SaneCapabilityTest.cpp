// The capability reading of Initialize, the SET WINDOW parameters and the
// window send with its colour setup and gamma tables, over a scripted device.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "ScriptedStillImageDevice.h"
#include "qlnsane/ScsiWIAScanner.h"

namespace qln::sane {
namespace {

using testing::ScriptedReply;
using testing::ScriptedStillImageDevice;
using testing::Sense;

// The colour mode is set by the property setters of the driver's later
// parts; the tests set it directly.
class TestScanner : public ScsiWIAScanner {
 public:
  using ScsiWIAScanner::ScsiWIAScanner;
  void SetColourMode(std::int32_t mode) { m_colourMode = mode; }
};

ScriptedReply Data(std::vector<std::uint8_t> data) {
  ScriptedReply r;
  r.data = std::move(data);
  return r;
}

// The sense code holds the additional code in its high byte and the qualifier in its low byte, and
// LastError gives it back in the same form, such as 0x2400.
ScriptedReply Failure(int senseCode) {
  ScriptedReply r;
  r.status = SRB_STATUS_ERROR;
  r.sense = Sense(senseCode);
  return r;
}

// Byte 4 counts the bytes that follow it, so 31 stands for the full 36. Initialize answers 1 for
// 30 and for 32.
std::vector<std::uint8_t> Standard(std::uint8_t additional = 31) {
  std::vector<std::uint8_t> d(36, 0);
  d[4] = additional;
  return d;
}

// An empty vendor page of full size: a header of 4 bytes, with the code in byte 1, and 251 bytes
// after it, together the 255 that the inquiry asks for.
std::vector<std::uint8_t> Page(std::uint8_t code) {
  std::vector<std::uint8_t> p(255, 0);
  p[1] = code;
  p[3] = 251;
  return p;
}

// The count in byte 3 is the number of codes, which start at byte 4: {0x00, 0xC1} gives p[3] = 2,
// p[4] = 0x00 and p[5] = 0xC1.
std::vector<std::uint8_t> PageList(std::initializer_list<std::uint8_t> codes) {
  std::vector<std::uint8_t> p = Page(0);
  p[3] = static_cast<std::uint8_t>(codes.size());
  std::size_t i = 4;
  for (std::uint8_t c : codes) p[i++] = c;
  return p;
}

// Multi-byte fields are sent with the high byte first: 43200 is stored as 00 00 A8 C0. The caller
// keeps at + 3 inside the page.
void Put32(std::vector<std::uint8_t>& p, std::size_t at, std::uint32_t v) {
  p[at] = static_cast<std::uint8_t>(v >> 24);
  p[at + 1] = static_cast<std::uint8_t>(v >> 16);
  p[at + 2] = static_cast<std::uint8_t>(v >> 8);
  p[at + 3] = static_cast<std::uint8_t>(v);
}

void Put16(std::vector<std::uint8_t>& p, std::size_t at, std::uint32_t v) {
  p[at] = static_cast<std::uint8_t>(v >> 8);
  p[at + 1] = static_cast<std::uint8_t>(v);
}

class SaneCapabilities : public ::testing::Test {
 protected:
  // The probe goes out with the first command and not on construction, so its reply may be queued
  // after the scanner is built. It fills sent_[0] in these tests, and the commands under test
  // start at sent_[1].
  SaneCapabilities() : scanner(device, kInterfaceScsi, 1) { device.QueueProbe(3); }
  // The pages after the standard inquiry and page 0's list; answers Initialize.
  int InitializeWith(std::initializer_list<std::uint8_t> codes, std::vector<std::vector<std::uint8_t>> pages) {
    device.Queue(Data(Standard()));
    device.Queue(Data(PageList(codes)));
    // Replies are used up in the order queued, so the pages must follow the order of the codes
    // after 0x00. Page 0 itself is already answered by the list.
    for (auto& p : pages) device.Queue(Data(std::move(p)));
    return scanner.Initialize();
  }
  // Page codes of the inquiries sent after the probe.
  std::vector<int> PagesAsked() const {
    std::vector<int> pages;
    // Starts at 1 to pass over the probe. The standard inquiry drops out as well, because its byte
    // 1 is 0.
    for (std::size_t i = 1; i < device.sent_.size(); ++i)
      if (device.sent_[i].cdb[0] == SCSIOP_INQUIRY && device.sent_[i].cdb[1] == INQUIRY_EVPD)
        pages.push_back(device.sent_[i].cdb[2]);
    return pages;
  }

  // Must stay before scanner, which holds on to it: built first, destroyed last.
  ScriptedStillImageDevice device;
  TestScanner scanner;
};

TEST_F(SaneCapabilities, StandardInquiryDecides) {
  struct Case {
    std::vector<ScriptedReply> replies;
    int answer;
    std::size_t commands;  // after the probe
  };
  const Case cases[] = {
      {{Data(Standard(30))}, 1, 1},
      {{Data(Standard(32))}, 1, 1},
      {{Failure(0x2400)}, 1, 1},
      // No vendor pages: the presets stay and Initialize succeeds.
      {{Data(Standard()), Failure(0x2400)}, 0, 2},
  };
  // Each case gets its own device and scanner, so that no reply or capability is left over from
  // the case before.
  for (const Case& c : cases) {
    ScriptedStillImageDevice d;
    d.QueueProbe(3);
    for (const ScriptedReply& r : c.replies) d.Queue(r);
    ScsiWIAScanner s(d, kInterfaceScsi, 1);
    EXPECT_EQ(s.Initialize(), c.answer);
    EXPECT_EQ(d.sent_.size(), 1 + c.commands);
    EXPECT_EQ(d.sent_[1].cdb, (std::vector<std::uint8_t>{0x12, 0, 0, 0, 255, 0}));
    // Words 23 and 24 hold their presets even when the inquiry was refused, since no page has
    // overwritten them.
    EXPECT_EQ(s.Capability(23), 0xFFFFFFFFu);
    EXPECT_EQ(s.Capability(24), 1u);
  }
  // The failed command is recorded.
  ScriptedStillImageDevice d;
  d.QueueProbe(3);
  d.Queue(Failure(0x2400));
  ScsiWIAScanner s(d, kInterfaceScsi, 1);
  EXPECT_EQ(s.Initialize(), 1);
  EXPECT_EQ(s.LastError().code, 0x2400);
  EXPECT_EQ(s.LastError().flag, 1);
}

TEST_F(SaneCapabilities, ReadyAnswersAtOnce) {
  scanner.SetReady(true);
  EXPECT_EQ(scanner.Initialize(), 0);
  EXPECT_TRUE(device.sent_.empty());
  // Frozen: writes are ignored.
  scanner.SetCapability(5, 7);
  scanner.AppendResolution(300);
  EXPECT_EQ(scanner.Capability(5), 0u);
  EXPECT_EQ(scanner.ResolutionCount(), 0u);
  // Indexes outside the table read as 0 instead of failing.
  EXPECT_EQ(scanner.Capability(100), 0u);
  EXPECT_EQ(scanner.Capability(-1), 0u);
}

TEST_F(SaneCapabilities, WalkStartsAfterPageZeroAndPageFFSetsItsValues) {
  std::vector<std::uint8_t> c1 = Page(0xC1);
  c1[65] = 7;
  // Page 0xC1 puts this byte into word 28. Page 0xFF comes later in the list and replaces the 50
  // with 100, so the order of the walk decides the result.
  c1[66] = 50;
  Put32(c1, 24, 4096);
  Put32(c1, 61, 1200);
  c1[8] = 1;
  std::vector<std::uint8_t> ff = Page(0xFF);
  Put32(ff, 60, 4);
  Put32(ff, 116, 0xA1B2C3D4);
  // Only the low three bits reach word 7: 0xFD gives 5, as 0x0E in page 0xC0 gives 6 in the next
  // test.
  ff[64] = 0xFD;
  ASSERT_EQ(InitializeWith({0x00, 0xC1, 0xFF}, {c1, ff}), 0);
  EXPECT_EQ(PagesAsked(), (std::vector<int>{0x00, 0xC1, 0xFF}));
  const std::pair<int, std::uint32_t> words[] = {
      {27, 10}, {28, 100}, {43, 300}, {47, 300}, {19, 0x100000}, {13, 0}, {26, 48000}, {6, 4}, {87, 0xA1B2C3D4}, {7, 5},
  };
  for (const auto& [word, value] : words) EXPECT_EQ(scanner.Capability(word), value) << "word " << word;
  // The window's data length follows word 28, here the 100 from page 0xFF.
  EXPECT_EQ(scanner.WindowParameters().DataLength(), 100u);
  EXPECT_EQ(scanner.WindowParameters().Get(kWindowDataLength), 100);
}

TEST_F(SaneCapabilities, PageFieldsFillTheirWords) {
  std::vector<std::uint8_t> c0 = Page(0xC0);
  Put32(c0, 56, 0x01020304);
  Put32(c0, 60, 4);
  c0[64] = 0x0E;
  c0[65] = 0x70;
  Put32(c0, 125, 0x0A0B0C0D);
  std::vector<std::uint8_t> c1 = Page(0xC1);
  Put32(c1, 28, 43200);
  // Read as a signed byte: 0xFE is -2, which word 23 holds as 0xFFFFFFFE.
  c1[55] = 0xFE;
  c1[56] = 3;
  c1[66] = 94;
  Put32(c1, 73, 0x11223344);
  Put32(c1, 118, 56399);
  c1[124] = 1;
  std::vector<std::uint8_t> c2 = Page(0xC2);
  // The values go to words 43 to 55 in order, but for two that change places: index 10 (1010)
  // lands in word 54 and index 11 (1011) in word 53.
  for (std::uint32_t k = 0; k < 13; ++k) Put32(c2, 4 + 4 * k, 1000 + k);
  std::vector<std::uint8_t> c4 = Page(0xC4);
  c4[4] = 9;
  Put32(c4, 36, 256);
  std::vector<std::uint8_t> c5 = Page(0xC5);
  // The count goes to word 17 and limits how many values are taken from word 68 on. With a count
  // of 2 the third value, 70, is left unread and word 70 stays 0.
  Put32(c5, 4, 2);
  Put32(c5, 8, 68);
  Put32(c5, 12, 69);
  Put32(c5, 16, 70);
  std::vector<std::uint8_t> c6 = Page(0xC6);
  c6[4] = 0x30;
  for (std::uint8_t b = 5; b <= 13; ++b) c6[b] = b;
  c6[14] = 9;  // more than the four places
  for (std::uint32_t k = 0; k < 4; ++k) Put16(c6, 15 + 2 * k, 0x100 + k);
  Put32(c6, 23, 0x55667788);
  Put16(c6, 27, 0xBEEF);
  Put16(c6, 29, 0xCAFE);
  ASSERT_EQ(InitializeWith({0x00, 0xC0, 0xC1, 0xC2, 0xC4, 0xC5, 0xC6}, {c0, c1, c2, c4, c5, c6}), 0);
  // Page 0xC6 overwrites word 35 that 0xC1 set; of its nine counted values
  // only the four places are read.
  const std::pair<int, std::uint32_t> words[] = {
      {5, 0x01020304}, {6, 4}, {7, 6}, {8, 0x70}, {11, 0x0A0B0C0D},
      {20, 43200}, {23, 0xFFFFFFFE}, {24, 3}, {28, 94}, {35, 0x55667788}, {40, 56399}, {41, 1},
      {43, 1000}, {52, 1009}, {53, 1011}, {54, 1010}, {55, 1012},
      {56, 9}, {66, 256},
      {17, 2}, {68, 68}, {69, 69}, {70, 0},
      {30, 0x30}, {72, 5}, {80, 13}, {81, 0x100}, {84, 0x103}, {85, 0xBEEF}, {86, 0xCAFE},
  };
  for (const auto& [word, value] : words) EXPECT_EQ(scanner.Capability(word), value) << "word " << word;
  EXPECT_EQ(scanner.WindowParameters().DataLength(), 94u);
}

TEST_F(SaneCapabilities, ResolutionsAreBoundedByThePage) {
  struct Case {
    std::uint32_t count;
    std::uint8_t pageLength;
    std::size_t taken;
  };
  // Values start at byte 12 and the page ends at its length plus 4. For a length of 28 that is
  // byte 32, so (32 - 12) / 4 = 5 of the 10 counted values are taken; 251 leaves room for 60, and
  // 4 ends the page before the first value.
  const Case cases[] = {{3, 251, 3}, {1000, 251, 60}, {10, 28, 5}, {5, 4, 0}};
  for (const Case& c : cases) {
    ScriptedStillImageDevice d;
    d.QueueProbe(3);
    d.Queue(Data(Standard()));
    d.Queue(Data(PageList({0x00, 0xC3})));
    std::vector<std::uint8_t> c3 = Page(0xC3);
    c3[3] = c.pageLength;
    Put32(c3, 4, c.count);
    for (std::uint32_t i = 0; i < 60; ++i) Put32(c3, 12 + 4 * i, 100 + i);
    d.Queue(Data(c3));
    ScsiWIAScanner s(d, kInterfaceScsi, 1);
    ASSERT_EQ(s.Initialize(), 0);
    ASSERT_EQ(s.ResolutionCount(), c.taken) << c.count;
    for (std::size_t i = 0; i < c.taken; ++i) EXPECT_EQ(s.Resolution(i), 100 + i);
    // One past the last resolution reads as 0.
    EXPECT_EQ(s.Resolution(c.taken), 0u);
  }
}

TEST_F(SaneCapabilities, APageListedTwiceReplacesItsResolutions) {
  device.Queue(Data(Standard()));
  device.Queue(Data(PageList({0x00, 0xC3, 0xC3})));
  // One page fills the list to kMaxResolutions. If the second page were appended instead, the list
  // would be full and the first entry would still be 100.
  for (std::uint32_t first : {100u, 500u}) {
    std::vector<std::uint8_t> c3 = Page(0xC3);
    Put32(c3, 4, 60);
    for (std::uint32_t i = 0; i < 60; ++i) Put32(c3, 12 + 4 * i, first + i);
    device.Queue(Data(c3));
  }
  ASSERT_EQ(scanner.Initialize(), 0);
  ASSERT_EQ(scanner.ResolutionCount(), kMaxResolutions);
  EXPECT_EQ(scanner.Resolution(0), 500u);
}

TEST_F(SaneCapabilities, FailedPageEndsTheWalk) {
  device.Queue(Data(Standard()));
  device.Queue(Data(PageList({0x00, 0xC1, 0xC2, 0xFF})));
  device.Queue(Failure(0x2400));
  // A failed vendor page is no failure of Initialize, unlike a failed standard inquiry. The pages
  // after it are not asked for, and their words keep what they had.
  EXPECT_EQ(scanner.Initialize(), 0);
  EXPECT_EQ(PagesAsked(), (std::vector<int>{0x00, 0xC1}));
  EXPECT_EQ(scanner.Capability(28), 0u);
}

TEST(SaneWindowParameters, DefaultDataByteForByte) {
  CSetWindowParms w;
  w.SetDataLength(100);
  const std::uint8_t* data = w.Build();
  std::vector<std::uint8_t> expected(100, 0);
  // The length field leaves out its own header of 8 bytes.
  expected[7] = 0x5C;  // 100 - 8
  Put16(expected, 10, 100);
  Put16(expected, 12, 100);
  Put32(expected, 22, 1200);
  expected[31] = 151;
  expected[34] = 1;
  expected[40] = 128;
  Put32(expected, 52, 1000);
  Put32(expected, 56, 92160);
  expected[68] = 100;
  expected[70] = 1;
  expected[76] = 1;
  expected[77] = 100;
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + 100), expected);
}

TEST(SaneWindowParameters, SetAndGet) {
  CSetWindowParms w;
  // This field is kept as a flag: any 5 put in comes back as 1.
  w.Set(10, 5);
  EXPECT_EQ(w.Get(10), 1);
  // Setting 2 writes 0 and 1 along with it, so one call changes both.
  w.Set(2, 300);
  EXPECT_EQ(w.Get(0), 300);
  EXPECT_EQ(w.Get(1), 300);
  EXPECT_EQ(w.Get(2), 300);
  // Index 31 is valid but takes no value. Indexes outside 0 to 32 read as -1, and the writes to 33
  // and -1 below are dropped.
  w.Set(31, 9);
  EXPECT_EQ(w.Get(31), 0);
  EXPECT_EQ(w.Get(33), -1);
  EXPECT_EQ(w.Get(-1), -1);
  w.Set(33, 1);
  w.Set(-1, 1);
  w.Set(7, 0x1FF);
  w.Set(3, 0x01020304);
  w.Set(32, 7);
  w.SetDataLength(100);
  const std::uint8_t* data = w.Build();
  EXPECT_EQ(data[37], 0x80);
  EXPECT_EQ(data[31], 0xFF);  // the low byte
  EXPECT_EQ((std::vector<std::uint8_t>(data + 14, data + 18)), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(data[78], 7);
  // Field 32 lands in byte 78, past the end of a descriptor of 77 bytes. Build must leave 0 there
  // and not the 7 of the build before.
  w.SetDataLength(77);
  EXPECT_EQ(w.Build()[78], 0);
  // Shorter than the header: an empty descriptor, not a wrapped length.
  w.SetDataLength(4);
  data = w.Build();
  EXPECT_EQ(data[6], 0);
  EXPECT_EQ(data[7], 0);
  // Longer requests are cut to the size of the buffer, so Build cannot write past it.
  w.SetDataLength(1000);
  EXPECT_EQ(w.DataLength(), kWindowBufferSize);
}

TEST(SaneGammaTable, Ramp) {
  struct Case {
    std::size_t n;
    std::vector<std::uint8_t> entries;
  };
  // Entry i is i * 255 / (n - 1), rounded down: for n = 5, entry 1 is 255 / 4 = 63 and entry 3 is
  // 765 / 4 = 191. A single entry would divide by zero and is set to 0 instead.
  const Case cases[] = {{1, {0}}, {2, {0, 255}}, {3, {0, 127, 255}}, {5, {0, 63, 127, 191, 255}}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> t(c.n, 0xAA);
    CGammaTable::FillRamp(t);
    EXPECT_EQ(t, c.entries) << c.n;
  }
  std::vector<std::uint8_t> t(256);
  CGammaTable::FillRamp(t);
  std::vector<std::uint8_t> identity(256);
  std::iota(identity.begin(), identity.end(), 0);
  EXPECT_EQ(t, identity);
  // A new table counts as unsent, which is why the first SendWindow sends gamma without being
  // asked.
  EXPECT_TRUE(CGammaTable().Pending());
}

// Sets by hand the capabilities that Initialize would read from the pages, so these tests need no
// inquiry replies and the window is the first command after the probe.
class SaneSendWindow : public SaneCapabilities {
 protected:
  void SetUp() override {
    scanner.SetCapability(19, 0x100000);
    scanner.SetCapability(20, 43200);
    scanner.SetCapability(66, 256);
    scanner.WindowParameters().SetDataLength(100);
  }
  // The commands after the probe.
  std::vector<testing::SentCommand> Sent() const {
    // Only right while the probe is still the first entry. After a sent_.clear() the tests read
    // device.sent_ directly, as the probe is not repeated.
    return std::vector<testing::SentCommand>(device.sent_.begin() + 1, device.sent_.end());
  }
  // Three equal ramps in a row, one for each colour, as a single gamma command carries them. n
  // must be at least 2, because n - 1 is the divisor.
  std::vector<std::uint8_t> Ramps(std::size_t n) const {
    std::vector<std::uint8_t> r;
    for (int colour = 0; colour < 3; ++colour)
      for (std::size_t i = 0; i < n; ++i) r.push_back(static_cast<std::uint8_t>(i * 255 / (n - 1)));
    return r;
  }
};

TEST_F(SaneSendWindow, GammaFollowsTheWindowUntilSentAndAgainAfterAReset) {
  EXPECT_EQ(scanner.SendWindow(), 0);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].cdb, (std::vector<std::uint8_t>{0x24, 0, 0, 0, 0, 0, 0, 0, 100, 0}));
  ASSERT_EQ(sent[0].dataOut.size(), 100u);
  // Bytes 56 to 59 carry word 19, 0x100000, in place of the 92160 that a window built alone has
  // there.
  EXPECT_EQ(std::vector<std::uint8_t>(sent[0].dataOut.begin() + 56, sent[0].dataOut.begin() + 60),
            (std::vector<std::uint8_t>{0x00, 0x10, 0x00, 0x00}));
  // The length is 3 * 256 = 768, or 0x000300, in bytes 6 to 8.
  EXPECT_EQ(sent[1].cdb, (std::vector<std::uint8_t>{0x2A, 0, 3, 0, 0, 0, 0, 0x03, 0x00, 0}));
  EXPECT_EQ(sent[1].dataOut, Ramps(256));
  for (int colour = 0; colour < 3; ++colour) EXPECT_FALSE(scanner.GammaTable(colour).Pending());

  // Grey keeps the sent tables; colour mode 0 resets them and sends again.
  scanner.SetColourMode(2);
  device.sent_.clear();
  EXPECT_EQ(scanner.SendWindow(), 0);
  EXPECT_EQ(device.sent_.size(), 1u);
  scanner.SetColourMode(0);
  device.sent_.clear();
  EXPECT_EQ(scanner.SendWindow(), 0);
  ASSERT_EQ(device.sent_.size(), 2u);
  EXPECT_EQ(device.sent_[1].dataOut.size(), 768u);
}

TEST_F(SaneSendWindow, CentredWindowIsSentMovedAndKeptInPlace) {
  scanner.SetCentreWindow(true);
  scanner.WindowParameters().Set(3, 100);
  // Field 5 is the width and word 20 the full width of 43200, so the left edge moves by (43200 -
  // 20000) / 2 = 11600 to 11700, which is 0x2DB4.
  scanner.WindowParameters().Set(5, 20000);
  scanner.SetColourMode(7);  // no colour or gamma step
  EXPECT_EQ(scanner.SendWindow(), 0);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::vector<std::uint8_t>(sent[0].dataOut.begin() + 14, sent[0].dataOut.begin() + 18),
            (std::vector<std::uint8_t>{0, 0, 0x2D, 0xB4}));  // 100 + 11600
  // The move is made for the send only. Were it kept, each further send would shift the window
  // again.
  EXPECT_EQ(scanner.WindowParameters().Get(3), 100);
}

TEST_F(SaneSendWindow, ColourSetupSendsBalanceAndWritesTheMatrixBack) {
  scanner.SetColourMode(3);
  std::vector<std::uint8_t> matrix(54);
  std::iota(matrix.begin(), matrix.end(), 1);
  // Replies are matched by order alone, so the two empty ones must be queued for the matrix to
  // reach the READ BUFFER. The two commands after it need no scripted reply.
  device.Queue({});            // SET WINDOW
  device.Queue({});            // colour balance
  device.Queue(Data(matrix));  // READ BUFFER
  EXPECT_EQ(scanner.SendWindow(), 0);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[1].cdb, (std::vector<std::uint8_t>{0x2A, 0, 0xFA, 0, 0, 2, 0, 0, 24, 0}));
  std::vector<std::uint8_t> balance(24, 0);
  balance[0] = balance[4] = balance[8] = 0xFF;
  EXPECT_EQ(sent[1].dataOut, balance);
  EXPECT_EQ(sent[2].cdb, (std::vector<std::uint8_t>{0x3C, 1, 4, 0, 0, 0, 0, 0, 54, 0}));
  EXPECT_EQ(sent[3].cdb, (std::vector<std::uint8_t>{0x3B, 1, 7, 0, 0, 0, 0, 0, 54, 0}));
  // The matrix goes back exactly as it was read, through a WRITE BUFFER of the same 54 bytes.
  EXPECT_EQ(sent[3].dataOut, matrix);
  EXPECT_EQ(sent[4].cdb[2], 3);

  // A matrix that cannot be read is not written; the failure is recorded.
  device.sent_.clear();
  device.Queue({});
  device.Queue({});
  device.Queue(Failure(0x2400));
  EXPECT_EQ(scanner.SendWindow(), 0);
  // Window, balance and the failed read. Gamma is missing because the first send already cleared
  // its pending state, and SendWindow still answers 0.
  ASSERT_EQ(device.sent_.size(), 3u);
  EXPECT_EQ(device.sent_[2].cdb[0], 0x3C);
  EXPECT_EQ(scanner.LastError().code, 0x2400);
}

TEST_F(SaneSendWindow, GammaLengthsOutsideATable) {
  struct Case {
    std::uint32_t entries;
    std::size_t sentBytes;  // 0: no gamma command
    bool pendingAfter;
  };
  // One entry has no ramp and tables beyond one data phase are not sent:
  // both are refused as invalid and stay pending.
  const Case cases[] = {{0, 0, false},          {1, 0, true},  {4096, 12288, false},
                        {kMaxGammaBytes / 3 + 1, 0, true}, {100000000, 0, true}};
  for (const Case& c : cases) {
    ScriptedStillImageDevice d;
    d.QueueProbe(3);
    TestScanner s(d, kInterfaceScsi, 1);
    s.SetCapability(66, c.entries);
    s.WindowParameters().SetDataLength(100);
    EXPECT_EQ(s.SendWindow(), 0);
    // The probe and the window are always there; a gamma command makes three.
    ASSERT_EQ(d.sent_.size(), c.sentBytes == 0 ? 2u : 3u) << c.entries;
    if (c.sentBytes != 0) EXPECT_EQ(d.sent_[2].dataOut.size(), c.sentBytes);
    EXPECT_EQ(s.GammaTable(2).Pending(), c.pendingAfter);
    EXPECT_EQ(s.LastError().code, c.pendingAfter ? E_INVALIDARG : 0) << c.entries;
  }
}

TEST_F(SaneSendWindow, RefusedWindowIsRecordedAndAnswered) {
  scanner.SetColourMode(2);
  device.Queue(Failure(0x2600));
  // A failed SET WINDOW changes the answer, unlike the failed matrix read above, which is only
  // recorded.
  EXPECT_EQ(scanner.SendWindow(), 2);
  EXPECT_EQ(scanner.LastError().code, 0x2600);
  EXPECT_EQ(scanner.LastError().flag, 1);
}

}  // namespace
}  // namespace qln::sane
