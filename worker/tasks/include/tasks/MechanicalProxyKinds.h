// What the proxy tasks of the mechanical plug-ins share: the Tremora
// vibration tests their set-up, the Gridstep Y-scale tests their set-up and
// the scanner view their result lines take.
#pragma once

#include <memory>

#include "tasks/A2MechanicalResultLines.h"
#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

class CTaskTremoraProxy : public CTaskLoadDLL {
 protected:
  // Takes the task's one record and logs where it lives.
  CTaskTremoraProxy(CScanner* scanner, const char* title, std::unique_ptr<CResults_Base> results);
};

class CTaskGridstepProxy : public CTaskLoadDLL {
 protected:
  // The records are the kind's own; it puts them in place.
  CTaskGridstepProxy(CScanner* scanner, const char* title);

  // The scanner's side names and DPI modes as the result lines want them.
  MechanicalScanner ScannerView() const;
};

}  // namespace qln::worker
