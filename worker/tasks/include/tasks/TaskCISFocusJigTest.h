// The CIS focus jig test: a proxy of Checkbench's item.
#pragma once

#include <cstdint>

#include "tasks/ProxyKinds.h"

namespace qln::worker {

inline constexpr int32_t kTaskCISFocusJigTestNumber = 60;

class CTaskCISFocusJigTest : public CTaskFocusJigProxy {
 public:
  explicit CTaskCISFocusJigTest(CScanner* scanner);
  ~CTaskCISFocusJigTest() override;
};

}  // namespace qln::worker
