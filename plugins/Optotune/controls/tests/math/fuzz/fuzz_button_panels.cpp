// The button panels' arithmetic over what reaches it from outside: the
// scanner's light level buffer (64 bytes), its camera count, the panel size
// and the click position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "optotune/controls/ButtonMath.h"

using namespace qln::optotune;

namespace {
// Consumes up to four bytes from the front of the input and leaves data and size at the rest. With
// fewer than four left the missing bytes stay zero, so an exhausted input yields 0 and no input is
// too short. Going through memcpy keeps the read valid at any alignment.
int Take(const uint8_t*& data, size_t& size)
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
    // The remainder keeps the sign of the value, so negative input reaches the layout code too:
    // cameras covers -11 to 11, width and height -4999 to 4999.
    const int cameras = Take(data, size) % 12;
    const int width = Take(data, size) % 5000;
    const int height = Take(data, size) % 5000;
    const int x = Take(data, size) % 6000;
    const int y = Take(data, size) % 6000;
    // Zero-filled first, because fewer bytes than the buffer holds may be left after the five
    // values.
    uint8_t buffer[kLightCurrentBytes] = {};
    std::memcpy(buffer, data, size < sizeof buffer ? size : sizeof buffer);

    int levels[kPanelCameras][3];
    UnpackLightCurrents(buffer, levels);
    const auto transfer = PackLevels(levels, cameras);
    for (size_t i = 0; i < transfer.size(); i += 2)
        Check(transfer[i] == 0);

    // The two outputs are checked only after a reported hit; a miss promises nothing about them.
    int camera = -1, side = -1;
    if (CameraSideHit(x, y, width, height, cameras, camera, side))
        Check(camera >= 0 && camera < cameras && camera < kPanelCameras && (side == 0 || side == 1));
    const CameraSideLayout sides = LayoutCameraSide(width, height, cameras);
    const LightLevelLayout light = LayoutLightLevels(width, height, cameras);
    const GainOffsetLayout gain = LayoutGainOffset(width, height, cameras);
    const VerticalLayout vertical = LayoutVerticalAlignment(width, height, cameras);
    const OapGeometry oap = LayoutOap(width, height, levels[0][0] - 32768.0, levels[1][1] / 7.0, -levels[2][2] / 3.0);
    int hits = 0;
    for (int i = 0; i < kPanelCameras; ++i)
        hits += sides.align[i].Contains(x, y) + light.cameras[i].Contains(x, y) + gain.cameras[i].Contains(x, y) +
                vertical.up[i].Contains(x, y);
    const auto digits = SplitDigits(x - y);
    Check(JoinDigits(digits[0], digits[1], digits[2]) >= 0 && JoinDigits(digits[0], digits[1], digits[2]) <= 255);
    Check(DigitUp(x % 12, y & 1) >= 0 && DigitDown(x % 12, y & 1) <= 9);
    // The shift binds tighter than the comparison, so the sum is compared with 2 to the power of
    // 30.
    return hits + FollowLabel(oap.left.x, oap.right.x) > 1 << 30;
}
