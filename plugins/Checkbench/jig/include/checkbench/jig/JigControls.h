// The three owner-drawn views of the jig dialogs over a jig test object:
//
// - the profile view: one reference line of the chosen scan type as min-max
//   strokes over the level grid, with the dust curve and marks (Black with
//   Light) or the MTF text and the focus curve (Focus corrected), zoom in
//   and out by clicks and the pixel under the pointer;
// - the result view: every camera's MTF and dust verdict with tick and cross,
//   and camera A's MTF values on the clipboard once per shown result;
// - the patch view: which jig paper the operator has to use next.
//
// The views only read the jig test object, on the dialog's thread while no
// step thread runs; every index stays inside the arrays the object holds.
// One implementation per view; the dialogs' class names are its final
// classes.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "controls/BasicTestControl.h"

namespace qln::optotune {
class CDrawLPF;
}

namespace qln::controls {
class CSymbolPainter;
}

namespace qln::checkbench {

class CCisJigTest;

// The views the profile shows: Black, White, Focus raw, Focus corrected,
// Black without Light, Black with Light; any other number shows the frame
// and the grid only.
bool IsJigProfileView(int view);

// A dust peak as the profile's byte: v x 10 + 100, cut to a whole number,
// kept within 0..255 (a peak far below its average stays at 0 instead of
// wrapping round).
uint8_t DustProfileByte(double peak);

class CJigProfileControl : public controls::CBasicTestControl {
public:
    ~CJigProfileControl() override;

    bool DrawTest(QPainter* dc, int width, int height) override;
    // A double click is not a second zoom step.
    void OnLButtonDblClk(unsigned buttons, QPoint point) override;
    void OnLButtonDown(unsigned buttons, QPoint point) override;
    void OnLButtonUp(unsigned buttons, QPoint point) override;
    void OnMouseMove(unsigned buttons, QPoint point) override;
    void OnRButtonDblClk(unsigned buttons, QPoint point) override;
    void OnRButtonDown(unsigned buttons, QPoint point) override;
    void OnRButtonUp(unsigned buttons, QPoint point) override;
    // Leaving keeps the last readout.
    void OnMouseLeave(unsigned buttons, QPoint point) override;

    // The dialog redraws after setting the view.
    void SetView(int view) { m_iView = view; }
    int GetView() const { return m_iView; }

    // Not owned; the dialog replaces it with every new module.
    CCisJigTest* m_pTest = nullptr;
    // Made on the first drawing; keeps its zoom and centre across modules.
    std::unique_ptr<optotune::CDrawLPF> m_pDrawLPF;
    int m_iView = 0;
    // The line index under the pointer, -1 outside the curves.
    int m_iMousePixel = -1;

protected:
    explicit CJigProfileControl(QWidget* parent);

private:
    bool Inside(QPoint point) const;
    // The pixels of a line of the scan that m_Scan made (0 without one) and
    // whether it was a colour scan.
    int ScanPixelsPerLine() const;
    bool ScanIsColour() const;
    void DrawDust(QPainter* dc, int length);
    void DrawMtf(QPainter* dc);

    // The mask and the dust bytes, as long as the line shown.
    std::vector<uint8_t> m_Marks;
    std::vector<uint8_t> m_DustBytes;
};

class CA2CISJigTestControl final : public CJigProfileControl {
public:
    explicit CA2CISJigTestControl(QWidget* parent = nullptr) : CJigProfileControl(parent) {}
};

class CCISFocusTestJigControl final : public CJigProfileControl {
public:
    explicit CCISFocusTestJigControl(QWidget* parent = nullptr) : CJigProfileControl(parent) {}
};

class CJigResultControl : public controls::CBasicTestControl {
public:
    ~CJigResultControl() override;

    // Draws only while shown (m_bPaintEnabled, which the dialog switches).
    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDown(unsigned buttons, QPoint point) override;

    // Camera A's red, green and blue MTF of the host results record as
    // "%3.4f\t%3.4f\t%3.4f "; empty without that record.
    static std::string ClipboardText(const CCisJigTest& test);

    // Not owned.
    CCisJigTest* m_pTest = nullptr;
    // Made on the first drawing.
    std::unique_ptr<controls::CSymbolPainter> m_pSymbols;

protected:
    explicit CJigResultControl(QWidget* parent);

private:
    // The result whose values were put on the clipboard last: a repaint of
    // the same result leaves whatever the operator copied since.
    const CCisJigTest* m_pCopiedTest = nullptr;
    std::string m_CopiedText;
};

class CA2CISJigResult_Control final : public CJigResultControl {
public:
    explicit CA2CISJigResult_Control(QWidget* parent = nullptr) : CJigResultControl(parent) {}
};

class CCISFocusResult_Control final : public CJigResultControl {
public:
    explicit CCISFocusResult_Control(QWidget* parent = nullptr) : CJigResultControl(parent) {}
};

// The patch kinds the dialog sets.
enum JigPatchKind : int {
    kJigPatchWhite = 1,
    kJigPatchFocus = 2,
    kJigPatchBlack = 4,
};

class CPatch_Control : public controls::CBasicTestControl {
public:
    explicit CPatch_Control(QWidget* parent = nullptr);

    bool DrawTest(QPainter* dc, int width, int height) override;

    // 1 white, 2 focus stripes, 4 black; any other kind shows the caption only.
    int m_iPatchKind = 0;
};

}  // namespace qln::checkbench
