// ScsiWIAScanner over the scanner library, against the scanner emulator
// registered as a network scanner below a private root.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ScannerTestFiles.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "qlnsane/LibraryStillImageDevice.h"
#include "qlnsane/ScsiWIAScanner.h"

namespace qln::sane {
namespace {

constexpr char kSerial[] = "SANE00000001";
constexpr unsigned kNetworkHardware = 4;

class SaneLibraryDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    qlnemu::EmulatorSettings settings;
    settings.address = "127.0.0.1";
    settings.discovery = false;
    settings.scanners[0].hostName = "QLNEMU-SANE";
    settings.scanners[0].serial = kSerial;
    Configure(settings.scanners[0]);
    m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
    ASSERT_EQ(m_emulator->Start(), 0);
    qlntest::WriteRemoteScannerFiles(m_root.root(), "QLNEMU-SANE", m_emulator->CommandPort(0), kSerial);
    // The binding unloads the library when the process ends; one more
    // reference keeps it mapped for the leak check at exit.
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    ASSERT_NE(keepLoaded, nullptr);
    ASSERT_EQ(ScanFwd_OpenLib(), 0);
    int open = 0;
    int walked = 0;
    for (int rc = ScanFwd_GetNextScanner(&m_handle, &open, 1); rc == 0 && walked < 100;
         rc = ScanFwd_GetNextScanner(&m_handle, &open, 0), ++walked)
      if (static_cast<unsigned>(ScanFwd_GetHardwareType(m_handle)) == kNetworkHardware) break;
    ASSERT_EQ(static_cast<unsigned>(ScanFwd_GetHardwareType(m_handle)), kNetworkHardware);
    ASSERT_EQ(ScanFwd_OpenScanner(m_handle), 0);
    m_opened = true;
  }
  virtual void Configure(qlnemu::ScannerSettings&) {}
  void TearDown() override {
    if (m_opened) ScanFwd_CloseScanner(m_handle);
    ScanFwd_CloseLib();
    if (m_emulator) m_emulator->Stop();
  }

  qlntest::LibraryTestRoot m_root;
  std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
  int m_handle = 0;
  bool m_opened = false;
};

TEST_F(SaneLibraryDevice, InquiryPagesLevelAndStatus) {
  LibraryStillImageDevice device(m_handle);
  ScsiWIAScanner scanner(device, kInterfaceScsi, m_handle);
  std::uint8_t standard[36] = {};
  ASSERT_EQ(scanner.scanInquiry(standard, sizeof standard), 0);
  EXPECT_EQ(standard[4], 31);

  std::uint8_t page0[255] = {};
  ASSERT_EQ(scanner.scanInquiryPage(page0, sizeof page0, 0), 0);
  ASSERT_GT(page0[3], 2);
  for (int i = 0; i < page0[3]; ++i) {
    std::uint8_t page[255] = {};
    const std::uint8_t code = page0[4 + i];
    EXPECT_EQ(scanner.scanInquiryPage(page, sizeof page, code), 0) << std::hex << int(code);
    EXPECT_EQ(page[1], code);
  }
  // The level the probe found is the one page 0xC0 holds.
  std::uint8_t c0[255] = {};
  ASSERT_EQ(scanner.scanInquiryPage(c0, sizeof c0, 0xC0), 0);
  ASSERT_GE(c0[3], 64);
  const int level = (c0[60] << 24) | (c0[61] << 16) | (c0[62] << 8) | c0[63];
  EXPECT_EQ(scanner.ProtocolLevel(), level);
  EXPECT_GT(level, 0);

  std::uint8_t state[2] = {};
  std::uint32_t count = 0;
  EXPECT_EQ(scanner.scanRead(state, sizeof state, 0x80, 0, &count), 0);
  EXPECT_EQ(count, 2u);

  StiDeviceStatus status;
  EXPECT_EQ(scanner.GetStatus(status), S_OK);
  EXPECT_EQ(status.onlineState, STI_ONLINESTATE_OPERATIONAL);

  // An opcode outside the command set is refused and nothing is sent.
  ScsiRequestBlock record{};
  record.SenseLength = 14;
  record.CdbLength = 6;
  record.Cdb[0] = 0x16;  // RESERVE UNIT
  ASSERT_EQ(scanner.RawWriteCommand(reinterpret_cast<const std::uint8_t*>(&record), 72), S_OK);
  std::uint32_t none = 0;
  EXPECT_EQ(scanner.RawReadData(nullptr, &none), E_INVALIDARG);

  m_emulator->Stop();
  std::uint8_t again[36] = {};
  EXPECT_NE(scanner.scanInquiry(again, sizeof again), 0);
  StiDeviceStatus gone;
  EXPECT_TRUE(Failed(scanner.GetStatus(gone)));
  EXPECT_EQ(gone.onlineState & STI_ONLINESTATE_OPERATIONAL, 0u);
}

// The colour mode is set by the property setters of the driver's later
// parts; the test sets it directly.
class ColourScanner : public ScsiWIAScanner {
 public:
  using ScsiWIAScanner::ScsiWIAScanner;
  void SetColourMode(std::int32_t mode) { m_colourMode = mode; }
};

// A gamma table of 256 entries per colour (page 0xC4 bytes 36-39).
class SaneLibraryWindow : public SaneLibraryDevice {
 protected:
  void Configure(qlnemu::ScannerSettings& scanner) override {
    scanner.gammaEntries = 256;
  }
};

