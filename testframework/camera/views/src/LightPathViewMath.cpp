/*
 * Turns picture blocks into bounded numbers that the plots can draw. HeldRows is the bounds check
 * the picture readers rest on: Section returns three empty vectors for a line outside it, and
 * LightProfile then comes out empty too. BoxToPicture and Scale are plain arithmetic without
 * state.
 */
#include "camera/views/LightPathViewMath.h"

#include <algorithm>
#include <cmath>

#include "pictures/Picture.h"

namespace qln::camera::views {

namespace {
int BytesPerPixel(const CPicture& p)
{
    if (p.m_PicData == PIC_RGB)
        return 3;
    if (p.m_PicData == PIC_GRAY)
        return 1;
    return 0;
}
}  // namespace

int32_t HeldRows(const CPicture& picture)
{
    const int bpp = BytesPerPixel(picture);
    if (!picture.m_Buffer || bpp == 0 || picture.m_iWidth <= 0 || picture.m_iHeight <= 0 || picture.m_iLength <= 0)
        return 0;
    const int64_t line = static_cast<int64_t>(picture.m_iWidth) * bpp;
    // The division drops a partly filled last line: 10 RGB pixels take 30 bytes, so a block of 95
    // bytes holds 3 rows even if the height says 5.
    return static_cast<int32_t>(std::min<int64_t>(picture.m_iHeight, picture.m_iLength / line));
}

std::array<std::vector<uint8_t>, 3> Section(const CPicture& picture, int32_t line)
{
    std::array<std::vector<uint8_t>, 3> out;
    if (line < 0 || line >= HeldRows(picture))
        return out;
    const int bpp = BytesPerPixel(picture);
    const int w = picture.m_iWidth;
    const uint8_t* row = picture.m_Buffer + static_cast<int64_t>(line) * w * bpp;
    for (auto& c : out)
        c.resize(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
            out[static_cast<size_t>(c)][static_cast<size_t>(x)] = row[x * bpp + (bpp == 3 ? c : 0)];
    return out;
}

std::vector<uint8_t> LightProfile(const CPicture& picture)
{
    const auto s = Section(picture, 0);
    std::vector<uint8_t> out(s[0].size());
    for (size_t x = 0; x < out.size(); ++x)
        out[x] = static_cast<uint8_t>((s[0][x] + s[1][x] + s[2][x]) / 3);
    return out;
}

bool BoxToPicture(const Box& box, int pictureWidth, int pictureHeight, int x, int y, int& px, int& py)
{
    if (!box.Contains(x, y) || pictureWidth <= 0 || pictureHeight <= 0 || box.Width() <= 0 || box.Height() <= 0)
        return false;
    // Multiplied before dividing, in 64 bits, to keep precision without overflow: 50 pixels into a
    // box of 200 over a 1000 pixel picture gives column 250.
    px = static_cast<int>(static_cast<int64_t>(x - box.left) * pictureWidth / box.Width());
    py = static_cast<int>(static_cast<int64_t>(y - box.top) * pictureHeight / box.Height());
    px = std::clamp(px, 0, pictureWidth - 1);
    py = std::clamp(py, 0, pictureHeight - 1);
    return true;
}

int Scale(double v, double low, double high, int n)
{
    if (!(high > low) || n <= 0 || !std::isfinite(v))
        return 0;
    const double t = std::clamp((v - low) / (high - low), 0.0, 1.0);
    // With n - 1 the high end lands on the last pixel: for n = 101, halfway gives 50 and high
    // gives 100.
    return static_cast<int>(std::lround(t * (n - 1)));
}

}  // namespace qln::camera::views
