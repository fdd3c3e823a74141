#include "controls/SymbolControl.h"

#include <QPalette>

namespace qln::controls {

bool CSymbolControl::DrawTest(QPainter* dc, int width, int height)
{
    // The box is filled anew at every drawing, so a changed state replaces
    // the symbol before it.
    const COLORREF face = RefFromColor(palette().color(QPalette::Button));
    SelectNewPen(dc, 0, face, 1);
    SelectNewBrush(dc, face);
    dc->fillRect(QRect(0, 0, width, height), ColorFromRef(face));
    DeletePen(dc);
    DeleteBrush(dc);
    SelectNewPen(dc, 0, Rgb(0, 0, 0), 1);
    if (!m_pSymbolDrawer)
        m_pSymbolDrawer = std::make_unique<CSymbolPainter>(this);
    m_pSymbolDrawer->DrawTestSymbol(m_iState, dc, width / 2, height / 2, m_iSymbolSize, 1, 0);
    DeletePen(dc);
    return true;
}

}  // namespace qln::controls
