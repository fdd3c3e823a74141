// The CheckVisually proxy task and its launcher.
#include "tasks/TaskCheckVisually.h"

#include <memory>

namespace qln::worker {

CTaskCheckVisually::CTaskCheckVisually(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = "64. Check Visually";
  m_nErrorNumber = 1125;
  m_bAutoClose = true;
}

CTaskCheckVisually::~CTaskCheckVisually() = default;

}  // namespace qln::worker
