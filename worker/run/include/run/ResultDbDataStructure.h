#pragma once

#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "seams/ResultDbDataStructure.h"

namespace qln::worker {

// One column of a result-database record. The column number is the position
// within its line and only informs; the field id names what the column holds.
struct ResultDbField {
  int column = 0;
  int id = 0;
  int type = 0;
};

inline constexpr int kDbFieldText = 0;
inline constexpr int kDbFieldDateTime = 1;
inline constexpr int kDbFieldDecimal = 2;
inline constexpr int kDbFieldInteger = 3;

// Field ids with a fixed meaning; the others are measurement values.
inline constexpr int kDbIdNone = 0;
inline constexpr int kDbIdLineBreak = 1;
inline constexpr int kDbIdSerialNumber = 2;
inline constexpr int kDbIdScannerName = 3;
inline constexpr int kDbIdSerialLastChar = 4;
inline constexpr int kDbIdTestCode = 5;
inline constexpr int kDbIdDateTime = 6;
inline constexpr int kDbIdResult = 7;
inline constexpr int kDbIdSecondResult = 8;
inline constexpr int kDbIdProductionLine = 9;
inline constexpr int kDbIdStation = 10;

// Attempts of an append to a database file that another station holds, and
// the pause after each failed one.
inline constexpr int kResultDbWriteAttempts = 4;
inline constexpr unsigned kResultDbWritePauseMs = 500;

// The record of one run for the result database: comma-separated values that
// tasks fill by field id, appended to the database file at the end of a run.
// Tasks see it through the test environment's record, which it stands for.
class CResultDbDataStructure : public ::CResultDbDataStructure {
 public:
  ~CResultDbDataStructure() override = default;
  virtual int GetType() const = 0;

  // One empty value per field; value 0 is "NOT USED" and never written.
  void InitValues();
  // Index of the first field at or after `first` with this id, -1 when none.
  int FindField(int id, int first = 0) const;
  // "??" when the id is missing or its first field is not a text field.
  std::string GetTextField(int id) const;
  bool HasSerialNumber() const;
  bool GetDoubleAt(int index, double& value) const;

  // Every setter by id stops at the first field of that id whose type differs.
  void SetTextField(int id, const std::string& text);
  void SetTextFieldN(int occurrence, int id, const std::string& text);
  void SetDateTimeField(int id, const std::tm& when);
  // Occurrence -1 sets every decimal field of the id.
  void SetDoubleField(int id, double value, int occurrence);
  void SetDoubleAt(int index, double value);
  void SetIntField(int id, int value);
  void SetIntAt(int index, int value);
  void ChangeFieldId(int oldId, int newId);

  // The lines as they go to the file: every value followed by a comma, a
  // line-break field ending the line (without the line end of the last one).
  std::string BuildText() const;
  // Appends the record to the file; an empty text when it was written, the
  // unsaved text when the file stayed locked or could not be written.
  std::string WriteToFile(const std::string& path) const;

  const std::vector<ResultDbField>& Fields() const { return m_fields; }
  const std::vector<std::string>& Values() const { return m_values; }

 protected:
  void AppendFields(std::span<const ResultDbField> fields);

 private:
  std::vector<ResultDbField> m_fields;
  std::vector<std::string> m_values;
};

// One line of 151 columns.
class CResultDbDataStructureCvr1 final : public CResultDbDataStructure {
 public:
  CResultDbDataStructureCvr1();
  int GetType() const override { return 0; }
};

// The layouts of the record types 1 to 22; any other number builds the head,
// an empty body and the tail.
class CResultDbDataStructureCvr2 final : public CResultDbDataStructure {
 public:
  explicit CResultDbDataStructureCvr2(int type);
  int GetType() const override { return m_type; }

 private:
  int m_type;
};

// The type number of a `ResultDbType` name (compared without case), 0 for a
// name that is none of the Cvr2 and Cvr3 layouts (the default "Cvr1").
int ResultDbTypeNumber(std::string_view resultDbType);
// The record of a `ResultDbType` name.
std::unique_ptr<CResultDbDataStructure> SelectResultDbStructure(std::string_view resultDbType);

class CFidelloWorker;
// Gives the run a new record of its setup's `ResultDbType`.
void SelectResultDbStructure(CFidelloWorker& run);

}  // namespace qln::worker
