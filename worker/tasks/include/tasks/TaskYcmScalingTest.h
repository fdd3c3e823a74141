// The Y scaling test over a centimetre pattern of the outside plug-in
// Gridstep, also run as the thin and thick media scan validations.
#pragma once

#include <cstdint>

#include "tasks/MechanicalProxyKinds.h"

class CResults_YcmScalingTest;

namespace qln::worker {

inline constexpr int32_t kTaskYcmScalingTestNumber = 90;
inline constexpr int32_t kTaskThinMediaScanValidationNumber = 96;
inline constexpr int32_t kTaskThickMediaScanValidationNumber = 97;

// Owns seven records, one per entry of the resolution list; the item gets
// the address of the first.
class CTaskYcmScalingTest : public CTaskGridstepProxy {
 public:
  static constexpr int kRecords = 7;

  explicit CTaskYcmScalingTest(CScanner* scanner);
  ~CTaskYcmScalingTest() override;

  void SaveResultSpecial() override;

  // Record i of the seven.
  CResults_YcmScalingTest* Record(int i) const;
};

}  // namespace qln::worker
