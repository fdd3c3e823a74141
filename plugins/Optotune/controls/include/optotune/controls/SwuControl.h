// The scan width gauge of the oscilloscope dialogs: a vertical scale from -3
// to +3 with a red-green-red colour bar, the deviation mark (black) and the
// centring mark (blue) and the optimal value; instead of it on request a
// level bar with its maximum, the cross-stitch view or the scanner's gain
// and offset listing. It prints as a picture of itself.
#pragma once
#include <memory>
#include <string>

#include "optotune/controls/SwuSources.h"
#include "optotune/controls/SymbolTestControl.h"
#include "statistics/Statistics.h"

class CGainOffset;
class CScanner;

namespace qln::optotune {

class CSWU_Control : public CSymbolTestControl {
public:
    explicit CSWU_Control(QWidget* parent = nullptr);
    ~CSWU_Control() override;

    void PrintContent(QPainter* dc, int copyIndex) override;
    bool DrawTest(QPainter* dc, int width, int height) override;
    void UpdateFaceColour();

    // The lines of the gain and offset listing of the table (cameras
    // separated by an empty line), as drawn and as the box shows them.
    static std::string GainOffsetText(const CGainOffset& table);

    const ISwuValues* m_pMeasurement = nullptr;
    bool m_bShowMarks = false;
    COLORREF m_crFace = 0;
    const ICrossStitchValues* m_pStitchAnalysis = nullptr;
    // The transition shown (null, negative or beyond the analysis: the first).
    const int* m_pStitchSelection = nullptr;
    bool m_bShowGainOffset = false;
    CScanner* m_pScanner = nullptr;
    std::unique_ptr<CGainOffset> m_pGainOffset;
    double m_dCentre = -1001.0;
    bool m_bShowLevel = false;
    CMovingAverage m_Level;
    double m_dLevelMax = 0.0;
    const ILevelSource* m_pLevelSource = nullptr;
    COLORREF m_crLevelHigh = 0x7FFF7F;
    COLORREF m_crLevelLow = 0x7FFFFF;
    double m_dLevelRange = 100.0;

private:
    void Background(QPainter* dc, int w, int h);
    void Text(QPainter* dc, int x, int y, const std::string& text, unsigned align);
    void DrawMain(QPainter* dc, int w, int h);
    void DrawMark(QPainter* dc, int w, int h, double value, bool deviation);
    void DrawLevel(QPainter* dc, int w, int h);
    void DrawStitch(QPainter* dc, int w, int h);
    void DrawGainOffset(QPainter* dc, int w, int h);
    // The listing's box went out since m_bShowGainOffset was last switched on.
    bool m_bGainOffsetBoxShown = false;
};

}  // namespace qln::optotune
