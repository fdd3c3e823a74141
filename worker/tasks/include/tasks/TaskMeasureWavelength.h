// The wavelength measurement: a proxy of Checkbench's item, which writes its
// own result lines and fills the result record.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskMeasureWavelengthNumber = 82;

class CTaskMeasureWavelength : public CTaskLoadDLL {
 public:
  explicit CTaskMeasureWavelength(CScanner* scanner);
  ~CTaskMeasureWavelength() override;

  void SaveResultSpecial() override {}
};

}  // namespace qln::worker
