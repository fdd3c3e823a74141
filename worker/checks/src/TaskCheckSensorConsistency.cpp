// The sensor consistency check and its launcher.
#include "checks/TaskCheckSensorConsistency.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// The SSE2 and AVX2 forms and their processor queries exist only under this define; on other
// processors AddLines goes straight to AddLinesPlain.
#define QLN_CONSISTENCY_X86 1
#endif

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CInquiryPages.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsSensorChecks.h"

namespace qln::worker {
namespace {

// These two read results mark the regular end of the scan; ReadScanBlock turns them into m_bEnd
// and success.
constexpr int kEndOfMedium = 15113;
constexpr int kBeginningOfMedium = 15114;
constexpr int kCancelled = 120;
constexpr const char* kColour[3] = {"Red", "Green", "Blue"};
// The order must match the order of the tables in WriteDataFile, where the values are printed
// under these headings.
constexpr const char* kStatistic[4] = {"Average", "StdDev", "Min", "Max"};

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// sums[i] += the bytes of `lines` lines at i, one line after the other.
void AddLinesPlain(int32_t* __restrict sums, const uint8_t* __restrict block, std::size_t length, std::size_t lines) {
  for (std::size_t k = 0; k < lines; ++k) {
    const uint8_t* line = block + k * length;
    for (std::size_t i = 0; i < length; ++i)
      sums[i] += line[i];
  }
}

#if defined(QLN_CONSISTENCY_X86)
// The same, eight lines at a time: their bytes are added in 16-bit lanes
// (eight of 255 fit) and widened into the 32-bit sums once, so the sums
// are read and written once per eight lines and every line is read in order.
__attribute__((target("sse2"))) void AddLinesSSE2(int32_t* sums, const uint8_t* block, std::size_t length,
                                                   std::size_t lines) {
  constexpr std::size_t kGroup = 8;
  const __m128i zero = _mm_setzero_si128();
  std::size_t k = 0;
  for (; k + kGroup <= lines; k += kGroup) {
    const uint8_t* first = block + k * length;
    std::size_t i = 0;
    for (; i + 16 <= length; i += 16) {
      __m128i lo = zero;
      __m128i hi = zero;
      const uint8_t* p = first + i;
      for (std::size_t g = 0; g < kGroup; ++g, p += length) {
        // An unaligned load, because a line may have any length and so start at any address.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Interleaving with zero widens each byte to 16 bits. Eight lines reach at most 8 * 255 =
        // 2040 per lane, far below the range of 16 bits.
        lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
        hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
      }
      auto* s = reinterpret_cast<__m128i*>(sums + i);
      _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), _mm_unpacklo_epi16(lo, zero)));
      _mm_storeu_si128(s + 1, _mm_add_epi32(_mm_loadu_si128(s + 1), _mm_unpackhi_epi16(lo, zero)));
      _mm_storeu_si128(s + 2, _mm_add_epi32(_mm_loadu_si128(s + 2), _mm_unpacklo_epi16(hi, zero)));
      _mm_storeu_si128(s + 3, _mm_add_epi32(_mm_loadu_si128(s + 3), _mm_unpackhi_epi16(hi, zero)));
    }
    // The columns after the last full 16 are added one by one; a vector load here would read past
    // the end of the line.
    for (; i < length; ++i) {
      int32_t add = 0;
      for (std::size_t g = 0; g < kGroup; ++g)
        add += first[g * length + i];
      sums[i] += add;
    }
  }
  // 21 lines make two groups of eight, and the remaining five are added here.
  AddLinesPlain(sums, block + k * length, length, lines - k);
}

