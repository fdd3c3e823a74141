// The shared set-up of the Tremora and Gridstep proxy tasks.
#include "tasks/MechanicalProxyKinds.h"

#include <cstdio>
#include <utility>

#include "Sharedstate/Logger.h"

namespace qln::worker {

// Sets up two proxy tasks over the shared DLL task base, each with its DLL name, the caller's
// title and error number 0. The Tremora constructor also takes ownership of the caller's result
// object. The Gridstep task can present its scanner as a MechanicalScanner, made of one stored
// answer and one callback.
CTaskTremoraProxy::CTaskTremoraProxy(CScanner* scanner, const char* title, std::unique_ptr<CResults_Base> results)
    : CTaskLoadDLL(scanner) {
  m_strDllName = "Tremora.dll";
  m_strTitle = title;
  m_nErrorNumber = 0;
  m_pResults = std::move(results);
  char text[64];
  // The address comes from the member because the move has already emptied the parameter.
  std::snprintf(text, sizeof text, "m_ptrResults = %p", static_cast<const void*>(m_pResults.get()));
  Log_Msg(text);
}

CTaskGridstepProxy::CTaskGridstepProxy(CScanner* scanner, const char* title) : CTaskLoadDLL(scanner) {
  m_strDllName = "Gridstep.dll";
  m_strTitle = title;
  m_nErrorNumber = 0;
}

MechanicalScanner CTaskGridstepProxy::ScannerView() const {
  MechanicalScanner scanner;
  scanner.sideNames = m_ptrScanner->IsType3Or8Or9();
  // The callback captures this and asks the scanner at each call, so the view must not outlive the
  // task. A failed lookup gives -1.
  scanner.modeIndex = [this](int dpi) {
    int index = -1;
    if (m_ptrScanner->FindDpiModeIndex(dpi, &index) != 0)
      return -1;
    return index;
  };
  return scanner;
}

}  // namespace qln::worker