// A scanner that also lists page 0xFF, with a scan length on page 0xC1.
class SaneLibraryPageFF : public SaneLibraryDevice {
 protected:
  void Configure(qlnemu::ScannerSettings& scanner) override {
    scanner.pageFF = true;
    scanner.pageFFWord116 = 0x12345;
    scanner.scanLength = 30000;
    scanner.gammaEntries = 1024;
  }
};

TEST_F(SaneLibraryPageFF, PageFFComesLastAndItsFixedValuesOverwriteTheEarlierPages) {
  LibraryStillImageDevice device(m_handle);
  ScsiWIAScanner scanner(device, kInterfaceScsi, m_handle);
  ASSERT_EQ(scanner.Initialize(), 0);
  const qlnemu::ScannerSettings emulated;
  EXPECT_EQ(scanner.Capability(40), 30000u);
  EXPECT_EQ(scanner.Capability(66), 1024u);
  EXPECT_EQ(scanner.Capability(87), 0x12345u);
  EXPECT_EQ(scanner.Capability(6), emulated.generation);
  const std::pair<int, std::uint32_t> fixed[] = {{27, 10}, {28, 100}, {43, 300}, {47, 300},
                                                 {19, 0x100000}, {13, 0}, {26, 48000}};
  for (const auto& [word, value] : fixed) EXPECT_EQ(scanner.Capability(word), value) << word;
  EXPECT_EQ(scanner.WindowParameters().DataLength(), 100u);
}

TEST_F(SaneLibraryWindow, InitializeReadsThePagesAndTheWindowWithGammaIsTaken) {
  LibraryStillImageDevice device(m_handle);
  ColourScanner scanner(device, kInterfaceScsi, m_handle);
  ASSERT_EQ(scanner.Initialize(), 0);
  const qlnemu::ScannerSettings emulated;
  // The window length, scan width, buffer size and generation of pages 0xC1
  // and 0xC0, the optical resolution of 0xC2 and the gamma length of 0xC4.
  EXPECT_EQ(scanner.Capability(28), emulated.windowLength);
  EXPECT_EQ(scanner.WindowParameters().DataLength(), emulated.windowLength);
  EXPECT_EQ(scanner.Capability(20), emulated.widthUnits);
  EXPECT_EQ(scanner.Capability(19), 4194304u);
  EXPECT_EQ(scanner.Capability(6), emulated.generation);
  EXPECT_EQ(scanner.Capability(43), 1200u);
  EXPECT_EQ(scanner.Capability(66), 256u);
  EXPECT_EQ(scanner.Capability(23), 0u);  // page 0xC1 byte 55
  EXPECT_EQ(scanner.Capability(40), 0u);  // no scan length: the bed height is the driver's
  const std::uint32_t resolutions[] = {100, 150, 200, 300, 400, 600, 1200};
  ASSERT_EQ(scanner.ResolutionCount(), std::size(resolutions));
  for (std::size_t i = 0; i < std::size(resolutions); ++i) EXPECT_EQ(scanner.Resolution(i), resolutions[i]);
  scanner.SetReady(true);
  EXPECT_EQ(scanner.Initialize(), 0);

  // A grey window of 2 x 1 inch at 200 dpi (composition 2, 8 bits) in the
  // middle of the scan width.
  CSetWindowParms& window = scanner.WindowParameters();
  window.Set(2, 200);
  window.Set(5, 2400);
  window.Set(6, 1200);
  window.Set(8, 2);
  window.Set(9, 8);
  scanner.SetCentreWindow(true);
  m_emulator->ClearCommandLog();
  EXPECT_EQ(scanner.SendWindow(), 0);
  EXPECT_EQ(scanner.LastError().code, 0);
  bool taken = false;
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
    if (e.cdb[0] == SCSIOP_SET_WINDOW) {
      EXPECT_EQ(e.status, 0) << e.note;
      EXPECT_EQ(e.dataOut, emulated.windowLength);
      EXPECT_EQ(e.note, "window 400x200 speed 100");
      taken = true;
    }
  EXPECT_TRUE(taken);
  std::vector<std::uint8_t> ramps;
  for (int colour = 0; colour < 3; ++colour)
    for (int i = 0; i < 256; ++i) ramps.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(m_emulator->SentData(0, 3, 0), ramps);

  // Colour (composition 5, 24 bits, colour composition 4): the colour
  // balance goes with the window, and the colour matrix is written back as
  // read; the gamma tables were sent already.
  scanner.SetColourMode(3);
  window.Set(8, 5);
  window.Set(9, 24);
  window.Set(18, 4);
  m_emulator->ClearCommandLog();
  EXPECT_EQ(scanner.SendWindow(), 0);
  EXPECT_EQ(scanner.LastError().code, 0);
  std::vector<std::uint8_t> balance(24, 0);
  balance[0] = balance[4] = balance[8] = 0xFF;
  EXPECT_EQ(m_emulator->SentData(0, 0xFA, 2), balance);
  std::vector<std::uint8_t> opcodes;
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog()) {
    EXPECT_EQ(e.status, 0) << e.note;
    if (e.cdb[0] != SCSIOP_READ || e.cdb[2] != 0x80) opcodes.push_back(e.cdb[0]);
  }
  const std::vector<std::uint8_t> expected = {SCSIOP_SET_WINDOW, SCSIOP_SEND, SCSIOP_READ_BUFFER, SCSIOP_WRITE_BUFFER};
  EXPECT_EQ(opcodes, expected);
  EXPECT_EQ(m_emulator->BufferContents(0, 7).size(), 54u);
}

}  // namespace
}  // namespace qln::sane
