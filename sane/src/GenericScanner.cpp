/*
 * Drives a scanner by commands: it learns what the device can do, turns client settings into a
 * scan window, and starts, reads and stops a scan. Initialize fills the capability words from the
 * inquiry pages, and those words later size the window, the transfer buffer and the gamma tables.
 * The setters change only members and window fields; StartScan sends the window to the device, and
 * ReadImageData then fetches the data. The resolution has to be set before the selection area,
 * which is converted with it. Failed commands are passed to RecordError.
 */
#include "qlnsane/ScannerAccess.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "qlnsane/DriverTrace.h"

namespace qln::sane {
namespace {

constexpr std::uint8_t kInquiryLength = 255;
constexpr std::uint8_t kStandardAdditionalLength = 31;

// How a capability word is read from a page: big-endian of 1, 2 or 4 bytes,
// a byte sign-extended, or the low three bits of a byte.
enum class Width : std::uint8_t { Byte, Word16, Word32, SignedByte, Low3Bits };

// The entry {0xC0, 5, 56, Word32} puts bytes 56 to 59 of page 0xC0 into capability word 5. Read
// does not check the offset, so an entry must end within the 255 bytes asked for.
struct PageField {
  std::uint8_t page;
  std::uint8_t word;
  std::uint8_t offset;
  Width width;
};

// The inquiry pages' fields, in the order they are taken from a page. Page
// 0xC3's resolutions and the counted words of pages 0xC5 and 0xC6 are read
// by code.
constexpr PageField kPageFields[] = {
    {0xC0, 5, 56, Width::Word32},   {0xC0, 6, 60, Width::Word32},   {0xC0, 7, 64, Width::Low3Bits},
    {0xC0, 8, 65, Width::Byte},     {0xC0, 9, 66, Width::Byte},     {0xC0, 10, 67, Width::Byte},
    {0xC0, 11, 125, Width::Word32},
    {0xFF, 5, 56, Width::Word32},   {0xFF, 6, 60, Width::Word32},   {0xFF, 7, 64, Width::Low3Bits},
    {0xFF, 8, 65, Width::Byte},     {0xFF, 9, 66, Width::Byte},     {0xFF, 10, 67, Width::Byte},
    {0xFF, 87, 116, Width::Word32},
    {0xC1, 12, 4, Width::Word32},   {0xC1, 13, 8, Width::Byte},     {0xC1, 14, 11, Width::Byte},
    {0xC1, 15, 12, Width::Byte},    {0xC1, 16, 13, Width::Byte},    {0xC1, 17, 16, Width::Word32},
    {0xC1, 18, 20, Width::Word32},  {0xC1, 19, 24, Width::Word32},  {0xC1, 20, 28, Width::Word32},
    {0xC1, 21, 44, Width::Word32},  {0xC1, 22, 51, Width::Word32},  {0xC1, 23, 55, Width::SignedByte},
    {0xC1, 24, 56, Width::Byte},    {0xC1, 25, 57, Width::Word32},  {0xC1, 26, 61, Width::Word32},
    {0xC1, 27, 65, Width::Byte},    {0xC1, 28, 66, Width::Byte},    {0xC1, 29, 67, Width::Byte},
    {0xC1, 30, 68, Width::Byte},    {0xC1, 31, 69, Width::Byte},    {0xC1, 32, 70, Width::Byte},
    {0xC1, 33, 71, Width::Byte},    {0xC1, 34, 72, Width::Byte},    {0xC1, 35, 73, Width::Word32},
    {0xC1, 36, 77, Width::Byte},    {0xC1, 37, 78, Width::Word32},  {0xC1, 38, 82, Width::Byte},
    {0xC1, 39, 93, Width::Byte},    {0xC1, 40, 118, Width::Word32}, {0xC1, 41, 124, Width::Byte},
    {0xC2, 43, 4, Width::Word32},   {0xC2, 44, 8, Width::Word32},   {0xC2, 45, 12, Width::Word32},
    {0xC2, 46, 16, Width::Word32},  {0xC2, 47, 20, Width::Word32},  {0xC2, 48, 24, Width::Word32},
    {0xC2, 49, 28, Width::Word32},  {0xC2, 50, 32, Width::Word32},  {0xC2, 51, 36, Width::Word32},
    {0xC2, 52, 40, Width::Word32},  {0xC2, 53, 48, Width::Word32},  {0xC2, 54, 44, Width::Word32},
    {0xC2, 55, 52, Width::Word32},
    {0xC4, 56, 4, Width::Byte},     {0xC4, 58, 6, Width::Byte},     {0xC4, 59, 7, Width::Byte},
    {0xC4, 60, 8, Width::Byte},     {0xC4, 63, 11, Width::Byte},    {0xC4, 64, 12, Width::Byte},
    {0xC4, 65, 32, Width::Word32},  {0xC4, 66, 36, Width::Word32},  {0xC4, 67, 40, Width::Word32},
    {0xC5, 17, 4, Width::Word32},
    {0xC6, 30, 4, Width::Byte},     {0xC6, 72, 5, Width::Byte},     {0xC6, 73, 6, Width::Byte},
    {0xC6, 74, 7, Width::Byte},     {0xC6, 75, 8, Width::Byte},     {0xC6, 76, 9, Width::Byte},
    {0xC6, 77, 10, Width::Byte},    {0xC6, 78, 11, Width::Byte},    {0xC6, 79, 12, Width::Byte},
    {0xC6, 80, 13, Width::Byte},    {0xC6, 35, 23, Width::Word32},  {0xC6, 85, 27, Width::Word16},
    {0xC6, 86, 29, Width::Word16},
};

// What a page 0xFF (a scanner without the separate pages) stands for.
constexpr std::pair<int, std::uint32_t> kPageFFValues[] = {
    {27, 10}, {28, 100}, {43, 300}, {47, 300}, {19, 0x100000}, {13, 0}, {26, 48000},
};

std::uint32_t BigEndian(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

std::uint32_t Read(const std::uint8_t* page, const PageField& f) {
  const std::uint8_t* p = page + f.offset;
  switch (f.width) {
    case Width::Byte: return p[0];
    case Width::Word16: return BigEndian(p, 2);
    case Width::Word32: return BigEndian(p, 4);
    // The cast through int8_t spreads the sign: byte 0xFF becomes 0xFFFFFFFF, which is -1 when the
    // word is read as signed.
    case Width::SignedByte:
      return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(p[0])));
    case Width::Low3Bits: return p[0] & 7u;
  }
  return 0;
}

void PutLittleEndian(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::uint32_t GenericScanner::Capability(int word) const {
  return word >= 0 && word < kCapabilityWords ? m_capabilities[word] : 0;
}

// Words change only while Ready() is false, so what the scanner reported stays fixed afterwards. A
// bad index is ignored.
void GenericScanner::SetCapability(int word, std::uint32_t value) {
  if (Ready() || word < 0 || word >= kCapabilityWords) return;
  m_capabilities[word] = value;
}

std::uint32_t GenericScanner::Resolution(std::size_t position) const {
  return position < m_resolutions.size() ? m_resolutions[position] : 0;
}

void GenericScanner::AppendResolution(std::uint32_t value) {
  if (Ready()) return;
  m_resolutions.push_back(value);
}

int GenericScanner::Initialize() {
  CallTrace trace("GenericScanner::Initialize");
  if (Ready()) return 0;
  if (!ReadCapabilities()) {
    DriverTrace::Trace("GenericScanner::Initialize() capability reading failed", 1, kTraceErrors);
    return 1;
  }
  m_window.SetDataLength(Capability(28));
  return 0;
}

bool GenericScanner::ReadCapabilities() {
  // These presets stand when page 0xC1 is not read, the one page whose table entries fill words 23
  // and 24.
  SetCapability(23, 0xFFFFFFFFu);
  SetCapability(24, 1);
  // One byte more than a command can ask for: the page walk below stops at
  // the end of the 255 bytes read, the zero at 255 never being read.
  std::uint8_t data[kInquiryLength + 1] = {};
  int result = scanInquiry(data, kInquiryLength);
  if (result != 0) {
    RecordError(result);
    return false;
  }
  // Byte 4 of the standard inquiry data counts the bytes after it: 31 means 36 bytes in all. A
  // device that answers otherwise is refused.
  if (data[4] != kStandardAdditionalLength) return false;
  std::uint8_t list[kInquiryLength + 1] = {};
  result = scanInquiryPage(list, kInquiryLength, 0);
  if (result != 0) {
    // A scanner without vendor pages keeps the presets.
    RecordError(result);
    return true;
  }
  // The list starts at byte 4 with page 0 itself.
  for (std::size_t i = 5; i < kInquiryLength && list[i] != 0; ++i) {
    std::uint8_t page[kInquiryLength + 1] = {};
    result = scanInquiryPage(page, kInquiryLength, list[i]);
    if (result != 0) {
      RecordError(result);
      // A failed page ends the walk but not the initialization: words from earlier pages are kept
      // and the rest stay as they were.
      break;
    }
    TakePage(list[i], page);
  }
  return true;
}

// The table's fields go in first because the cases below rely on them, such as word 17 as the
// count of page 0xC5. Words 17, 30 and 35 have entries for more than one page; there the page
// listed last wins.
void GenericScanner::TakePage(std::uint8_t code, const std::uint8_t* page) {
  for (const PageField& f : kPageFields)
    if (f.page == code) SetCapability(f.word, Read(page, f));
  switch (code) {
    case 0xC0:
      // The page must announce 0x89 = 137 bytes after its 4-byte head, 141 in all, for the twelve
      // bytes 129 to 140 to be part of it.
      if (page[3] >= 0x89 && Capability(6) > 5) std::copy(page + 129, page + 141, m_firmwareDate);
      break;
    case 0xFF:
      for (const auto& [word, value] : kPageFFValues) SetCapability(word, value);
      break;
    case 0xC3: {
      // The count may announce more than the page holds: only the values
      // inside the bytes read, and inside the page's own length, are taken.
      const std::size_t end = std::min<std::size_t>(kInquiryLength, 4u + page[3]);
      // With page[3] = 20 the page ends at 24, which leaves room for (24 - 12) / 4 = 3 values, so
      // an announced count of 10 is cut to 3 at most. An end of 12 or less gives 0 instead of an
      // unsigned wrap.
      const std::size_t room = end > 12 ? (end - 12) / 4 : 0;
      const std::size_t count = std::min<std::size_t>({BigEndian(page + 4, 4), room, kMaxResolutions});
      // A page listed twice replaces the earlier list, as later pages
      // overwrite the words, so the list never grows past one page's worth.
      m_resolutions.clear();
      for (std::size_t i = 0; i < count; ++i) AppendResolution(BigEndian(page + 12 + 4 * i, 4));
      break;
    }
    case 0xC5: {
      // At most four values, into words 68 to 71: a fifth would land on word 72, which page 0xC6
      // fills.
      const std::uint32_t count = std::min<std::uint32_t>(Capability(17), 4);
      for (std::uint32_t i = 0; i < count; ++i)
        SetCapability(68 + static_cast<int>(i), BigEndian(page + 8 + 4 * i, 4));
      break;
    }
    case 0xC6: {
      // Four at most here too, words 81 to 84, since word 85 is filled from the table.
      const std::uint32_t count = std::min<std::uint32_t>(page[14], 4);
      for (std::uint32_t i = 0; i < count; ++i)
        SetCapability(81 + static_cast<int>(i), BigEndian(page + 15 + 2 * i, 2));
      break;
    }
    default:
      break;
  }
}

std::uint32_t GenericScanner::TransferBufferSize() const {
  // A scanner without a buffer size keeps the window's own; one larger than
  // a READ can ask for is cut to what a READ can move.
  const std::uint32_t size = Capability(19);
  if (size == 0) return static_cast<std::uint32_t>(m_window.Get(17));
  return std::min<std::uint32_t>(size, kMaxLength24);
}

// Sends the window and then what the colour mode needs besides. The result is that of the window
// command alone; the colour and gamma steps only record their failures, and they run even after a
// failed window.
int GenericScanner::SendWindow() {
  CallTrace trace("GenericScanner::SendWindow");
  m_window.Set(17, static_cast<std::int32_t>(TransferBufferSize()));
  const std::int32_t left = m_window.Get(3);
  if (m_centreWindow != 0) {
    // Both from outside (the scanner's width, the client's window): the sum
    // is taken wide. A window wider than the scan width cannot be centred
    // and keeps its place rather than move in front of the bed's edge.
    const std::int64_t shift = (static_cast<std::int64_t>(Capability(20)) - m_window.Get(5)) / 2;
    if (shift > 0)
      m_window.Set(3, static_cast<std::int32_t>(std::min<std::int64_t>(left + shift, INT32_MAX)));
  }
  const std::uint8_t* data = m_window.Build();
  const int result = scanSetWindow(data, static_cast<std::uint16_t>(m_window.DataLength()));
  RecordError(result);
  // The shift is meant for the bytes just sent. Left in place, it would be added again by the next
  // SendWindow.
  m_window.Set(3, left);
  switch (m_colourMode) {
    case 0:
      // Mode 0 sends the gamma tables with every window; in modes 2 and 3 they go out only if
      // already marked pending.
      for (CGammaTable& table : m_gamma) table.SetPending(true);
      break;
    case 2:
      break;
    case 3:
      SendColourSetup();
      break;
    default:
      return result;
  }
  SendGammaTables();
  return result;
}

void GenericScanner::SendColourSetup() {
  std::uint8_t balance[24] = {};
  for (std::size_t i = 0; i < 6; ++i) PutLittleEndian(balance + 4 * i, m_colourBalance[i]);
  RecordError(scanSend(balance, sizeof balance, 0xFA, 2));
  // The colour matrix is read and written back unchanged.
  std::uint8_t matrix[54] = {};
  int result = scanReadBuffer(matrix, 1, 4, 0, sizeof matrix);
  // Written only after a good read, otherwise the zeroes of the local array could replace the
  // scanner's matrix.
  if (result == 0) result = scanWriteBuffer(matrix, 1, 7, 0, sizeof matrix);
  RecordError(result);
}

// One pending table is enough to send all three, as they travel in a single block: with n = 256
// that is 768 bytes, the ramps starting at 0, 256 and 512.
void GenericScanner::SendGammaTables() {
  if (std::none_of(std::begin(m_gamma), std::end(m_gamma), [](const CGammaTable& t) { return t.Pending(); })) return;
  const std::uint32_t n = Capability(66);
  // The product is taken in 64 bits, since n comes from the scanner and 3 * n could wrap in 32
  // bits and slip under the limit. The early return leaves the tables pending.
  if (n == 1 || 3ull * n > kMaxGammaBytes) {
    // A one-entry ramp has no slope (its step would divide by zero), and
    // tables beyond one data phase cannot be sent: neither is allocated.
    DriverTrace::Trace("GenericScanner::SendGammaTables() entries ", static_cast<std::int32_t>(n), kTraceErrors);
    RecordError(E_INVALIDARG);
    return;
  }
  if (n > 1) {
    std::vector<std::uint8_t> tables(3 * static_cast<std::size_t>(n));
    for (std::size_t colour = 0; colour < 3; ++colour)
      CGammaTable::FillRamp(std::span<std::uint8_t>(tables.data() + colour * n, n));
    RecordError(scanSend(tables.data(), static_cast<std::int32_t>(tables.size()), 3, 0));
  }
  // Reached with n = 0 as well: nothing is sent, but the cleared flags let the next call return at
  // once.
  for (CGammaTable& table : m_gamma) table.SetPending(false);
}

namespace {

constexpr std::int32_t kAdjustLimit = 1000;
constexpr std::uint32_t kUnitsPerInch = 1200;
constexpr std::int32_t kDefaultBedHeight = 47000;
constexpr std::uint32_t kTallestBed = 56400;

// -1000..1000 to the scanner's steps.
std::int32_t Scaled(std::int32_t value, double offset) { return static_cast<std::int32_t>(value * 0.1275 + offset); }

bool InAdjustRange(std::int32_t value) { return value >= -kAdjustLimit && value <= kAdjustLimit; }

// Divides first, so only whole inches count: 10200 units are 8 inches and give 8000.
std::int32_t InchesInThousandths(std::uint32_t units) {
  return static_cast<std::int32_t>(units / kUnitsPerInch * 1000);
}

// Widened before the product, which can pass 32 bits. 300 pixels at 150 per inch give 300 * 1200 /
// 150 = 2400 units. The resolution must not be 0; SetSelectionArea checks that.
std::int32_t ToUnits(std::int32_t pixels, std::int32_t resolution) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(pixels) * kUnitsPerInch / resolution);
}

}  // namespace