// The same with 32 bytes of eight lines at a time.
__attribute__((target("avx2"))) void AddLinesAVX2(int32_t* sums, const uint8_t* block, std::size_t length,
                                                   std::size_t lines) {
  constexpr std::size_t kGroup = 8;
  const __m256i zero = _mm256_setzero_si256();
  std::size_t k = 0;
  for (; k + kGroup <= lines; k += kGroup) {
    const uint8_t* first = block + k * length;
    std::size_t i = 0;
    for (; i + 32 <= length; i += 32) {
      __m256i lo = zero;
      __m256i hi = zero;
      const uint8_t* p = first + i;
      for (std::size_t g = 0; g < kGroup; ++g, p += length) {
        // Lanes of 128 bits: bytes 0-7 and 16-23 go to `lo`, 8-15 and 24-31 to `hi`.
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(v, zero));
        hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(v, zero));
      }
      // Back into column order: columns 0-7, 8-15, 16-23, 24-31.
      const __m256i c0 = _mm256_permute2x128_si256(lo, hi, 0x20);
      const __m256i c1 = _mm256_permute2x128_si256(lo, hi, 0x31);
      auto* s = reinterpret_cast<__m256i*>(sums + i);
      const __m128i parts[4] = {_mm256_castsi256_si128(c0), _mm256_extracti128_si256(c0, 1),
                                _mm256_castsi256_si128(c1), _mm256_extracti128_si256(c1, 1)};
      for (int q = 0; q < 4; ++q)
        _mm256_storeu_si256(s + q, _mm256_add_epi32(_mm256_loadu_si256(s + q), _mm256_cvtepu16_epi32(parts[q])));
    }
    for (; i < length; ++i) {
      int32_t add = 0;
      for (std::size_t g = 0; g < kGroup; ++g)
        add += first[g * length + i];
      sums[i] += add;
    }
  }
  AddLinesPlain(sums, block + k * length, length, lines - k);
}

bool HasSSE2() {
  // A function-local static asks the processor once, and its initialisation is thread-safe.
  static const bool has = __builtin_cpu_supports("sse2");
  return has;
}

bool HasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// The read buffer and the cycle sums of the last run, kept for the next one
// in the process: a run of the same size takes them back instead of memory
// that the kernel first has to hand out page by page while the scan runs.
struct SpareBuffers {
  // Guards the three members below; every user takes it before touching them, as tasks on several
  // threads share the one instance.
  std::mutex lock;
  std::unique_ptr<uint8_t[]> read;
  // Length of the spare read buffer; 0 means that none is there to take.
  std::size_t readLength = 0;
  std::vector<int32_t> sums;
};

SpareBuffers& Spare() {
  static SpareBuffers spare;
  return spare;
}

}  // namespace

CTaskCheckSensorConsistency::CTaskCheckSensorConsistency(CScanner* scanner) : CTaskBase(scanner) {
  // The check scans the white patch without moving the paper it waits for.
}

// Leaves the larger of the two sum buffers to the next run. The swap puts the smaller one into
// this task, where it is freed. The read buffer was already handed back in DoTaskUnsafe if the
// scan reached its end.
CTaskCheckSensorConsistency::~CTaskCheckSensorConsistency() {
  SpareBuffers& spare = Spare();
  const std::lock_guard<std::mutex> hold(spare.lock);
  if (m_CycleSums.capacity() > spare.sums.capacity())
    spare.sums.swap(m_CycleSums);
}

int CTaskCheckSensorConsistency::PreTask() { return 0; }

int CTaskCheckSensorConsistency::PostTask() { return 0; }

