// The shared proxy kinds: item, record and result lines.
#include "tasks/ProxyKinds.h"

#include <memory>

#include "environment/Ini.h"
#include "results/ResultsCheckItems.h"
#include "tasks/ProxyResultLines.h"

namespace qln::worker {

// Prepares the focus jig and light path proxies, which differ in DLL, result type and the writer
// their results go to. Each constructor creates the result object that SaveResultSpecial later
// hands to its line writer together with the settings record.
CTaskFocusJigProxy::CTaskFocusJigProxy(CScanner* scanner, const char* title) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = title;
  m_nErrorNumber = 0;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_Focus>();
}

CTaskFocusJigProxy::~CTaskFocusJigProxy() = default;

void CTaskFocusJigProxy::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  // The settings cast is unchecked, so the task must have been given a FocusParamRecord. The
  // results cast is checked: another type becomes null, and the writer then writes nothing.
  WriteFocusJigLines(*m_ptrResultStore, m_strSection, static_cast<const FocusParamRecord*>(m_pSettings.get()),
                     dynamic_cast<const CResults_Focus*>(m_pResults.get()), m_ptrScanner->GetCameraCount());
}

CTaskLightPathProxy::CTaskLightPathProxy(CScanner* scanner, const char* title, int32_t errorNumber)
    : CTaskLoadDLL(scanner) {
  m_strDllName = "Sidetrim.dll";
  m_strTitle = title;
  m_nErrorNumber = errorNumber;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_A2LightPathAdjustment>();
}

CTaskLightPathProxy::~CTaskLightPathProxy() = default;

void CTaskLightPathProxy::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  // The same rule holds here: the settings must be an A2LightPathParamRecord, while results of
  // another type only lead to no lines.
  WriteLightPathLines(*m_ptrResultStore, m_strSection, static_cast<const A2LightPathParamRecord*>(m_pSettings.get()),
                      dynamic_cast<const CResults_A2LightPathAdjustment*>(m_pResults.get()));
}

}  // namespace qln::worker
