// The arithmetic of the picture view, without widgets: which picture pixel a
// client pixel shows, how the view is held on the picture, the scroll bars'
// settings and moves, and how far the zoom may go.
#pragma once
#include <cstdint>
#include <vector>

namespace qln::controls::view {

// Picture position at client pixel p: centre + (p - clientSize / 2) / zoom.
double ClientToPicture(double centre, int p, int clientSize, double zoom);

// The integer part of a position (-1 between -1 and 0), held inside the int
// range.
int PictureIndex(double position);

// Per client pixel the picture index it shows, -1 where it shows no picture
// (before 0 or at pictureSize and beyond): the index of client pixel j is
// that of centre - clientSize / zoom * 0.5 + j / zoom.
void ReduceAxis(double centre, double zoom, int clientSize, int pictureSize, std::vector<int>& indices);

// The view along one axis held on the picture: a picture narrower than the
// view is centred and its bar hidden; otherwise the centre stays between half
// a view from either end.
struct AxisFit {
    double centre = 0.0;
    bool barShown = true;
};
AxisFit FitAxis(double centre, int clientSize, int pictureSize, double zoom);

// A scroll bar over the picture: range 0 to pictureSize, the page the view
// shows, the position of the view's first pixel; limit is the last position
// the page allows.
struct BarSetting {
    int minimum = 0;
    int maximum = 0;
    int page = 1;
    int position = 0;
    int Limit() const { return maximum - page + 1 > minimum ? maximum - page + 1 : minimum; }
};
BarSetting ScrollBarFor(int pictureSize, int clientSize, double zoom, double centre);

enum ScrollRequest : int {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};
// The position a scroll request moves to (the same position when it does not
// move): a line is a tenth of the page.
int ScrollTo(int request, int position, int minimum, int limit, int page, int trackPosition);

// True while every position the view computes with this zoom stays inside
// the int range.
bool ZoomInRange(double zoom, double centreX, double centreY, int width, int height);
// zoom * factor, or zoom itself where that would leave the range.
double ChangeZoom(double zoom, double factor, double centreX, double centreY, int width, int height);

// First and last picture index the view shows along an axis: from the
// centre and zoom while the bar is shown, else the whole picture.
struct Span {
    int first = 0;
    int last = 0;
};
Span VisibleSpan(double centre, int clientSize, double zoom, bool barShown, int pictureSize);

// The thumbnail of the overview: scale and origin of a picture fitted into a
// box (scale s = min(box height / picture height, (client width - 19) /
// picture width), centred in the box).
struct Thumbnail {
    double scale = 0.0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
Thumbnail FitThumbnail(int boxLeft, int boxTop, int boxRight, int boxBottom, int clientWidth, int pictureWidth,
                       int pictureHeight);

}  // namespace qln::controls::view