// An area already in the window is not converted again, so SetSelectionArea has to follow a change
// of resolution.
int GenericScanner::SetXYResolution(std::int32_t x, std::int32_t y) {
  if (!Ready()) return E_FAIL;
  m_window.Set(0, x);
  m_window.Set(1, y);
  return 0;
}

// Threshold data is scanned as 8-bit grey, with the same window as grayscale. The colour mode set
// here steers SendWindow, and both of its values make StartScan wait for a line size. An unknown
// type returns before any field is touched.
int GenericScanner::SetDataType(std::int32_t type) {
  switch (type) {
    case WIA_DATA_THRESHOLD:
    case WIA_DATA_GRAYSCALE:
      m_bitsPerPixel = 8;
      m_colourMode = 2;
      m_window.Set(11, 0);
      m_window.Set(8, 2);
      m_window.Set(9, 8);
      break;
    case WIA_DATA_COLOR:
      m_bitsPerPixel = 24;
      m_colourMode = 3;
      m_window.Set(11, 0);
      m_window.Set(8, 5);
      m_window.Set(18, 4);
      m_window.Set(9, 24);
      break;
    default:
      return E_INVALIDARG;
  }
  m_window.Set(25, 0);
  m_window.Set(28, 0);
  return 0;
}

int GenericScanner::SetThreshold(std::int32_t value) {
  if (!InAdjustRange(value)) return E_INVALIDARG;
  // -1000, 0 and 1000 become 0, 127 and 255: the offset centres the range and the cast drops the
  // fraction.
  m_threshold = Scaled(value, 127.5);
  return 0;
}

