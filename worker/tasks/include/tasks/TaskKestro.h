// The camera adjustment tool: a proxy of the only item of Kestro.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskKestroNumber = 42;

class CTaskKestro : public CTaskLoadDLL {
 public:
  explicit CTaskKestro(CScanner* scanner);
  ~CTaskKestro() override;

  void SaveResultSpecial() override {}
};

}  // namespace qln::worker
