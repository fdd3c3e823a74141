// The paper sensor test: a proxy of Panelprobe's interactive item, which
// leaves one entry per sensor it tested; one result line per entry.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskCheckSensorNumber = 44;

class CTaskCheckSensor : public CTaskLoadDLL {
 public:
  explicit CTaskCheckSensor(CScanner* scanner);
  ~CTaskCheckSensor() override;

  void SaveResultSpecial() override;
};

}  // namespace qln::worker