int GenericScanner::SetIntensity(std::int32_t value) {
  if (!InAdjustRange(value)) return E_INVALIDARG;
  // Without the offset the range stays signed: -1000 to 1000 becomes -127 to 127.
  m_intensity = Scaled(value, 0);
  return 0;
}

int GenericScanner::SetContrast(std::int32_t value) {
  if (!InAdjustRange(value)) return E_INVALIDARG;
  m_contrast = Scaled(value, 0);
  return 0;
}

int GenericScanner::SetSelectionArea(std::int32_t xPos, std::int32_t yPos, std::int32_t xExtent, std::int32_t yExtent) {
  const std::int32_t xRes = m_window.Get(0);
  const std::int32_t yRes = m_window.Get(1);
  // A resolution of 0 has no pixel size: the area stays as it was.
  if (xRes == 0 || yRes == 0) return E_INVALIDARG;
  m_window.Set(3, ToUnits(xPos, xRes));
  m_window.Set(4, ToUnits(yPos, yRes));
  m_window.Set(5, ToUnits(xExtent, xRes));
  m_window.Set(6, ToUnits(yExtent, yRes));
  return 0;
}

RootPropertyInfo GenericScanner::RootInfo() const {
  RootPropertyInfo info;
  info.bedWidth = InchesInThousandths(Capability(20));
  const std::uint32_t height = Capability(40);
  // At 1200 units per inch, dividing by 1.2 gives thousandths: 14000 becomes 11666. A height of 0,
  // or one from 56400 up (47000 thousandths or more), is reported as 47000.
  info.bedHeight = height >= 1 && height < kTallestBed ? static_cast<std::int32_t>(height / 1.2) : kDefaultBedHeight;
  info.opticalXResolution = static_cast<std::int32_t>(Capability(43));
  info.opticalYResolution = static_cast<std::int32_t>(Capability(43));
  info.maxScanTime = 400000;
  info.sheetFeedWidth = info.bedWidth;
  info.minSheetFeedWidth = InchesInThousandths(Capability(26));
  info.minSheetFeedHeight = 1000;
  info.sheetFeedHeight = kDefaultBedHeight;
  info.documentHandlingCapabilities = 2;
  info.documentHandlingStatus = 2;
  info.pageMaximum = 1;
  info.sheetFeederRegistration = 1;
  info.horizontalBedRegistration = 1;
  info.verticalBedRegistration = 0;
  info.firmwareVersion = "1.0a";
  return info;
}

