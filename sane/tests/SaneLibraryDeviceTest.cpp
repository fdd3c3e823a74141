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
#include "emulator/test_chart.h"
#include "platform/clock.h"
#include "qlnsane/LibraryStillImageDevice.h"
#include "qlnsane/ScsiWIAScanner.h"
#include "qlnsane/UsbWIAScanner.h"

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

// A network scanner that adds 4 bytes to every line, takes gamma tables of
// 256 entries and is busy for a few state reads after a load.
class SaneScanControlEmulated : public SaneLibraryDevice {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override {
    s.lineTrailerBytes = 4;
    s.gammaEntries = 256;
    s.busyPollsAfterLoad = 5;
  }
  void ReadyScanner(GenericScanner& scanner) {
    ASSERT_EQ(scanner.Initialize(), 0);
    scanner.SetReady(true);
    ASSERT_EQ(scanner.Capability(66), 256u);
  }
  std::vector<qlnemu::CommandLogEntry> Commands() const {
    std::vector<qlnemu::CommandLogEntry> commands;
    for (const auto& e : m_emulator->CommandLog())
      if (e.kind == qlnemu::LogKind::Command) commands.push_back(e);
    return commands;
  }
};

TEST_F(SaneScanControlEmulated, AColourWindowIsScannedAsTheChartWithTheLineBytesRemoved) {
  LibraryStillImageDevice device(m_handle);
  ScsiWIAScanner scanner(device, kInterfaceScsi, m_handle);
  ASSERT_NO_FATAL_FAILURE(ReadyScanner(scanner));
  // The scanner's stored matrix, which the colour set-up writes back unchanged.
  std::vector<std::uint8_t> matrix(54);
  for (std::size_t i = 0; i < matrix.size(); ++i) matrix[i] = static_cast<std::uint8_t>(i * 3 + 1);
  ASSERT_EQ(scanner.scanWriteBuffer(matrix.data(), 1, 4, 0, 54), 0);

  ASSERT_EQ(scanner.SetXYResolution(150, 150), 0);
  ASSERT_EQ(scanner.SetDataType(WIA_DATA_COLOR), 0);
  ASSERT_EQ(scanner.SetSelectionArea(0, 0, 300, 150), 0);  // 2 x 1 inch
  m_emulator->ClearCommandLog();
  scanner.StartScan();
  ASSERT_EQ(scanner.LastError().code, 0);
  const std::uint32_t chartLine = 300 * 3;
  ASSERT_EQ(scanner.LineSize(), chartLine + 4);

  // Buffer-size pieces until the page's lines are in.
  const std::size_t total = 150 * static_cast<std::size_t>(scanner.LineSize());
  std::vector<std::uint8_t> page(total);
  const std::uint32_t piece = scanner.TransferBufferSize();
  for (std::size_t at = 0; at < total;) {
    std::uint32_t count = 0;
    const auto want = static_cast<std::int32_t>(std::min<std::size_t>(piece, total - at));
    ASSERT_EQ(scanner.ReadImageData(page.data() + at, want, &count), 0) << at;
    ASSERT_GT(count, 0u);
    at += count;
  }
  EXPECT_EQ(scanner.StopScan(), 0);

  qlnemu::ImageGeometry g;
  g.dpiX = g.dpiY = 150;
  g.width = 2400;
  g.length = 1200;
  g.colour = true;
  g.bitsPerSample = 8;
  std::vector<std::uint8_t> line(chartLine);
  for (std::size_t i = 0; i < 150; ++i) {
    qlnemu::RenderChartLine(g, 36 * 1200, i, line);
    const std::uint8_t* got = page.data() + i * (chartLine + 4);
    ASSERT_TRUE(std::equal(line.begin(), line.end(), got)) << "line " << i;
    EXPECT_EQ(got[chartLine], 0xA5);  // the scanner's own bytes, trimmed above
  }

  // The window of the scan, the gamma tables once, the colour set-up and the one-byte stop.
  const std::vector<std::uint8_t> window = m_emulator->GetStationState(0).windowList;
  ASSERT_GE(window.size(), 77u);
  const auto be16 = [&](std::size_t at) { return window[at] << 8 | window[at + 1]; };
  const auto be32 = [&](std::size_t at) { return std::uint32_t(be16(at)) << 16 | be16(at + 2); };
  EXPECT_EQ(be16(10), 150);
  EXPECT_EQ(be16(12), 150);
  EXPECT_EQ(be32(14), 0u);
  EXPECT_EQ(be32(18), 0u);
  EXPECT_EQ(be32(22), 2400u);
  EXPECT_EQ(be32(26), 1200u);
  EXPECT_EQ(window[33], 5);
  EXPECT_EQ(window[34], 24);
  EXPECT_EQ(be32(56), scanner.TransferBufferSize());
  EXPECT_EQ(window[60], 4);
  std::size_t gammaSends = 0, stops = 0, balances = 0;
  for (const auto& e : Commands()) {
    if (e.opcode() != 0x2A) continue;
    if (e.cdb[2] == 3) {
      ++gammaSends;
      EXPECT_EQ(e.dataOut, 768u);
    } else if (e.cdb[2] == 0x80 && e.cdb[5] == 1) {
      ++stops;
      EXPECT_EQ(e.dataOut, 1u);
    } else if (e.cdb[2] == 0xFA) {
      ++balances;
      EXPECT_EQ(e.dataOut, 24u);
    }
  }
  EXPECT_EQ(gammaSends, 1u);
  EXPECT_EQ(stops, 1u);
  EXPECT_EQ(balances, 1u);
  std::vector<std::uint8_t> ramps;
  for (int colour = 0; colour < 3; ++colour)
    for (int i = 0; i < 256; ++i) ramps.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(m_emulator->SentData(0, 3, 0), ramps);
  std::vector<std::uint8_t> balance(24, 0);
  balance[0] = balance[4] = balance[8] = 0xFF;
  EXPECT_EQ(m_emulator->SentData(0, 0xFA, 2), balance);
  EXPECT_EQ(m_emulator->ActiveColourMatrices(0), matrix);

  // A second scan keeps the sent tables.
  m_emulator->ClearCommandLog();
  scanner.StartScan();
  EXPECT_EQ(scanner.LineSize(), chartLine + 4);
  for (const auto& e : Commands()) EXPECT_FALSE(e.opcode() == 0x2A && e.cdb[2] == 3);
  EXPECT_EQ(scanner.StopScan(), 0);
}

