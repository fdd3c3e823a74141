// The A2 camera adjustment collection: a proxy of Sidetrim's item, with the
// result lines of the light path adjustment.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskA2CameraAdjustmentCollectionNumber = 71;

class CTaskA2CameraAdjustmentCollection : public CTaskLoadDLL {
 public:
  explicit CTaskA2CameraAdjustmentCollection(CScanner* scanner);
  ~CTaskA2CameraAdjustmentCollection() override;

  void SaveResultSpecial() override;
};

}  // namespace qln::worker
