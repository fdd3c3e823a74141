// The arithmetic the two light path views draw with, without Qt: the rows a
// strip holds, a strip's section (one line's values per colour), the plot
// half a strip is drawn in and the picture position of a click.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

class CPicture;

namespace qln::camera::views {

// Lines a picture holds in its buffer: its height, cut to the whole lines
// of the block (0 without buffer, width or known pixel kind).
int32_t HeldRows(const CPicture& picture);
// One line's values per colour (grey pictures give the value three times);
// empty for a line the picture does not hold.
std::array<std::vector<uint8_t>, 3> Section(const CPicture& picture, int32_t line);
// The grey mean of every column of a picture's first line (the light profile).
std::vector<uint8_t> LightProfile(const CPicture& picture);

// A rectangle left, top, right, bottom (right and bottom excluded).
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The picture position under a point of a box the picture is stretched
// into; false when the point lies outside the box or the picture is empty.
bool BoxToPicture(const Box& box, int pictureWidth, int pictureHeight, int x, int y, int& px, int& py);

// Value v of [low, high] on a scale of n pixels (clamped to the scale).
int Scale(double v, double low, double high, int n);

}  // namespace qln::camera::views