TEST_F(SaneScanControlEmulated, TheWaitPassesTheBusyPollsAfterALoad) {
  LibraryStillImageDevice device(m_handle);
  ScsiWIAScanner scanner(device, kInterfaceScsi, m_handle);
  ASSERT_NO_FATAL_FAILURE(ReadyScanner(scanner));
  plat::ScopedManualClock clock;
  ASSERT_EQ(scanner.LoadPaper(), 0);
  m_emulator->ClearCommandLog();
  const std::uint64_t start = clock.clock().NowMs();
  scanner.WaitWhileBusy();
  EXPECT_EQ(scanner.LastError().code, 0);
  std::size_t reads = 0;
  for (const auto& e : Commands()) reads += e.opcode() == 0x28 && e.cdb[2] == 0x80;
  EXPECT_EQ(reads, 6u);  // five busy, then free
  EXPECT_EQ(clock.clock().NowMs() - start, 5u * 250);

  // A scanner that stays busy is given up after five minutes.
  qlnemu::Faults faults = m_emulator->GetFaults(0);
  faults.keepBusy = true;
  m_emulator->SetFaults(0, faults);
  scanner.WaitWhileBusy();
  EXPECT_EQ(scanner.LastError().code, E_FAIL);
}

TEST_F(SaneScanControlEmulated, ZeroLineSizesEndTheStartAfterThirtySeconds) {
  LibraryStillImageDevice device(m_handle);
  ScsiWIAScanner scanner(device, kInterfaceScsi, m_handle);
  ASSERT_NO_FATAL_FAILURE(ReadyScanner(scanner));
  ASSERT_EQ(scanner.SetXYResolution(100, 100), 0);
  ASSERT_EQ(scanner.SetDataType(WIA_DATA_GRAYSCALE), 0);
  ASSERT_EQ(scanner.SetSelectionArea(0, 0, 100, 10), 0);
  qlnemu::Faults faults = m_emulator->GetFaults(0);
  faults.zeroLineSizes = true;
  m_emulator->SetFaults(0, faults);
  plat::ScopedManualClock clock;
  const std::uint64_t start = clock.clock().NowMs();
  scanner.StartScan();
  EXPECT_EQ(scanner.LineSize(), 0u);
  EXPECT_EQ(scanner.LastError().code, E_FAIL);
  EXPECT_EQ(clock.clock().NowMs() - start, kLineSizeWaitLimitMs);
  EXPECT_EQ(scanner.StopScan(), 0);
}