// Measures how much the same white patch changes over time. SetupScan prepares the window,
// ReadScanBlock collects blocks until m_bEnd and adds the kept lines per cycle, then
// CalculateStatistics compares each cycle with the first and WriteDataFile stores the table. The
// deviations are not held against any limit here: a non-zero result means refused settings or a
// failed step.
int CTaskCheckSensorConsistency::DoTaskUnsafe() {
  Log("CTaskCheckSensorConsistency::DoTaskUnsafe");
  // Settings that give no line to keep or a period of no length are refused
  // before anything is sent to the scanner.
  const char* refused = m_iKeepLines < 1 ? "KeepLines" : m_iSkipLines < 0 ? "SkipLines" : m_iKeepCycles < 1 ? "KeepCycles" : nullptr;
  if (refused != nullptr) {
    m_ptrLogger->WriteLineFormat(0, "ERROR: CTaskCheckSensorConsistency: the value of '%s' gives no scan "
                                 "(KeepLines %d, SkipLines %d, KeepCycles %d)",
                                 refused, m_iKeepLines, m_iSkipLines, m_iKeepCycles);
    return Code(kErrorConsistencySettings);
  }
  if (const int result = SetupScan(); result != 0)
    return result;
  CScanner& scanner = *m_ptrScanner;
  const int length = scanner.InquiryPages().GetInt32(PageC1, 24, 0);
  if (length <= 0) {
    Log_Msg_Int("CTaskCheckSensorConsistency: read buffer length", length);
    return Code(kErrorConsistencyBufferSize);
  }
  if (m_ReadBufferLength != static_cast<std::size_t>(length)) {
    SpareBuffers& spare = Spare();
    const std::lock_guard<std::mutex> hold(spare.lock);
    // Only a spare buffer of exactly this length is taken. Setting its length to 0 marks it as
    // gone, so no other task tries to take it.
    if (spare.readLength == static_cast<std::size_t>(length)) {
      m_ReadBuffer = std::move(spare.read);
      spare.readLength = 0;
    } else {
      // The nothrow form gives null instead of an exception, which becomes an error code below;
      // the length is then 0 as well, so pointer and length always agree.
      m_ReadBuffer.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(length)]);
    }
    m_ReadBufferLength = m_ReadBuffer ? static_cast<std::size_t>(length) : 0;
    if (!m_ReadBuffer)
      return Code(kErrorConsistencyScanBuffer);
  }
  int result = scanner.SendScanCommand(0);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  m_bEnd = false;
  m_iLineCounter = 0;
  m_iLineLength = 0;
  // Empty sums tell ReadScanBlock that the line layout is still to be fetched. clear() keeps the
  // memory, so the later assign can reuse it.
  m_CycleSums.clear();
  // Only a task without memory of its own takes the spare sums. They are cleared after the swap
  // because they still hold the values of another run.
  if (m_CycleSums.capacity() == 0) {
    SpareBuffers& spare = Spare();
    const std::lock_guard<std::mutex> hold(spare.lock);
    m_CycleSums.swap(spare.sums);
    m_CycleSums.clear();
  }
  do {
    result = ReadScanBlock();
  } while (result == 0 && !m_bEnd);
  if (result != 0) {
    // The read error is the one to report, so the result of this stop is not looked at.
    scanner.StopScan();
    return result;
  }
  {
    // The window of the next run carries no read-buffer length again: the
    // buffer goes back to the spare ones.
    SpareBuffers& spare = Spare();
    const std::lock_guard<std::mutex> hold(spare.lock);
    spare.read = std::move(m_ReadBuffer);
    spare.readLength = m_ReadBufferLength;
    // Pointer and length are given up together; a further run of this task then fetches a buffer
    // again. This happens before the stop is checked, so the buffer is kept for reuse even if the
    // stop fails.
    m_ReadBufferLength = 0;
  }
  result = scanner.StopScan();
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  plat::SleepMs(1000);
  CalculateStatistics();
  return WriteDataFile();
}

// Sends resolution, levels, gamma curve and window in turn, moves the paper to the window and
// empties the statistics tables. Any step whose result is checked ends the setup with its error.
int CTaskCheckSensorConsistency::SetupScan() {
  Log("CTaskCheckSensorConsistency::SetupScan");
  CScanner& scanner = *m_ptrScanner;
  // 0 stands for the last entry of the scanner's dpi modes. The value is stored, so all later
  // steps use the same resolution.
  if (m_iResolution == 0)
    m_iResolution = scanner.GetDpiOfMode(scanner.GetDpiModeCount() - 1);
  int result = scanner.WriteDpiMode(m_iResolution);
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
  // The last cycle needs no skipped lines after it: 100 kept, 400 skipped and 10 cycles give 500 *
  // 10 - 400 = 4600 lines.
  m_iTotalLines = (m_iSkipLines + m_iKeepLines) * m_iKeepCycles - m_iSkipLines;
  const CSheetArea& patch = m_SheetInfo.WhitePatch;
  // Half an inch above the lower edge of the white patch, in 1/1200 inch: top 1.0 and height 2.0
  // give 2.5 * 1200 = 3000.
  const int y = static_cast<int>((patch.m_dTop + patch.m_dHeight - 0.5) * 1200);
  const int width = scanner.InquiryPages().GetInt32(PageC1, 28, 0);
  const int resolution = m_iResolution > 0 ? m_iResolution : 1;
  // The window is made longer than the lines needed, by a tenth of the resolution in inches: 3000
  // lines at 600 dpi give (5 + 60) * 1200 = 78000. The scan is normally ended by the line count in
  // SumLines, not by the window.
  const int length = static_cast<int>((static_cast<double>(m_iTotalLines) / resolution + resolution / 10.0) * 1200);
  // Transfer values 1000 and the read-buffer length, which is not made yet
  // (0); speed byte 255: the paper does not move.
  result = scanner.SetScanWindow(3, m_iResolution, 0, y, width, length, 0, 1000, 0, 0, 0,
                                 static_cast<int>(m_ReadBufferLength), 255);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  scanner.Q8_PaperReady(90, false);
  result = scanner.MovePaperToWindow();
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  plat::SleepMs(1000);
  scanner.Q8_PaperReady(90, false);
  // CalculateStatistics appends to these lists, so values of an earlier run would otherwise stay
  // in front of the new ones.
  for (Table* table : {&m_Average, &m_StdDev, &m_Min, &m_Max})
    for (auto& camera : *table)
      for (auto& colour : camera)
        colour.clear();
  return 0;
}

