// The empty scan.
#include "tasks/ScanEmpty.h"

#include <new>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CInquiryPages.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

// Runs a scan whose image data is counted and thrown away. Run calls Prepare, which sets the mode,
// levels, gamma and window and waits for the paper, and then Scan, which reads blocks into one
// reused buffer until enough lines have arrived, the document ends, or an error or cancel stops
// it. Each step returns 0 or an error code, and the first error that counts ends the run. Prepare
// must come first, as it sets the wanted line count that Scan stops at.
constexpr double kUnitsPerInch = 1200.0;
// Widths up to this value count as not given, which avoids comparing a double with exactly 0.
constexpr double kNoWidth = 1e-6;
constexpr uint8_t kWidthOffset = 28;
constexpr uint8_t kBufferSizeOffset = 24;
constexpr int kFirstVendorWord = 1000;
constexpr int kPaperReadySeconds = 90;
constexpr uint32_t kSettleMs = 1000;
constexpr uint32_t kNoDataPauseMs = 100;
constexpr int kCameras = 8;
constexpr int kEndOfDocument = 0x3B09;
constexpr int kEndOfDocumentToo = 0x3B0A;
constexpr int kGrayWindow = 2;
constexpr int kColourWindow = 3;

int Entry(int number) { return static_cast<int>(ToQlnResult(number)); }

// Adding 0.5 rounds to the nearest unit: 8.5 inches give 10200, and 0.0005 inches (0.6 units) give
// 1 instead of 0.
int Units(double inch) { return static_cast<int>(inch * kUnitsPerInch + 0.5); }

}  // namespace

CScanEmpty::CScanEmpty() = default;

CScanEmpty::~CScanEmpty() { FreeBuffer(); }

void CScanEmpty::FreeBuffer() {
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint8_t>().swap(m_Buffer);
  m_iBufferSize = 0;
}

int CScanEmpty::Run() {
  if (const int result = Prepare(); result != 0)
    return result;
  return Scan();
}

int CScanEmpty::Prepare() {
  CScanner& scanner = *m_pScanner;
  // A resolution of 0 selects the last DPI mode. The choice is stored in the member, so a later
  // run of the same object keeps it.
  if (m_iResolution == 0)
    m_iResolution = scanner.GetDpiOfMode(scanner.GetDpiModeCount() - 1);
  int result = scanner.CIS_SelectModeForDPI(m_iResolution);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  result = scanner.SetRGBLevels(255, 255, 255, 0, 0, 0, true);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  result = scanner.SendGammaCurve(1.0, 0, 0);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  // The width from the inquiry page is used as it is, while a width given in inches is converted
  // first.
  const int width = m_dWidth <= kNoWidth ? static_cast<int>(scanner.InquiryPages().GetUInt32(PageC1, kWidthOffset, 0))
                                         : Units(m_dWidth);
  m_iWantedLines = Units(m_dLength);
  // Cleared, set and sent in one: the receive buffer is not made yet, so the
  // window's second vendor word is 0.
  result = scanner.SetScanWindow(m_bColor ? kColourWindow : kGrayWindow, m_iResolution, Units(m_dXOffset),
                                 Units(m_dYOffset), width, m_iWantedLines, 0, kFirstVendorWord, 0, 0, 0, m_iBufferSize,
                                 m_SpeedByte);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  // The result of this first wait is not used; the wait after the optional paper move and the
  // settling pause decides whether Prepare succeeds.
  scanner.Q8_PaperReady(kPaperReadySeconds, false);
  if (m_bMovePaperFirst) {
    result = scanner.MovePaperToWindow();
    scanner.GetRealError(result);
    if (result != 0)
      return result;
  }
  plat::SleepMs(kSettleMs);
  result = scanner.Q8_PaperReady(kPaperReadySeconds, false);
  scanner.GetRealError(result);
  return result;
}

int CScanEmpty::AllocateBuffer(int size) {
  // A buffer of the right size is kept, so repeated scans need no new allocation. Both the member
  // and the vector must agree.
  if (size == m_iBufferSize && static_cast<int>(m_Buffer.size()) == size)
    return 0;
  // The old block is released before the new one is requested, so the two never exist together. If
  // the allocation fails, the recorded size is already 0.
  FreeBuffer();
  try {
    m_Buffer.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return Entry(903);
  }
  m_iBufferSize = size;
  return 0;
}

