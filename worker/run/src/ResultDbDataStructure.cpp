#include "run/ResultDbDataStructure.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "Sharedstate/Logger.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"

namespace qln::worker {
namespace {

// A run of descriptors: `count` fields whose ids start at `id` and grow by
// `step` (0: the same id repeated), all of one type.
struct IdRun {
  int id;
  int count;
  int type;
  int step;
};

constexpr int T = kDbFieldText;
constexpr int D = kDbFieldDecimal;
constexpr int I = kDbFieldInteger;

constexpr IdRun kCvr1[] = {
    {0, 1, T, 0},  {2, 4, T, 1},  {6, 1, kDbFieldDateTime, 0}, {7, 1, T, 0}, {9, 2, T, 1},
    {17, 2, I, 1}, {19, 22, D, 1}, {16, 11, D, 0},             {41, 1, D, 0}, {16, 17, D, 0},
    {42, 2, D, 1}, {16, 14, D, 0}, {44, 1, I, 0},              {45, 1, D, 0}, {16, 71, D, 0},
};

constexpr IdRun kHead[] = {{0, 1, T, 0},  {11, 1, T, 0}, {2, 1, T, 0},  {5, 1, T, 0},
                           {12, 4, T, 1}, {9, 2, T, 1},  {7, 1, T, 0}};
// The head of the second line of the colour-difference layouts carries the
// second result.
constexpr IdRun kHeadSecond[] = {{0, 1, T, 0},  {11, 1, T, 0}, {2, 1, T, 0}, {5, 1, T, 0},
                                 {12, 4, T, 1}, {9, 2, T, 1},  {8, 1, T, 0}};
constexpr IdRun kTail[] = {{96, 2, T, 1}, {0, 1, T, 0}};

constexpr IdRun kB0[] = {{46, 5, I, 1},  {51, 5, D, 1},   {21, 1, D, 0},   {56, 5, D, 1},
                         {101, 4, D, 1}, {109, 4, D, 1},  {105, 4, D, 1},  {113, 1, D, 0}, {0, 1, D, 0}};
constexpr IdRun kB1[] = {{32, 2, D, 1}, {61, 5, D, 1}, {71, 5, D, 1}, {81, 4, D, 1}, {89, 7, D, 1}, {0, 7, D, 0}};
constexpr IdRun kB2[] = {{66, 5, D, 1}, {61, 5, D, 1}, {76, 5, D, 1}, {71, 5, D, 1},
                         {85, 4, D, 1}, {81, 4, D, 1}, {0, 2, D, 0}};
constexpr IdRun kB3[] = {{51, 1, D, 0}, {0, 29, D, 0}};
constexpr IdRun kB4[] = {{46, 5, I, 1}, {0, 25, D, 0}};
constexpr IdRun kB5[] = {{98, 3, I, 1}, {0, 27, D, 0}};
constexpr IdRun kB6[] = {{101, 4, D, 1}, {109, 4, D, 1}, {105, 4, D, 1}, {113, 1, D, 0}, {0, 17, D, 0}};
constexpr IdRun kB7[] = {{0, 30, D, 0}};

constexpr std::span<const IdRun> kBodies[] = {kB0, kB1, kB2, kB3, kB4, kB5, kB6, kB7};

// A record type: the body of its first line, the body of its second line
// (-1: one line only) and whether the whole layout is written twice.
struct Cvr2Layout {
  const char* name;
  int type;
  int body;
  int secondBody;
  bool doubled;
};

constexpr Cvr2Layout kCvr2Layouts[] = {
    {"Cvr2_EOL", 1, 0, -1, false},
    {"Cvr2_CPC", 2, 1, -1, false},
    {"Cvr2_CISJIG", 3, 3, -1, false},
    {"Cvr2_MechanicalInspection", 4, 7, -1, false},
    {"Cvr2_Traction", 5, 7, -1, false},
    {"Cvr2_Vibration", 6, 6, -1, false},
    {"Cvr2_PCB", 7, 7, -1, false},
    {"Cvr2_CISBridge", 8, 4, -1, false},
    {"Cvr2_LIFE", 9, 5, -1, false},
    {"Cvr2_EOL_dE", 10, 0, 2, false},
    {"Cvr2_CPC_dE", 11, 1, 2, false},
    {"Cvr3_EOL", 12, 7, -1, false},
    {"Cvr3_CPC", 13, 1, -1, true},
    {"Cvr3_CISJIG", 14, 3, -1, false},
    {"Cvr3_MechanicalInspection", 15, 7, -1, false},
    {"Cvr3_Traction", 16, 7, -1, false},
    {"Cvr3_Vibration", 17, 6, -1, true},
    {"Cvr3_PCB", 18, 7, -1, false},
    {"Cvr3_CISBridge", 19, 4, -1, false},
    {"Cvr3_LIFE", 20, 5, -1, false},
    {"Cvr3_EOL_dE", 21, 0, 2, true},
    {"Cvr3_CPC_dE", 22, 1, 2, true},
};

void AppendRuns(std::vector<ResultDbField>& out, std::span<const IdRun> runs, int& column) {
  for (const IdRun& run : runs) {
    for (int i = 0; i < run.count; ++i)
      out.push_back({column++, run.id + i * run.step, run.type});
  }
}

std::vector<ResultDbField> BuildRuns(std::initializer_list<std::span<const IdRun>> blocks) {
  std::vector<ResultDbField> out;
  int column = 0;
  for (auto block : blocks)
    AppendRuns(out, block, column);
  return out;
}

// A value as it goes into its column: a comma or a line break inside it would
// shift every later column of the line, so they become blanks.
std::string ColumnText(const std::string& value, int id) {
  if (value.find_first_of(",\r\n") == std::string::npos)
    return value;
  std::string text = value;
  std::replace_if(text.begin(), text.end(), [](char c) { return c == ',' || c == '\r' || c == '\n'; }, ' ');
  Log_Msg("ResultDb: field " + std::to_string(id) + " holds a comma or a line break, written with blanks: " + text);
  return text;
}

std::string Decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

}  // namespace

void CResultDbDataStructure::AppendFields(std::span<const ResultDbField> fields) {
  m_fields.insert(m_fields.end(), fields.begin(), fields.end());
}

void CResultDbDataStructure::InitValues() {
  m_values.assign(m_fields.size(), std::string());
  if (!m_values.empty())
    m_values[0] = "NOT USED";
}

int CResultDbDataStructure::FindField(int id, int first) const {
  for (size_t i = static_cast<size_t>(std::max(first, 0)); i < m_fields.size(); ++i) {
    if (m_fields[i].id == id)
      return static_cast<int>(i);
  }
  return -1;
}

std::string CResultDbDataStructure::GetTextField(int id) const {
  const int index = FindField(id);
  if (index < 0 || m_fields[index].type != kDbFieldText)
    return "??";
  return m_values[index];
}

bool CResultDbDataStructure::HasSerialNumber() const {
  const int index = FindField(kDbIdSerialNumber);
  return index >= 0 && !m_values[index].empty();
}

bool CResultDbDataStructure::GetDoubleAt(int index, double& value) const {
  if (index < 0 || static_cast<size_t>(index) >= m_values.size() || m_values[index].empty())
    return false;
  value = std::strtod(m_values[index].c_str(), nullptr);
  return true;
}

void CResultDbDataStructure::SetTextField(int id, const std::string& text) {
  SetTextFieldN(-1, id, text);
}

void CResultDbDataStructure::SetTextFieldN(int occurrence, int id, const std::string& text) {
  // Id 0 marks columns without a field; they stay empty.
  if (id == kDbIdNone)
    return;
  int seen = 0;
  for (int i = FindField(id); i >= 0; i = FindField(id, i + 1), ++seen) {
    if (m_fields[i].type != kDbFieldText)
      return;
    if (occurrence < 0 || seen == occurrence)
      m_values[i] = text;
  }
}

void CResultDbDataStructure::SetDateTimeField(int id, const std::tm& when) {
  if (id == kDbIdNone)
    return;
  char text[64];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", when.tm_year + 1900, when.tm_mon + 1,
                when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  for (int i = FindField(id); i >= 0; i = FindField(id, i + 1)) {
    if (m_fields[i].type != kDbFieldDateTime)
      return;
    m_values[i] = text;
  }
}

void CResultDbDataStructure::SetDoubleField(int id, double value, int occurrence) {
  if (id == kDbIdNone)
    return;
  const std::string text = Decimal(value);
  int seen = 0;
  for (int i = FindField(id); i >= 0; i = FindField(id, i + 1), ++seen) {
    if (m_fields[i].type != kDbFieldDecimal)
      return;
    if (occurrence == -1 || seen == occurrence)
      m_values[i] = text;
  }
}

void CResultDbDataStructure::SetDoubleAt(int index, double value) {
  if (index >= 0 && static_cast<size_t>(index) < m_values.size())
    m_values[index] = Decimal(value);
}

void CResultDbDataStructure::SetIntField(int id, int value) {
  if (id == kDbIdNone)
    return;
  for (int i = FindField(id); i >= 0; i = FindField(id, i + 1)) {
    if (m_fields[i].type != kDbFieldInteger)
      return;
    m_values[i] = std::to_string(value);
  }
}

void CResultDbDataStructure::SetIntAt(int index, int value) {
  if (index >= 0 && static_cast<size_t>(index) < m_values.size())
    m_values[index] = std::to_string(value);
}

void CResultDbDataStructure::ChangeFieldId(int oldId, int newId) {
  for (size_t i = m_fields.size(); i-- > 0;) {
    if (m_fields[i].id == oldId) {
      m_fields[i].id = newId;
      return;
    }
  }
}

std::string CResultDbDataStructure::BuildText() const {
  std::string text;
  for (size_t i = 1; i < m_values.size(); ++i) {
    if (m_fields[i].id == kDbIdLineBreak && m_values[i] == "\n") {
      // Column 0 of the next line is never written.
      text += "\r\n";
      ++i;
      continue;
    }
    text += ColumnText(m_values[i], m_fields[i].id);
    text += ',';
  }
  return text;
}

std::string CResultDbDataStructure::WriteToFile(const std::string& path) const {
  const std::string text = BuildText();
  const std::string line = text + "\r\n";
  for (int attempt = 0; attempt < kResultDbWriteAttempts; ++attempt) {
    const int fd = plat::OpenAppendFile(path);
    if (fd >= 0) {
      // Stations share the database file: a record goes in whole, never
      // interleaved with another station's.
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const ssize_t written = ::write(fd, line.data(), line.size());
        const bool complete = written == static_cast<ssize_t>(line.size());
        const bool closed = ::close(fd) == 0;
        if (complete && closed)
          return std::string();
        // A partial record is not written again: a second copy would follow it.
        Log_Msg("ResultDb: writing to " + path + " failed");
        return text;
      }
      ::close(fd);
    }
    plat::SleepMs(kResultDbWritePauseMs);
  }
  return text;
}

