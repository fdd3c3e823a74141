#include "controls/PictureViewMath.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qln::controls::view {

namespace {
// Room kept below the int limits for the sums the view forms from a position.
constexpr double kIntLimit = static_cast<double>(INT_MAX) - 4.0;
}  // namespace

double ClientToPicture(double centre, int p, int clientSize, double zoom)
{
    return centre + (p - clientSize / 2) / zoom;
}

int PictureIndex(double position)
{
    if (!(position == position))
        return -1;
    if (position > -1.0 && position < 0.0)
        return -1;
    if (position >= kIntLimit)
        return INT_MAX;
    if (position <= -kIntLimit)
        return INT_MIN + 1;
    return static_cast<int>(position);
}

void ReduceAxis(double centre, double zoom, int clientSize, int pictureSize, std::vector<int>& indices)
{
    indices.assign(static_cast<size_t>(std::max(clientSize, 0)), -1);
    const double start = centre - clientSize / zoom * 0.5;
    for (int j = 0; j < clientSize; ++j) {
        const int index = PictureIndex(start + j / zoom);
        indices[static_cast<size_t>(j)] = index >= 0 && index < pictureSize ? index : -1;
    }
}

AxisFit FitAxis(double centre, int clientSize, int pictureSize, double zoom)
{
    AxisFit fit{centre, true};
    const double w = clientSize / zoom;
    if (PictureIndex(w + 0.999) > pictureSize) {
        fit.centre = pictureSize * 0.5;
        fit.barShown = false;
        return fit;
    }
    if (fit.centre < w / 2)
        fit.centre = w / 2;
    if (PictureIndex(fit.centre + w / 2) > pictureSize)
        fit.centre = pictureSize - w / 2;
    return fit;
}

BarSetting ScrollBarFor(int pictureSize, int clientSize, double zoom, double centre)
{
    BarSetting bar;
    bar.minimum = 0;
    bar.maximum = pictureSize;
    bar.page = std::min(pictureSize, std::max(1, PictureIndex(clientSize / zoom)));
    bar.position = PictureIndex(centre - bar.page / 2);
    return bar;
}

int ScrollTo(int request, int position, int minimum, int limit, int page, int trackPosition)
{
    int64_t p = position;
    switch (request) {
    case SB_LINEUP:
        p = static_cast<int64_t>(position) - page / 10;
        break;
    case SB_LINEDOWN:
        p = static_cast<int64_t>(position) + page / 10;
        break;
    case SB_PAGEUP:
        if (position <= minimum)
            return position;
        p = static_cast<int64_t>(position) - page;
        break;
    case SB_PAGEDOWN:
        if (position >= limit)
            return position;
        p = static_cast<int64_t>(position) + page;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        p = trackPosition;
        break;
    case SB_TOP:
        p = minimum;
        break;
    case SB_BOTTOM:
        p = limit;
        break;
    default:
        return position;
    }
    return static_cast<int>(std::clamp<int64_t>(p, minimum, std::max(minimum, limit)));
}

bool ZoomInRange(double zoom, double centreX, double centreY, int width, int height)
{
    if (!std::isfinite(zoom) || zoom <= 0.0)
        return false;
    const double reachX = std::fabs(centreX) + (std::max(width, 0) + 1.0) / zoom;
    const double reachY = std::fabs(centreY) + (std::max(height, 0) + 1.0) / zoom;
    return reachX < kIntLimit && reachY < kIntLimit;
}

double ChangeZoom(double zoom, double factor, double centreX, double centreY, int width, int height)
{
    const double next = zoom * factor;
    return ZoomInRange(next, centreX, centreY, width, height) ? next : zoom;
}

Span VisibleSpan(double centre, int clientSize, double zoom, bool barShown, int pictureSize)
{
    if (!barShown)
        return {0, pictureSize - 1};
    return {PictureIndex(centre - clientSize / zoom / 2), PictureIndex(centre + clientSize / zoom / 2)};
}

Thumbnail FitThumbnail(int boxLeft, int boxTop, int boxRight, int boxBottom, int clientWidth, int pictureWidth,
                       int pictureHeight)
{
    Thumbnail t;
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return t;
    const int boxWidth = boxRight - boxLeft;
    const int boxHeight = boxBottom - boxTop;
    t.scale = std::min(static_cast<double>(boxHeight) / pictureHeight,
                       static_cast<double>(clientWidth - 19) / pictureWidth);
    if (t.scale <= 0.0)
        return Thumbnail{};
    t.width = static_cast<int>(pictureWidth * t.scale);
    t.height = static_cast<int>(pictureHeight * t.scale);
    t.left = boxLeft + (boxWidth - t.width) / 2;
    t.top = boxTop + (boxHeight - t.height) / 2;
    return t;
}

}  // namespace qln::controls::view