int CScanEmpty::ReadBytesPerLine() {
  int counts[kCameras] = {};
  int result = m_pScanner->GetCameraPixels_8(counts, kCameras);
  m_pScanner->GetRealError(result);
  if (result != 0)
    return result;
  // The first four cameras always count. A negative fifth entry means that the second four are
  // absent: four counts of 5000 and then -1 give 20000 bytes per line.
  m_iBytesPerLine = counts[0] + counts[1] + counts[2] + counts[3];
  if (counts[4] >= 0)
    m_iBytesPerLine += counts[4] + counts[5] + counts[6] + counts[7];
  return 0;
}

int CScanEmpty::Scan() {
  CScanner& scanner = *m_pScanner;
  const int size = static_cast<int>(scanner.InquiryPages().GetUInt32(PageC1, kBufferSizeOffset, 0));
  // A size of 0 would make every read ask for nothing, so the scan is refused before it starts.
  if (size < 1)
    return Entry(904);
  if (const int result = AllocateBuffer(size); result != 0)
    return result;
  int result = scanner.SendScanCommand(m_ScanParameter);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  m_bDone = false;
  m_iReceivedLines = 0;
  // The line's length is known before the first read, so that every read
  // asks for whole lines: a scanner that hands out what is asked would
  // otherwise cut a line at the end of the buffer and the scan would fail
  // as if the scanner had lost data.
  if ((result = ReadBytesPerLine()) != 0) {
    // The scan command has already been sent, so the scanner must be stopped before leaving.
    scanner.StopScan();
    return result;
  }
  // Rounds the request down to whole lines: a buffer of 100000 bytes and lines of 30000 give
  // 90000. If the line length is unknown or larger than the buffer, the full buffer size is asked
  // for.
  const int ask = m_iBytesPerLine > 0 && m_iBytesPerLine <= m_iBufferSize
                      ? m_iBufferSize / m_iBytesPerLine * m_iBytesPerLine
                      : m_iBufferSize;
  while (!m_bDone) {
    int received = 0;
    result = scanner.ReadImageData(m_Buffer.data(), ask, received);
    scanner.GetRealError(result);
    if (result == 0) {
      // Cancel is checked after each successful read, also after one without data, so waiting for
      // the scanner can be interrupted.
      if (CCancel::IsCancelRequested()) {
        CCancel::SetCancelled();
        result = Entry(120);
      } else if (received <= 0) {
        plat::SleepMs(kNoDataPauseMs);
        continue;
      } else {
        // The line length is read again once the first data has arrived, and that value is used to
        // count the lines.
        if (m_iReceivedLines == 0)
          result = ReadBytesPerLine();
        // No bytes per line is no whole number of lines either.
        if (result == 0 && (m_iBytesPerLine <= 0 || received % m_iBytesPerLine != 0)) {
          Log_Msg_Int("ScanEmpty: bytes not a whole number of lines", received);
          result = Entry(905);
        }
        if (result == 0) {
          m_iReceivedLines += received / m_iBytesPerLine;
          // A wanted count of 0 sets no limit, and the scan then runs until the scanner reports
          // the end of the document.
          if (m_iWantedLines > 0 && m_iReceivedLines >= m_iWantedLines)
            m_bDone = true;
        }
      }
    } else if (result == kEndOfDocument || result == kEndOfDocumentToo) {
      // The end of the document is a normal finish, even if fewer lines than wanted have arrived.
      m_bDone = true;
      result = 0;
    } else {
      m_bDone = true;
    }
    if (result != 0) {
      // The result of this stop is dropped so that the caller gets the error that ended the scan.
      // The buffer stays allocated until the next allocation or the destructor.
      scanner.StopScan();
      return result;
    }
  }
  FreeBuffer();
  result = scanner.StopScan();
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  plat::SleepMs(kSettleMs);
  return 0;
}

}  // namespace qln::worker
