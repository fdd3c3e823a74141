// The media movement test of the outside plug-in Gridstep.
#pragma once

#include <cstdint>

#include "tasks/MechanicalProxyKinds.h"

class CResults_MediaMovementTest;

namespace qln::worker {

inline constexpr int32_t kTaskMediaMovementTestNumber = 95;

// Owns seven records, one per entry of the resolution list; the item gets
// the address of the first.
class CTaskMediaMovementTest : public CTaskGridstepProxy {
 public:
  static constexpr int kRecords = 7;

  explicit CTaskMediaMovementTest(CScanner* scanner);
  ~CTaskMediaMovementTest() override;

  void SaveResultSpecial() override;

  // Record i of the seven.
  CResults_MediaMovementTest* Record(int i) const;
};

}  // namespace qln::worker