// The USB access class over the library's exchange: every command as one
// library call, its status as a "SCSISENSE" reply; the capabilities, the
// colour window and the status records come out as through the SCSI class.
TEST_F(SaneScanControlEmulated, TheUsbClassReadsCapabilitiesAndScansTheChart) {
  LibraryUsbExchange exchange(m_handle);
  UsbWIAScanner scanner(exchange, m_handle);
  EXPECT_FALSE(scanner.Ready());
  ASSERT_NO_FATAL_FAILURE(ReadyScanner(scanner));
  const qlnemu::ScannerSettings emulated;
  EXPECT_EQ(scanner.Capability(20), emulated.widthUnits);
  EXPECT_EQ(scanner.Capability(43), 1200u);
  EXPECT_GT(scanner.ResolutionCount(), 0u);

  ASSERT_EQ(scanner.SetXYResolution(150, 150), 0);
  ASSERT_EQ(scanner.SetDataType(WIA_DATA_COLOR), 0);
  ASSERT_EQ(scanner.SetSelectionArea(0, 0, 300, 150), 0);
  scanner.StartScan();
  ASSERT_EQ(scanner.LastError().code, 0);
  const std::uint32_t chartLine = 300 * 3;
  ASSERT_EQ(scanner.LineSize(), chartLine + 4);
  const std::size_t total = 150 * static_cast<std::size_t>(scanner.LineSize());
  std::vector<std::uint8_t> page(total);
  for (std::size_t at = 0; at < total;) {
    std::uint32_t count = 0;
    const auto want = static_cast<std::int32_t>(std::min<std::size_t>(scanner.TransferBufferSize(), total - at));
    ASSERT_EQ(scanner.ReadImageData(page.data() + at, want, &count), 0) << at;
    ASSERT_GT(count, 0u);
    at += count;
  }
  EXPECT_EQ(scanner.StopScan(), 0);
  qlnemu::ImageGeometry g;
  g.dpiX = g.dpiY = 150;
  g.width = 2400;
  g.length = 1200;
  g.colour = true;
  g.bitsPerSample = 8;
  std::vector<std::uint8_t> line(chartLine);
  for (std::size_t i = 0; i < 150; ++i) {
    qlnemu::RenderChartLine(g, 36 * 1200, i, line);
    ASSERT_TRUE(std::equal(line.begin(), line.end(), page.data() + i * (chartLine + 4))) << "line " << i;
  }

  // The status record's order (command, reply, data, reply) through the library.
  StiDeviceStatus status;
  status.statusMask = STI_DEVSTATUS_ONLINE_STATE;
  EXPECT_EQ(scanner.GetStatus(status), S_OK);
  EXPECT_EQ(status.onlineState, STI_ONLINESTATE_OPERATIONAL);
  EXPECT_EQ(status.pollingInterval, 500u);
  StiDiag diag;
  EXPECT_EQ(scanner.Diagnostic(diag), S_OK);
  EXPECT_EQ(diag.basicDiagCode, 1u);
  std::uint8_t out = 0;
  EXPECT_EQ(scanner.Escape(1, nullptr, 0, &out, 1, nullptr), E_NOTIMPL);

  // A command outside the library's set is refused and sends nothing.
  std::uint8_t cdb[10] = {0x55, 0, 0, 0, 0, 0, 0, 0, 16};
  UsbCommandRecord record;
  record.cdb = cdb;
  record.direction = 0x40;
  m_emulator->ClearCommandLog();
  EXPECT_EQ(scanner.RawWriteCommand(reinterpret_cast<const std::uint8_t*>(&record), sizeof record), S_OK);
  std::uint8_t data[16] = {};
  std::uint32_t n = sizeof data;
  EXPECT_EQ(scanner.RawReadData(data, &n), HresultFromWin32(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(n, 0u);
  cdb[8] = 0;  // no data: refused at the command
  EXPECT_EQ(scanner.RawWriteCommand(reinterpret_cast<const std::uint8_t*>(&record), sizeof record),
            HresultFromWin32(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(m_emulator->CommandLog().empty());
}

// The scanner gone: every command fails and a read delivers nothing.
TEST_F(SaneScanControlEmulated, TheUsbClassAnswersAStoppedScannerAsAFailedDataPhase) {
  LibraryUsbExchange exchange(m_handle);
  UsbWIAScanner scanner(exchange, m_handle);
  ASSERT_NO_FATAL_FAILURE(ReadyScanner(scanner));
  m_emulator->Stop();
  std::uint8_t page[255] = {};
  // The library answers the lost connection as a CHECK CONDITION with its
  // socket error as the sense code.
  EXPECT_NE(scanner.scanInquiryPage(page, sizeof page, 0xC1), 0);
  EXPECT_NE(scanner.GetLastSenseCode(), 0);
  std::vector<std::uint8_t> image(0x180000);
  std::uint32_t count = 7;
  EXPECT_NE(scanner.scanRead(image.data(), static_cast<std::int32_t>(image.size()), 0, 0, &count), 0);
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace qln::sane