// Picks the fastest form that m_iSumForm and the processor allow. kSumPlain and kSumSSE2 set an
// upper bound, any other value leaves the choice open; all forms give identical sums.
void CTaskCheckSensorConsistency::AddLines(int32_t* sums, const uint8_t* lines, std::size_t length,
                                           std::size_t count) const {
#if defined(QLN_CONSISTENCY_X86)
  if (m_iSumForm != kSumPlain && m_iSumForm != kSumSSE2 && HasAVX2()) {
    AddLinesAVX2(sums, lines, length, count);
    return;
  }
  if (m_iSumForm != kSumPlain && HasSSE2()) {
    AddLinesSSE2(sums, lines, length, count);
    return;
  }
#endif
  AddLinesPlain(sums, lines, length, count);
}

void CTaskCheckSensorConsistency::SumLines(const uint8_t* data, int lines) {
  const int period = m_iKeepLines + m_iSkipLines;
  const auto lineLength = static_cast<std::size_t>(m_iLineLength);
  // The kept lines of one cycle that follow each other in the block are
  // added in one pass (16-bit partial sums per column, widened once), the
  // skipped stretches stepped over whole.
  for (int l = 0; l < lines;) {
    // Line number within the whole scan. m_iLineCounter is advanced by ReadScanBlock only after
    // the block is done, so a cycle may begin in one block and go on in the next.
    const int n = m_iLineCounter + l;
    if (n >= m_iTotalLines) {
      m_bEnd = true;
      return;
    }
    const int inPeriod = n % period;
    if (inPeriod >= m_iKeepLines) {
      // May step past the end of the block. Nothing is lost, since the next block works out its
      // place in the period anew from the line counter.
      l += period - inPeriod;
      continue;
    }
    const int cycle = n / period;
    if (cycle >= m_iKeepCycles) {
      m_bEnd = true;
      return;
    }
    const int run = std::min({m_iKeepLines - inPeriod, lines - l, m_iTotalLines - n});
    AddLines(m_CycleSums.data() + static_cast<std::size_t>(cycle) * lineLength,
             data + static_cast<std::size_t>(l) * lineLength, lineLength, static_cast<std::size_t>(run));
    l += run;
  }
}

// Reads and processes one block. A return of 0 with m_bEnd unset means that the caller should read
// on, also when nothing has arrived yet.
int CTaskCheckSensorConsistency::ReadScanBlock() {
  CScanner& scanner = *m_ptrScanner;
  int received = 0;
  int result = ScanFwd_Read(scanner.GetHandle(), m_ReadBuffer.get(), static_cast<int>(m_ReadBufferLength), 0, 0,
                            &received);
  scanner.GetRealError(result);
  if (result == kEndOfMedium || result == kBeginningOfMedium) {
    m_bEnd = true;
    return 0;
  }
  if (result != 0) {
    m_bEnd = true;
    return result;
  }
  if (CCancel::IsCancelRequested()) {
    CCancel::SetCancelled();
    return Code(kCancelled);
  }
  // No data yet is not an error: after a pause of 100 ms the loop in DoTaskUnsafe asks again.
  if (received <= 0) {
    plat::SleepMs(100);
    return 0;
  }
  // Runs once per scan, at the first block that holds data; afterwards the sums are no longer
  // empty, as there is at least one cycle and one byte per line.
  if (m_iLineCounter == 0 && m_CycleSums.empty()) {
    int counts[8] = {};
    result = scanner.GetCameraPixels_8(counts, 8);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
    m_iLineLength = 0;
    for (int c = 0; c < 8; ++c) {
      // The counts are taken as bytes, three per pixel, which is why CalculateStatistics divides
      // them by 3. Negative counts are treated as a missing camera.
      m_CameraBytes[static_cast<std::size_t>(c)] = std::max(counts[c], 0);
      m_iLineLength += m_CameraBytes[static_cast<std::size_t>(c)];
    }
    // No camera reports bytes: there is no line to count.
    if (m_iLineLength <= 0) {
      Log_Msg_Int("CTaskCheckSensorConsistency: line length", m_iLineLength);
      return Code(kErrorConsistencyBufferSize);
    }
    try {
      m_CycleSums.assign(static_cast<std::size_t>(m_iKeepCycles) * static_cast<std::size_t>(m_iLineLength), 0);
    } catch (const std::bad_alloc&) {
      return Code(kErrorConsistencySumBuffer);
    }
  }
  // Only whole lines can be summed: a remainder would shift the columns of all lines that follow.
  if (received % m_iLineLength != 0) {
    m_ptrLogger->WriteLineFormat(1, "ERROR: %d bytes received, lines of %d bytes", received, m_iLineLength);
    return Code(kErrorConsistencyPartialLine);
  }
  const int lines = received / m_iLineLength;
  SumLines(m_ReadBuffer.get(), lines);
  // Once the end is reached the counter is not advanced any more, since no further block is read.
  if (m_bEnd)
    return 0;
  m_iLineCounter += lines;
  return 0;
}

