/*
 * Writes an sRGB colour matrix to the scanner for every DPI mode it reports, and can then store
 * the result to flash. For most scanner families the matrix comes from a configured text line
 * found by resolution, and by camera board when that is asked for; five families use what m_Matrix
 * already holds. Loading, checking, logging and writing share m_Matrix, so they must follow one
 * another within a mode. The line index and the list of written modes are kept for saving the
 * results afterwards.
 */
#include "tasks/TaskSetColorMatrices.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "Sharedstate/Logger.h"
#include "calport/CColorMatrix.h"
#include "calport/CInquiryPages.h"
#include "calport/CScannerInterface.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"

namespace qln::worker {
namespace {

// Returned for a missing line, a malformed line and a matrix with a value below the lowest one.
constexpr int kBadMatrix = 890;
constexpr double kLowestValue = -10.0;

int Error(int entry) { return static_cast<int>(ToQlnResult(entry)); }

// Maps a resolution to its place in m_iLineUsed; -1 means there is none, and callers must test for
// it before indexing.
int SlotOf(int resolution) {
  switch (resolution) {
    case 300:
      return 0;
    case 600:
      return 1;
    case 1200:
      return 2;
    default:
      return -1;
  }
}

// A number that the whole word spells.
bool ParseNumber(const std::string& word, double& value) {
  if (word.empty())
    return false;
  // strtod sets errno on a range error but does not clear it, so an old value would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  // "0.5x" fails because the end is not reached, "1e999" by its range error, and "nan" and "inf"
  // by isfinite.
  return errno == 0 && end == word.c_str() + word.size() && std::isfinite(value);
}

}  // namespace

CTaskSetColorMatrices::CTaskSetColorMatrices(CScanner* scanner) : CTaskBase(scanner) {}

CTaskSetColorMatrices::~CTaskSetColorMatrices() = default;

void CTaskSetColorMatrices::LogMatrix(const char* head, int resolution) {
  m_ptrLogger->WriteLineFormat(0, LogNoTimeStamp, "%s %d", head, resolution);
  for (int row = 0; row < 3; ++row)
    m_ptrLogger->WriteLineFormat(0, LogNoTimeStamp, "%8.4f %8.4f %8.4f", m_Matrix[3 * row], m_Matrix[3 * row + 1],
                                 m_Matrix[3 * row + 2]);
}

int CTaskSetColorMatrices::ParseMatrixLine(const std::string& line) {
  if (line.size() > kMaxMatrixLine) {
    Log_Msg_Int("ParseMatrixLine: the line is too long, characters", static_cast<int>(line.size()));
    return Error(kBadMatrix);
  }
  std::string text = line;
  // With separators turned into blanks, "CAM_*_300=1,0,0,0,1,0,0,0,1" splits into the key and nine
  // words.
  for (char& c : text)
    if (c == '=' || c == ',')
      c = ' ';
  std::istringstream words(text);
  std::string key;
  if (!(words >> key))
    return Error(kBadMatrix);
  // Values are gathered here first, so a bad line leaves m_Matrix as it was.
  double values[9] = {};
  int count = 0;
  for (std::string word; words >> word;) {
    // The count is tested first, so a tenth word is refused before values[9] could be touched.
    if (count == 9 || !ParseNumber(word, values[count])) {
      Log_Msg_Txt("ParseMatrixLine: not nine numbers after the key", key);
      return Error(kBadMatrix);
    }
    ++count;
  }
  if (count != 9) {
    Log_Msg_Txt("ParseMatrixLine: not nine numbers after the key", key);
    return Error(kBadMatrix);
  }
  for (int i = 0; i < 9; ++i)
    m_Matrix[i] = values[i];
  return 0;
}

int CTaskSetColorMatrices::LoadMatrixForResolution(int resolution) {
  std::string key;
  if (m_bUseCameraBoardID) {
    const std::string board = m_ptrScanner->InquiryPages().GetString(PageC0, 141, 4, "");
    key = "CAM_" + board + "_" + std::to_string(resolution);
  } else {
    // The star is an ordinary character of the key, not a pattern.
    key = "CAM_*_" + std::to_string(resolution);
  }
  Log_Msg_Txt("LoadMatrixForResolution, key", key);
  for (std::size_t i = 0; i < m_MatrixLines.size(); ++i) {
    const std::string& line = m_MatrixLines[i];
    // The first line that matches is used; later ones with the same key are not reached, even when
    // this one fails to parse.
    if (line.compare(0, key.size(), key) != 0)
      continue;
    // The key must end there: "CAM_*_300" is no line of "CAM_*_30".
    if (line.size() > key.size() && line[key.size()] != '=' && line[key.size()] != ',' && line[key.size()] != ' ')
      continue;
    if (const int slot = SlotOf(resolution); slot >= 0)
      m_iLineUsed[slot] = static_cast<int32_t>(i);
    return ParseMatrixLine(line);
  }
  Log_Msg_Txt("LoadMatrixForResolution: no matrix line for the key", key);
  return Error(kBadMatrix);
}

int CTaskSetColorMatrices::DoTaskUnsafe() {
  CScanner& scanner = *m_ptrScanner;
  m_WrittenModes.clear();
  const int family = scanner.GetScannerFamily();
  const bool keepsMatrix = family == 3 || family == 10 || family == 14 || family == 31 || family == 32;
  const int modes = scanner.GetDpiModeCount();
  for (int mode = 0; mode < modes; ++mode) {
    const int resolution = scanner.GetDpiOfMode(mode);
    int result = scanner.WriteDpiMode(resolution);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
    int key = resolution;
    // This family's 285 and 570 dpi modes take the lines for 600 and 1200; the scanner is still
    // set to the real resolution.
    if (family == 11 && resolution == 285)
      key = 600;
    else if (family == 11 && resolution == 570)
      key = 1200;
    if (!keepsMatrix) {
      result = LoadMatrixForResolution(key);
      if (result != 0)
        return result;
    }
    for (const double v : m_Matrix) {
      if (v < kLowestValue) {
        LogMatrix("Bad sRGB matrix DPI:", resolution);
        return Error(kBadMatrix);
      }
    }
    int handle = scanner.GetHandle();
    CScannerInterface link(handle);
    CColorMatrix matrix(link);
    result = matrix.Set(ColorMatrixSRGB, m_Matrix);
    scanner.GetRealError(result);
    if (result != 0)
      return result;
    LogMatrix("Set sRGB matrix DPI:", resolution);
    m_WrittenModes.push_back(resolution);
  }
  // Reached when every mode was written. An error on the way returns earlier, without storing to
  // flash, while the modes already done stay in m_WrittenModes.
  return m_bStoreToFlash ? StoreToFlash(true) : 0;
}

void CTaskSetColorMatrices::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  for (const int resolution : m_WrittenModes) {
    const int slot = SlotOf(resolution);
    // Skips modes without a recorded line, such as those of families that keep their matrix, and
    // indexes the list no longer covers.
    if (slot < 0 || m_iLineUsed[slot] < 0 || static_cast<std::size_t>(m_iLineUsed[slot]) >= m_MatrixLines.size())
      continue;
    m_ptrResultStore->WriteString(m_strSection, std::to_string(resolution) + "Dpi",
                                  m_MatrixLines[static_cast<std::size_t>(m_iLineUsed[slot])]);
  }
}

}  // namespace qln::worker