int GenericScanner::GetBedWidthAndHeight(std::int32_t* width, std::int32_t* height) const {
  const RootPropertyInfo info = RootInfo();
  if (width != nullptr) *width = info.bedWidth;
  if (height != nullptr) *height = info.bedHeight;
  return 0;
}

int GenericScanner::GetRootPropertyInfo(RootPropertyInfo& info) const {
  if (!Ready()) return E_FAIL;
  info = RootInfo();
  return 0;
}

int GenericScanner::GetTopPropertyInfo(TopPropertyInfo& info) const {
  if (!Ready()) return E_FAIL;
  // The same limits InAdjustRange tests, so values within them are accepted by the setters.
  const PropertyRange adjust{-kAdjustLimit, kAdjustLimit, 0, 1};
  const PropertyRange resolution{75, 600, 150, 1};
  info.useResolutionList = 1;
  info.contrast = adjust;
  info.brightness = adjust;
  info.threshold = adjust;
  info.xResolution = resolution;
  info.yResolution = resolution;
  info.minBufferSize = static_cast<std::int32_t>(TransferBufferSize());
  info.lampWarmUpMs = 0;
  return 0;
}

int GenericScanner::LoadPaper() {
  const int result = scanObjectPosition(1, 0);
  RecordError(result);
  return result;
}

