// The arithmetic of the light-profile viewer's plot, without a window: the
// two views, the zoom range and the mouse zoom, scrolling, the scroll bar's
// values, the position text and the value ranges the columns of the scaled
// plot cover.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "viewer/LightProfileFile.h"

namespace qln::viewer {

inline constexpr int kMaxZoomFactor = 33554432;
inline constexpr int kScaledScrollRange = 10000;

// The scroll bar as the window system holds it: range min to max, page, position.
struct ScrollBarState {
    int min = 0;
    int max = 0;
    int page = 1;
    int pos = 0;
};

enum class ScrollCode { LineLeft, LineRight, PageLeft, PageRight, Thumb };

// The smallest and largest value of the indices a column covers.
struct ColumnRange {
    uint8_t min = 0;
    uint8_t max = 0;
};

class LightProfileView {
public:
    enum class Mode { Scaled, OneToOne };

    Mode mode = Mode::Scaled;
    int zoomFactor = 1;
    double low = 0.0;
    double high = 100.0;
    long long centre = 0;
    int clientWidth = 0;   // W
    int clientHeight = 0;  // H

    int PlotWidth() const { return clientWidth - 40; }
    int PlotHeight() const { return clientHeight - 40; }

    // After a load: zoom 1, the whole range, the centre in the middle.
    void Reset(size_t valueCount);
    // "&Change View".
    void ToggleMode(size_t valueCount);
    // "&Zoom All".
    void ZoomAll();
    // A button press at (x, y) of the client area; false when it did not count.
    bool LeftButtonDown(int x, int y);
    bool RightButtonDown(int x, int y);
    // A scroll of the horizontal bar; false for codes that take the default handling.
    bool Scroll(ScrollCode code, int thumbPosition, size_t valueCount);
    ScrollBarState ScrollBar(size_t valueCount) const;
    // The text above the plot's middle.
    std::string PositionText(const LightProfileDescription& d, size_t valueCount) const;

private:
    void ZoomAround(int x, double halfWidth);
};

// The height in the plot (from its top) at which a value is drawn.
inline int ProfileHeight(int value, int plotHeight) { return (256 - value) * plotHeight / 256; }

// The value ranges of the w + 1 columns of the scaled plot of `profile`
// (its first `valueCount` values) for the range low-high in percent and
// the zoom factor, filled from the left when the first shown index lies in
// the profile's lower half, else from the right. `out` gets w + 1 entries.
void ScaledColumnRanges(std::span<const uint8_t> profile, size_t valueCount, int plotWidth, double low,
                        double high, int zoomFactor, std::span<ColumnRange> out);

}  // namespace qln::viewer
