// The sensor consistency check and its launcher.
#include "checks/TaskCheckSensorConsistency.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CInquiryPages.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsSensorChecks.h"

namespace qln::worker {
namespace {

constexpr int kEndOfMedium = 15113;
constexpr int kBeginningOfMedium = 15114;
constexpr int kCancelled = 120;
constexpr const char* kColour[3] = {"Red", "Green", "Blue"};
constexpr const char* kStatistic[4] = {"Average", "StdDev", "Min", "Max"};

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Adds the bytes of a line to its sums; the two never overlap, which lets
// the compiler widen and add many bytes at a time.
void AddLine(int32_t* __restrict sums, const uint8_t* __restrict line, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    sums[i] += line[i];
}

}  // namespace

CTaskCheckSensorConsistency::CTaskCheckSensorConsistency(CScanner* scanner) : CTaskBase(scanner) {
  // The check scans the white patch without moving the paper it waits for.
}

CTaskCheckSensorConsistency::~CTaskCheckSensorConsistency() = default;

int CTaskCheckSensorConsistency::PreTask() { return 0; }

int CTaskCheckSensorConsistency::PostTask() { return 0; }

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
  try {
    if (m_ReadBuffer.size() != static_cast<std::size_t>(length))
      m_ReadBuffer.assign(static_cast<std::size_t>(length), 0);
  } catch (const std::bad_alloc&) {
    return Code(kErrorConsistencyScanBuffer);
  }
  int result = scanner.SendScanCommand(0);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  m_bEnd = false;
  m_iLineCounter = 0;
  m_iLineLength = 0;
  m_CycleSums.clear();
  do {
    result = ReadScanBlock();
  } while (result == 0 && !m_bEnd);
  if (result != 0) {
    scanner.StopScan();
    return result;
  }
  m_ReadBuffer.clear();
  m_ReadBuffer.shrink_to_fit();
  result = scanner.StopScan();
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  plat::SleepMs(1000);
  CalculateStatistics();
  return WriteDataFile();
}

int CTaskCheckSensorConsistency::SetupScan() {
  Log("CTaskCheckSensorConsistency::SetupScan");
  CScanner& scanner = *m_ptrScanner;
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
  m_iTotalLines = (m_iSkipLines + m_iKeepLines) * m_iKeepCycles - m_iSkipLines;
  const CSheetArea& patch = m_SheetInfo.WhitePatch;
  const int y = static_cast<int>((patch.m_dTop + patch.m_dHeight - 0.5) * 1200);
  const int width = scanner.InquiryPages().GetInt32(PageC1, 28, 0);
  const int resolution = m_iResolution > 0 ? m_iResolution : 1;
  const int length = static_cast<int>((static_cast<double>(m_iTotalLines) / resolution + resolution / 10.0) * 1200);
  // Transfer values 1000 and the read-buffer length, which is not made yet
  // (0); speed byte 255: the paper does not move.
  result = scanner.SetScanWindow(3, m_iResolution, 0, y, width, length, 0, 1000, 0, 0, 0,
                                 static_cast<int>(m_ReadBuffer.size()), 255);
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
  for (Table* table : {&m_Average, &m_StdDev, &m_Min, &m_Max})
    for (auto& camera : *table)
      for (auto& colour : camera)
        colour.clear();
  return 0;
}

void CTaskCheckSensorConsistency::SumLines(const uint8_t* data, int lines) {
  const int period = m_iKeepLines + m_iSkipLines;
  const auto lineLength = static_cast<std::size_t>(m_iLineLength);
  for (int l = 0; l < lines; ++l) {
    const int n = m_iLineCounter + l;
    if (n >= m_iTotalLines) {
      m_bEnd = true;
      return;
    }
    if (n % period >= m_iKeepLines)
      continue;
    const int cycle = n / period;
    if (cycle >= m_iKeepCycles) {
      m_bEnd = true;
      return;
    }
    AddLine(m_CycleSums.data() + static_cast<std::size_t>(cycle) * lineLength,
            data + static_cast<std::size_t>(l) * lineLength, lineLength);
  }
}

int CTaskCheckSensorConsistency::ReadScanBlock() {
  CScanner& scanner = *m_ptrScanner;
  int received = 0;
  int result = ScanFwd_Read(scanner.GetHandle(), m_ReadBuffer.data(), static_cast<int>(m_ReadBuffer.size()), 0, 0,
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
  if (received <= 0) {
    plat::SleepMs(100);
    return 0;
  }
  if (m_iLineCounter == 0 && m_CycleSums.empty()) {
    int counts[8] = {};
    result = scanner.GetCameraPixels_8(counts, 8);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
    m_iLineLength = 0;
    for (int c = 0; c < 8; ++c) {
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
  if (received % m_iLineLength != 0) {
    m_ptrLogger->WriteLineFormat(1, "ERROR: %d bytes received, lines of %d bytes", received, m_iLineLength);
    return Code(kErrorConsistencyPartialLine);
  }
  const int lines = received / m_iLineLength;
  SumLines(m_ReadBuffer.data(), lines);
  if (m_bEnd)
    return 0;
  m_iLineCounter += lines;
  return 0;
}

int CTaskCheckSensorConsistency::CalculateStatistics() {
  Log("CTaskCheckSensorConsistency::CalculateStatistics");
  if (m_CycleSums.empty() || m_iLineLength <= 0)
    return 0;
  const int cameras = std::clamp(m_ptrScanner->GetCameraCount(), 0, 8);
  const auto lineLength = static_cast<std::size_t>(m_iLineLength);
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
        for (int p = 0; p < K; ++p) {
          const auto at = static_cast<std::size_t>(3 * (pixel + p) + o);
          if (at >= lineLength)
            break;
          const double d = static_cast<double>(first[at] - cycle[at]) / m_iKeepLines;
          sum += d;
          squares += d * d;
          lo = std::min(lo, d);
          hi = std::max(hi, d);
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

int CTaskCheckSensorConsistency::WriteDataFile() {
  Log("CTaskCheckSensorConsistency::WriteDataFile");
  MakeResultFolder();
  const std::string path = m_strResultFolder + "Data.xls";
  const std::string part = path + ".part";
  std::FILE* file = std::fopen(part.c_str(), "wb");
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
          std::fprintf(file, "%f\t", ii < values.size() ? values[ii] : 0.0);
        }
        std::fprintf(file, "\t");
      }
    std::fprintf(file, "\r\n");
  }
  const bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
  std::fclose(file);
  if (!written || std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return Code(kErrorConsistencyFile);
  }
  return 0;
}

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
    store.WriteDouble(m_strSection, key + "_Min", lo);
    store.WriteDouble(m_strSection, key + "_Max", hi);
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
  task.m_iResolution = item->Resolution;
  task.m_iKeepLines = item->KeepLines;
  task.m_iSkipLines = item->SkipLines;
  task.m_iKeepCycles = item->KeepCycles;
  run.RunTask(task, kTaskCheckSensorConsistency);
}

}  // namespace qln::worker
