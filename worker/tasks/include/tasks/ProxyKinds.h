// Proxy tasks that differ only in their item: the focus jig items of
// Checkbench, which leave a focus record, and the two A2 adjustment items of
// Sidetrim, which share the light path result lines.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

class CTaskFocusJigProxy : public CTaskLoadDLL {
 public:
  CTaskFocusJigProxy(CScanner* scanner, const char* title);
  ~CTaskFocusJigProxy() override;

  // The focus homogeneity and MTF lines of every camera.
  void SaveResultSpecial() override;
};

class CTaskLightPathProxy : public CTaskLoadDLL {
 public:
  CTaskLightPathProxy(CScanner* scanner, const char* title, int32_t errorNumber);
  ~CTaskLightPathProxy() override;

  // The SWU, scan-line and mirror carriage pairs with their limits.
  void SaveResultSpecial() override;
};

}  // namespace qln::worker
