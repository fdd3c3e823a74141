// The A2 camera adjustment collection: a proxy of Sidetrim's item, with the
// result lines of the light path adjustment.
#pragma once

#include <cstdint>

#include "tasks/ProxyKinds.h"

namespace qln::worker {

inline constexpr int32_t kTaskA2CameraAdjustmentCollectionNumber = 71;

class CTaskA2CameraAdjustmentCollection : public CTaskLightPathProxy {
 public:
  explicit CTaskA2CameraAdjustmentCollection(CScanner* scanner);
  ~CTaskA2CameraAdjustmentCollection() override;

  void SaveResultSpecial() override;

  // False when the task's settings record is not a light path record (the
  // grid scaling test's companion gets a grid record): no result lines.
  bool m_bLightPathSettings = true;
};

}  // namespace qln::worker