// Compares each cycle with cycle 0, pixel by pixel, and appends average, deviation, minimum and
// maximum of the differences for each camera and colour. Without sums the tables stay empty, and
// WriteDataFile prints 0 in their place.
int CTaskCheckSensorConsistency::CalculateStatistics() {
  Log("CTaskCheckSensorConsistency::CalculateStatistics");
  if (m_CycleSums.empty() || m_iLineLength <= 0)
    return 0;
  const int cameras = std::clamp(m_ptrScanner->GetCameraCount(), 0, 8);
  const auto lineLength = static_cast<std::size_t>(m_iLineLength);
  // First pixel of the current camera within the line; it grows by the pixel count of each camera
  // passed.
  int pixel = 0;
  for (int c = 0; c < cameras; ++c) {
    const int K = m_CameraBytes[static_cast<std::size_t>(c)] / 3;
    for (int o = 0; o < 3; ++o)
      for (int j = 0; j < m_iKeepCycles; ++j) {
        const int32_t* first = m_CycleSums.data();
        const int32_t* cycle = m_CycleSums.data() + static_cast<std::size_t>(j) * lineLength;
        double sum = 0.0;
        double squares = 0.0;
        double lo = 1e9;
        double hi = -1e9;
        // The pixels of the camera that lie inside the line.
        const int64_t inside = (static_cast<int64_t>(lineLength) - o - 3LL * pixel + 2) / 3;
        const int count = static_cast<int>(std::clamp<int64_t>(inside, 0, std::max(K, 0)));
        if (j == 0) {
          // The first cycle against itself: every difference is 0.
          if (count > 0)
            lo = hi = 0.0;
        } else if (count > 0) {
          const int32_t* f = first + 3 * pixel + o;
          const int32_t* q = cycle + 3 * pixel + o;
          for (int p = 0; p < count; ++p) {
            // The difference in grey levels per line: sums of 20000 and 19800 over 100 kept lines
            // give 2.0. It is positive when the later cycle is darker than the first.
            const double d = static_cast<double>(f[3 * p] - q[3 * p]) / m_iKeepLines;
            sum += d;
            squares += d * d;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
          }
        }
        const double average = sum / K;
        // A rounding below 0 is no deviation; 0 / 0 of a camera without
        // pixels stays not a number.
        double variance = (squares - average * sum) / K;
        if (variance < 0)
          variance = 0;
        const auto cc = static_cast<std::size_t>(c);
        const auto oo = static_cast<std::size_t>(o);
        m_Average[cc][oo].push_back(average);
        m_StdDev[cc][oo].push_back(std::sqrt(variance));
        m_Min[cc][oo].push_back(lo);
        m_Max[cc][oo].push_back(hi);
      }
    pixel += K;
  }
  return 0;
}

