#include "tasks/TaskVisualImageQuality.h"

#include <memory>

#include "results/ResultsProxyItems.h"

namespace qln::worker {

CTaskVisualImageQuality::CTaskVisualImageQuality(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = "62. Visual image Quality";
  // The item reports its own failure codes (the runners put them into the
  // record); a task that could not reach it reports nothing of its own.
  m_nErrorNumber = 0;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_VisualImageQuality>();
}

CTaskVisualImageQuality::~CTaskVisualImageQuality() = default;

bool CTaskVisualImageQuality::SetColorFringeCorrection(bool on, int32_t depth) {
  m_bCFC_Use = on;
  m_iCFC_Depth = depth;
  return m_bCFC_Use;
}

bool CTaskVisualImageQuality::SetLiveAlignment(bool on) {
  m_bLA_Use = on;
  return m_bLA_Use;
}

bool CTaskVisualImageQuality::SetColorSpaceConversion(bool on) {
  m_bCSC_Use = on;
  return m_bCSC_Use;
}

}  // namespace qln::worker
