// The QR code check: a proxy of Checkbench's item; the text it read is the
// task's result line.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskCheck_QR_CodeNumber = 63;

class CTaskCheck_QR_Code : public CTaskLoadDLL {
 public:
  explicit CTaskCheck_QR_Code(CScanner* scanner);
  ~CTaskCheck_QR_Code() override;

  void SaveResultSpecial() override;
};

}  // namespace qln::worker
