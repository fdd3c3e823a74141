// The fan speed test: a proxy of Panelprobe's item.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskFanSpeedTestNumber = 53;

class CTaskFanSpeedTest : public CTaskLoadDLL {
 public:
  explicit CTaskFanSpeedTest(CScanner* scanner);
  ~CTaskFanSpeedTest() override;

  void SaveResultSpecial() override {}
};

}  // namespace qln::worker
