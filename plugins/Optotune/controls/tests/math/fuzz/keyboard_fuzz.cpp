// The on-screen keyboard's and the focus results' arithmetic over what
// reaches it from outside: the control's size, the click position, the
// layout number, and the focus line with the first camera's ends as the
// scanner delivered them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "optotune/controls/KeyboardMath.h"
#include "optotune/controls/ResultControlMath.h"

using namespace qln::optotune;

namespace {
// Takes the next four bytes as a signed number and moves data and size past them. A short rest is
// padded with zero bytes and an empty one gives 0.
int32_t Take(const uint8_t*& data, size_t& size)
{
    int32_t v = 0;
    const size_t n = size < 4 ? size : 4;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}
void Check(bool ok)
{
    if (!ok)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Only the control's size is reduced, to -4999 to 4999. Layout number, click position and both
    // ends keep the whole 32-bit range, including the extremes where sums could overflow.
    const int layout = Take(data, size);
    const int w = Take(data, size) % 5000;
    const int h = Take(data, size) % 5000;
    const int x = Take(data, size);
    const int y = Take(data, size);
    const int start = Take(data, size);
    const int stop = Take(data, size);

    const KeyLayout keys = LayoutKeys(layout, w, h);
    std::vector<KeyRect> rects;
    for (const KeyDef& k : keys.keys)
        rects.push_back(k.rect);
    const int hit = HitKey(rects, x, y);
    // -1 stands for no key, so the index is checked before it is used on rects.
    Check(hit >= -1 && hit < static_cast<int>(rects.size()));
    if (hit >= 0)
        Check(rects[static_cast<size_t>(hit)].Contains(x, y));
    for (const KeyDef& k : keys.keys)
        Check(SwitchKeyCase(SwitchKeyCase(k.text)) == k.text);

    std::array<PanelArea, kPanelAreas> areas;
    BuildPanelAreas(areas);
    // A width of 1 gives a unit of 0 and a width of 0 or less a negative one, so degenerate sizes
    // reach the hit test and the fill rows as well.
    const double ux = (w - 1) / 12.0;
    const double uy = (h - 1) / 18.0;
    const int area = PanelHit(areas.data(), kPanelAreas, ux, uy, x, y);
    Check(area >= -1 && area < kPanelAreas);
    for (const PanelArea& a : areas)
        for (int s = 0; s < a.m_iShapeCount; ++s)
            for (const FillRow& r : ShapeFillRows(a.m_aShapes[static_cast<size_t>(s)], ux, uy))
                Check(r.x1 >= -1000002 && r.x2 <= 2000001);
    Check(SelectedPair(areas) == kAreaAB);

    // What the seven values left over becomes the focus line. One to three trailing bytes are
    // dropped, and an empty line skips the copy because its data pointer may be null.
    std::vector<int32_t> line(size / 4);
    if (!line.empty())
        std::memcpy(line.data(), data, line.size() * 4);
    const FocusAbsolute m = AbsoluteFocus(line.data(), line.size(), start, stop);
    Check(m.percent >= 0 && m.percent <= 500);
    Check(m.found || m.percent == 0);
    const ElapsedTime t = SplitElapsed(static_cast<uint32_t>(start), static_cast<uint32_t>(stop));
    Check(t.minutes >= 0 && t.minutes < 60 && t.seconds >= 0 && t.seconds < 60);
    return 0;
}