// Writes a tab-separated table with one row per cycle. It goes to a ".part" file first and gets
// its final name only when complete, so a failed write does not leave a half-filled Data.xls.
int CTaskCheckSensorConsistency::WriteDataFile() {
  Log("CTaskCheckSensorConsistency::WriteDataFile");
  MakeResultFolder();
  const std::string path = m_strResultFolder + "Data.xls";
  const std::string part = path + ".part";
  std::FILE* file = plat::OpenResultFileStream(part, true);
  if (file == nullptr) {
    Log_Msg("CTaskCheckSensorConsistency: unable to open Data.xls");
    return Code(kErrorConsistencyFile);
  }
  const int cameras = std::clamp(m_ptrScanner->GetCameraCount(), 0, 8);
  // A text file: its lines end with CR LF on disk.
  std::fprintf(file, "Cycle\t\t");
  for (int c = 0; c < cameras; ++c)
    for (int o = 0; o < 3; ++o) {
      for (const char* statistic : kStatistic)
        std::fprintf(file, "Camera %c - %s - %s\t", 'A' + c, kColour[o], statistic);
      // An empty column separates the colours; the rows below print the same extra tab, and both
      // must change together or headings and values drift apart.
      std::fprintf(file, "\t");
    }
  std::fprintf(file, "\r\n");
  for (int i = 0; i < m_iKeepCycles; ++i) {
    std::fprintf(file, "%i\t\t", i);
    for (int c = 0; c < cameras; ++c)
      for (int o = 0; o < 3; ++o) {
        const auto cc = static_cast<std::size_t>(c);
        const auto oo = static_cast<std::size_t>(o);
        const auto ii = static_cast<std::size_t>(i);
        for (const Table* table : {&m_Average, &m_StdDev, &m_Min, &m_Max}) {
          const std::vector<double>& values = (*table)[cc][oo];
          // A cycle without statistics is printed as 0 rather than left out, which keeps the
          // columns aligned.
          std::fprintf(file, "%f\t", ii < values.size() ? values[ii] : 0.0);
        }
        std::fprintf(file, "\t");
      }
    std::fprintf(file, "\r\n");
  }
  // Buffered output may fail only when it is flushed, so the stream is checked after the flush and
  // before it is closed and renamed.
  const bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
  std::fclose(file);
  if (!written || std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return Code(kErrorConsistencyFile);
  }
  return 0;
}

// Condenses the tables to four values per camera over all colours and cycles. The keys number the
// cameras from 0, unlike the letters in Data.xls.
void CTaskCheckSensorConsistency::SaveResultSpecial() {
  CResultBase& store = *m_ptrResultStore;
  const int cameras = std::clamp(m_ptrScanner->GetCameraCount(), 0, 8);
  store.WriteInt(m_strSection, "CameraCount", cameras);
  for (int c = 0; c < cameras; ++c) {
    double average = 0.0;
    double deviation = 0.0;
    double lo = 1e9;
    double hi = -1e9;
    const auto cc = static_cast<std::size_t>(c);
    for (std::size_t o = 0; o < 3; ++o)
      for (std::size_t j = 0; j < m_Average[cc][o].size(); ++j) {
        // Keeps the average furthest from 0 with its sign: -1.2 wins over 0.8. A value that is not
        // a number fails the comparison and is passed over.
        if (std::fabs(m_Average[cc][o][j]) > std::fabs(average))
          average = m_Average[cc][o][j];
        if (std::fabs(m_StdDev[cc][o][j]) > std::fabs(deviation))
          deviation = m_StdDev[cc][o][j];
        lo = std::min(lo, m_Min[cc][o][j]);
        hi = std::max(hi, m_Max[cc][o][j]);
      }
    const std::string key = "Camera" + std::to_string(c);
    store.WriteDouble(m_strSection, key + "_Average", average);
    store.WriteDouble(m_strSection, key + "_StdDev", deviation);
    // For a camera without pixels the start values 1e9 and -1e9 are written as minimum and
    // maximum.
    store.WriteDouble(m_strSection, key + "_Min", lo);
    store.WriteDouble(m_strSection, key + "_Max", hi);
    // Collected here for OnTaskEnd, which therefore reports this run's deviation only after
    // SaveResultSpecial has gone through the cameras.
    m_dLargestDeviation = std::max(m_dLargestDeviation, deviation);
  }
}

void CTaskCheckSensorConsistency::OnTaskEnd() {
  auto* record = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (record != nullptr)
    record->SetDoubleField(30, m_dLargestDeviation, -1);
}

void LaunchCheckSensorConsistency(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCheckSensorConsistency>(run, given, kTaskCheckSensorConsistency);
  if (item == nullptr)
    return;
  CTaskCheckSensorConsistency task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "CheckSensorConsistency" : name, -1))
    return;
  // The values are handed over unchecked, after PrepareTask and before RunTask; DoTaskUnsafe
  // refuses counts that give no scan, and SetupScan replaces a resolution of 0.
  task.m_iResolution = item->Resolution;
  task.m_iKeepLines = item->KeepLines;
  task.m_iSkipLines = item->SkipLines;
  task.m_iKeepCycles = item->KeepCycles;
  run.RunTask(task, kTaskCheckSensorConsistency);
}

}  // namespace qln::worker
