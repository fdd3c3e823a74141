// The star test plot: the selected sweep's curves over its rows, the list
// of all sweeps with their state, the application factor, a distance axis
// in centimetres, the overall result, the picture symbol of a scanned sweep
// and the cursor read-out. A click on a list line selects that sweep; in
// picture mode a click in the plot hands the row to the owner.
#pragma once
#include <array>
#include <functional>

#include "viewer/StarTest.h"
#include "viewer/dialogs/HorizontalZoomDouble.h"

namespace qln::viewer {

class CA2_StarTest_Control : public CHorizontalZoomDouble_Control {
public:
    static constexpr COLORREF kPictureColour = controls::Rgb(127, 255, 255);
    static constexpr COLORREF kPictureModeColour = controls::Rgb(127, 255, 127);
    // Sweeps of at most this many rows get neither distance axis nor symbols.
    static constexpr int kMinAxisRows = 100;

    explicit CA2_StarTest_Control(QWidget* parent = nullptr);
    ~CA2_StarTest_Control() override;

    void PrintContent(QPainter* dc, int copyIndex) override;
    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDblClk(unsigned buttons, QPoint point) override;
    void OnLButtonDown(unsigned buttons, QPoint point) override;
    void OnLButtonUp(unsigned buttons, QPoint point) override;
    void OnMouseMove(unsigned buttons, QPoint point) override;
    void OnRButtonDblClk(unsigned buttons, QPoint point) override;
    void OnRButtonDown(unsigned buttons, QPoint point) override;
    void OnRButtonUp(unsigned buttons, QPoint point) override;

    // The selected sweep's channels, row colours and marks; sets the
    // sweep's pass flag from its exceeded segments.
    void BuildCurves();
    void DrawCursorReadout();
    // A click on the last sweep's list line.
    void SelectLastSweep();

    // Where the drawing put the list lines and the picture symbol.
    int ListLineTop(int sweep) const;
    const controls::GdiRect& PictureRect() const { return m_rcPicture; }

    CStarTest* m_pStarTest = nullptr;
    int m_iCursorRow = -1;
    double m_dCursorCm = -1.0;
    bool m_bPictureMode = false;
    bool m_bRememberVisibility = true;
    // The row callback (the dialog opens the picture view of the row).
    std::function<void(int)> m_pfnRow;

private:
    struct SavedShow {
        bool saved = false;
        std::array<bool, kChannels> show{};
    };
    bool InnerPart(QPoint point) const;
    void DrawSweepList(QPainter& dc, int width, int height);
    void DrawDistanceAxis(QPainter& dc, int height);

    SavedShow m_measuredShow;
    SavedShow m_averagedShow;
    controls::GdiRect m_rcPicture{0, 0, 0, 0};
    QPoint m_ptCursor{-1, -1};
    bool m_bCursorShown = false;
};

}  // namespace qln::viewer