// Polls until the second state byte leaves the range 32 to 35. A failed or short answer ends the
// wait as well, so returning does not prove that the scanner is idle.
void GenericScanner::WaitWhileBusy() {
  CallTrace trace("GenericScanner::WaitWhileBusy");
  const std::uint64_t start = plat::TickCount64();
  for (;;) {
    std::uint8_t state[2] = {};
    std::uint32_t count = 0;
    const int result = scanRead(state, sizeof state, 0x80, 0, &count);
    if (result != 0) {
      RecordError(result);
      return;
    }
    if (count < sizeof state || state[1] < 32 || state[1] > 35) return;
    if (plat::TickCount64() - start >= kBusyWaitLimitMs) {
      DriverTrace::Trace("GenericScanner::WaitWhileBusy() still busy ", state[1], kTraceErrors);
      RecordError(E_FAIL);
      return;
    }
    plat::SleepMs(kBusyPollMs);
  }
}

// The order matters: paper first, then the window, then the scan command, and a failed step ends
// the start. m_lineSize is cleared before any command and stays 0 on failure, so a size from an
// earlier scan is not taken for this one.
void GenericScanner::StartScan() {
  CallTrace trace("GenericScanner::StartScan");
  if (!Ready()) return;
  m_lineSize = 0;
  int result = scanObjectPosition(1, 0);
  if (result != 0) {
    RecordError(result);
    return;
  }
  m_window.Set(15, 0);
  if (SendWindow() != 0) return;
  const std::uint8_t window = 0;
  result = scanScan(&window, 1);
  if (result != 0) {
    RecordError(result);
    return;
  }
  // Modes below 2 do not ask for a line size, so m_lineSize stays 0 for them.
  if (m_colourMode < 2) return;
  const std::uint64_t start = plat::TickCount64();
  for (;;) {
    std::uint8_t sizes[8] = {};
    std::uint32_t count = 0;
    result = scanRead(sizes, sizeof sizes, 0xFF, 2, &count);
    if (result != 0) {
      RecordError(result);
      return;
    }
    if (count == sizeof sizes) {
      std::uint32_t sum = 0;
      // Four 16-bit counts, high byte first: 09 F6 three times and then 00 00 give 3 * 2550 =
      // 7650. A sum of 0 counts as not ready yet, and the loop asks again until the time limit.
      for (int i = 0; i < 4; ++i) sum += BigEndian(sizes + 2 * i, 2);
      m_lineSize = sum;
      if (sum != 0) return;
    }
    // A short answer waits as an empty one does: over the network each try
    // is a round trip, and the bound needs the clock to move.
    if (plat::TickCount64() - start >= kLineSizeWaitLimitMs) {
      DriverTrace::Trace("GenericScanner::StartScan() no line size", 0, kTraceErrors);
      RecordError(E_FAIL);
      return;
    }
    plat::SleepMs(kLineSizePollMs);
  }
}

int GenericScanner::ReadImageData(std::uint8_t* buffer, std::int32_t length, std::uint32_t* count) {
  if (!Ready()) return E_FAIL;
  const int result = scanRead(buffer, length, 0, 0, count);
  RecordError(result);
  return result;
}

int GenericScanner::StopScan() {
  // The stop's one data byte carries nothing: 0.
  const std::uint8_t stop = 0;
  const int result = scanSend(&stop, 1, 0x80, 1);
  RecordError(result);
  return result;
}

int GenericScanner::ReadPaperState(std::uint8_t* value) {
  std::uint8_t state[2] = {};
  std::uint32_t count = 0;
  const int result = scanRead(state, sizeof state, 0x80, 0, &count);
  RecordError(result);
  // 255 stands for an incomplete answer. A caller that needs only the result code may pass null.
  if (value != nullptr) *value = count == sizeof state ? state[1] : 255;
  return result;
}

// Only a plain 0 means no paper. A failed read, or a short answer reported as 255, counts as paper
// being there.
bool GenericScanner::HasPaper() {
  std::uint8_t value = 255;
  if (ReadPaperState(&value) != 0) return true;
  return value != 0;
}

}  // namespace qln::sane
