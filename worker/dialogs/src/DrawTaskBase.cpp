// The base of the drawings: the part the run state needs, without Qt.
#include "dialogs/DrawTaskBase.h"

namespace qln::worker {

CDrawTaskBase::CDrawTaskBase() = default;

CDrawTaskBase::~CDrawTaskBase() = default;

// The flag is set before the hook runs, so a hook that checks it already sees the change. With no
// hook installed the flag alone records it.
void CDrawTaskBase::ReDraw(const std::string& argument) {
  m_bChanged = true;
  if (m_changeHook) m_changeHook("ReDraw", argument);
}

// The grid is painted first and the graphs in list order, so a later graph covers an earlier one.
// The grid may be null; a graph entry may not.
void CDrawTaskBase::Draw(CDrawSurface& surface) {
  if (m_pGrid) m_pGrid->Draw(surface);
  for (const std::unique_ptr<CDrawGraphBase>& graph : m_graphs) graph->Draw(surface);
}

// Input does nothing by default; a drawing that reacts overrides the handlers it needs.
void CDrawTaskBase::ZoomIn(bool, int, int) {}
void CDrawTaskBase::ZoomOut(bool, int, int) {}
void CDrawTaskBase::OnHScroll(int) {}
void CDrawTaskBase::OnVScroll(int) {}
void CDrawTaskBase::OnLButtonDblClk(uint32_t, int, int) {}
void CDrawTaskBase::OnLButtonDown(uint32_t, int, int) {}
void CDrawTaskBase::OnLButtonUp(uint32_t, int, int) {}
void CDrawTaskBase::OnMouseMove(uint32_t, int, int) {}
void CDrawTaskBase::OnRButtonDown(uint32_t, int, int) {}
void CDrawTaskBase::OnRButtonUp(uint32_t, int, int) {}

}  // namespace qln::worker