CResultDbDataStructureCvr1::CResultDbDataStructureCvr1() {
  static const std::vector<ResultDbField> layout = BuildRuns({kCvr1});
  AppendFields(layout);
  InitValues();
}

namespace {

const std::vector<ResultDbField>& Cvr2Fields(int type) {
  static std::once_flag once;
  // Index 0 holds the layout of every unknown type.
  static std::array<std::vector<ResultDbField>, std::size(kCvr2Layouts) + 1> layouts;
  std::call_once(once, [] {
    layouts[0] = BuildRuns({kHead, kB7, kTail});
    for (size_t i = 0; i < std::size(kCvr2Layouts); ++i) {
      const Cvr2Layout& l = kCvr2Layouts[i];
      std::vector<ResultDbField> fields = BuildRuns({kHead, kBodies[l.body], kTail});
      const auto lineBreak = [&fields] {
        fields.push_back({fields.back().column + 1, kDbIdLineBreak, kDbFieldText});
      };
      if (l.secondBody >= 0) {
        lineBreak();
        const std::vector<ResultDbField> second = BuildRuns({kHeadSecond, kBodies[l.secondBody], kTail});
        fields.insert(fields.end(), second.begin(), second.end());
      }
      if (l.doubled) {
        const std::vector<ResultDbField> first = fields;
        lineBreak();
        fields.insert(fields.end(), first.begin(), first.end());
      }
      layouts[i + 1] = std::move(fields);
    }
  });
  for (size_t i = 0; i < std::size(kCvr2Layouts); ++i) {
    if (kCvr2Layouts[i].type == type)
      return layouts[i + 1];
  }
  return layouts[0];
}

}  // namespace

CResultDbDataStructureCvr2::CResultDbDataStructureCvr2(int type) : m_type(type) {
  AppendFields(Cvr2Fields(type));
  InitValues();
  SetTextField(kDbIdLineBreak, "\n");
}

int ResultDbTypeNumber(std::string_view resultDbType) {
  const std::string name(resultDbType);
  for (const Cvr2Layout& layout : kCvr2Layouts) {
    if (name.size() == std::strlen(layout.name) && ::strcasecmp(name.c_str(), layout.name) == 0)
      return layout.type;
  }
  return 0;
}

std::unique_ptr<CResultDbDataStructure> SelectResultDbStructure(std::string_view resultDbType) {
  const int type = ResultDbTypeNumber(resultDbType);
  if (type == 0)
    return std::make_unique<CResultDbDataStructureCvr1>();
  return std::make_unique<CResultDbDataStructureCvr2>(type);
}

void SelectResultDbStructure(CFidelloWorker& run) {
  run.m_resultDb = SelectResultDbStructure(run.m_pShared->m_setup.ResultDbType);
}

}  // namespace qln::worker
