// The plot of up to 15 named curves of doubles over one index axis: a zoom
// slider with two arrow boxes above it, a legend whose lines switch their
// curves on and off, a background colour per index, cross marks at marked
// indices and a "Please Wait" state. A click in the plot zooms in on the
// index clicked, a right click zooms out; the index under the cursor is
// written into the top left corner of the picture. The star test plot
// derives from it and fills its curves.
#pragma once
#include <QPolygon>

#include <array>
#include <span>
#include <string>
#include <vector>

#include "optotune/controls/SymbolTestControl.h"

namespace qln::viewer {

using controls::COLORREF;

class CHorizontalZoomDouble_Control : public optotune::CSymbolTestControl {
public:
    static constexpr int kChannels = 15;
    static constexpr COLORREF kNoColour = 0xFFFFFF;
    // Indices a view must hold for a click to zoom in further.
    static constexpr int kMinZoomView = 10;

    struct Channel {
        // Empty: no legend line.
        std::string name;
        // count entries (none when count is 0 or below).
        std::vector<double> values;
        int count = -1;
        COLORREF colour = 0;
        bool show = false;
        bool wrap = false;
    };

    explicit CHorizontalZoomDouble_Control(QWidget* parent = nullptr);
    ~CHorizontalZoomDouble_Control() override;

    // row 0-14 (others are ignored). Copies the name and count values
    // (when given and count > 0) and shows the channel; row 0 also gives the
    // data length, zoom 1 and the centre count / 2. Does not redraw.
    void SetChannel(int row, const char* name, COLORREF colour, const double* values, int count);
    // The colour channel row starts with: red, green, blue, red, ...
    static COLORREF DefaultColour(int row);

    void PrintContent(QPainter* dc, int copyIndex) override;
    bool DrawTest(QPainter* dc, int width, int height) override;
    void OnLButtonDblClk(unsigned buttons, QPoint point) override;
    void OnLButtonDown(unsigned buttons, QPoint point) override;
    void OnLButtonUp(unsigned buttons, QPoint point) override;
    void OnMouseMove(unsigned buttons, QPoint point) override;
    void OnRButtonDblClk(unsigned buttons, QPoint point) override;
    void OnRButtonDown(unsigned buttons, QPoint point) override;
    void OnRButtonUp(unsigned buttons, QPoint point) override;

    // Slider band and geometry of the last drawing, for the owner's tests of
    // where a click lands.
    const controls::GdiRect& ThumbRect() const { return m_rcThumb; }
    const controls::GdiRect& LeftArrowRect() const { return m_rcLeftArrow; }
    const controls::GdiRect& RightArrowRect() const { return m_rcRightArrow; }
    int TextLineHeight() const { return m_iTextLineHeight; }

    std::array<Channel, kChannels> m_channels;
    int m_iDataLength = 0;
    int m_iCenter = -1;
    int m_iZoom = -1;
    double m_dTopValue = 5.0;
    double m_dBottomValue = -5.0;
    // One colour per index, the caller's; an index beyond it has no colour.
    std::span<const int> m_backgroundColours;
    // Indices that get a cross mark (outside the data they get none).
    std::vector<int> m_marks;
    bool m_bWaiting = false;
    std::string m_waitingText;
    bool m_bDragging = false;

protected:
    // The indices shown and the pixels per index; false when the view holds
    // fewer than two indices (nothing but frame, slider and scales is drawn).
    struct View {
        int first = 0;
        int last = 0;
        double step = 0;
    };
    bool CurrentView(View& view) const;
    int IndexX(const View& view, int index) const;
    // The view width data length / zoom (the data length while the zoom is unset).
    int ViewWidth() const;
    // Centre between lo and hi (lo first).
    void ClampCenter(int lo, int hi);

    // The plot's size of the last drawing (its margins: m_iMarginX, m_iMarginY).
    int m_iPlotWidth = 0;
    int m_iPlotHeight = 0;
    int m_iTextLineHeight = 0;

private:
    void DrawCurve(QPainter& dc, const Channel& channel, const View& view);
    bool InBand(int y) const;

    int m_iSliderTop = -1;
    int m_iSliderBottom = -1;
    int m_iSliderLeft = -1;
    int m_iSliderRight = -1;
    controls::GdiRect m_rcThumb;
    controls::GdiRect m_rcLeftArrow;
    controls::GdiRect m_rcRightArrow;
    // Kept between drawings, so a redraw of many values allocates nothing.
    QPolygon m_points;
};

}  // namespace qln::viewer
