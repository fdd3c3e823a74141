// The focus results of the 593 oscilloscope dialog: page 0 the focus value
// of every camera and camera transition against its limit, page 1 a
// three-line summary of the first camera. It only draws, and prints as a
// picture of itself.
#pragma once
#include "optotune/controls/SymbolTestControl.h"

class CFocusTest;

namespace qln::optotune {

class C593_FocusResults_Control : public CSymbolTestControl {
public:
    explicit C593_FocusResults_Control(QWidget* parent = nullptr);
    ~C593_FocusResults_Control() override;

    // Page 0 or 1; false (nothing drawn) for any other page.
    bool DrawTest(QPainter* dc, int width, int height) override;
    void PrintContent(QPainter* dc, int copyIndex) override;

    int32_t m_iPage = 0;
    // A colour of the record that no drawing uses.
    COLORREF m_crSpare = 0xFFFFFF;
    // The owner's focus test (not owned; null: nothing but the background).
    const CFocusTest* m_pFocusTest = nullptr;

private:
    void DrawOverview(QPainter* dc);
    void DrawSummary(QPainter* dc);
    void Text(QPainter* dc, int x, int y, const std::string& text, COLORREF colour, unsigned align);
};

}  // namespace qln::optotune
