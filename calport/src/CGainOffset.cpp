/*
 * Keeps analogue gains and offsets for a number of cameras and builds gamma curves for 8-bit
 * output. Each camera has four groups of eight values, red, green, blue and mono, with the gain at
 * places 0 and 4 of a group and the offset at 1 and 5. The curve is held as doubles and rounded or
 * stretched only when it is written out, so brightness and contrast do not alter the stored table.
 */
#include "calport/CGainOffset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "Sharedstate/Logger.h"

namespace {
constexpr int kGroup = 8;
constexpr int kMono = 3;
const char* const kGroupNames[4] = {"Red  ", "Green", "Blue ", "Mono "};

std::string Format(const char* format, auto... args)
{
    char line[160];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}
}  // namespace

CGainOffset::CGainOffset(int count)
{
    // Must come before the cast: a negative count would turn into a huge size_t.
    if (count < 0)
        throw std::length_error("CGainOffset: negative camera count");
    m_cameras.resize(static_cast<size_t>(count));
}

// Copies just the gain and offset places; the other four of each group keep their values. With
// different camera counts only the cameras both sides have are copied, and a null source changes
// nothing.
void CGainOffset::Copy(const CGainOffset* other)
{
    if (!other)
        return;
    const size_t n = std::min(m_cameras.size(), other->m_cameras.size());
    for (size_t c = 0; c < n; ++c)
        for (int g = 0; g < 4; ++g)
            for (int v : {0, 1, 4, 5})
                m_cameras[c].values[g * kGroup + v] = other->m_cameras[c].values[g * kGroup + v];
}

void CGainOffset::SetPair(int first, int16_t colour, int16_t mono)
{
    for (CameraData& camera : m_cameras)
        for (int g = 0; g < 4; ++g) {
            const int16_t value = g == kMono ? mono : colour;
            // A negative value means leave as it is: Set_Gain(-1, 40) skips the three colour
            // groups and writes 40 to places 24 and 28, the mono gains.
            if (value < 0)
                continue;
            camera.values[g * kGroup + first] = value;
            camera.values[g * kGroup + first + 4] = value;
        }
}

void CGainOffset::Set_Gain(int16_t gain, int16_t monoGain) { SetPair(0, gain, monoGain); }
void CGainOffset::Set_Offset(int16_t offset, int16_t monoOffset) { SetPair(1, offset, monoOffset); }

void CGainOffset::LogValues(bool summary) const
{
    if (summary) {
        Log_Msg("EvenGainRGB  EvenOffsetRGB  EvenGainMONO  EvenOffsetMONO");
        for (size_t c = 0; c < m_cameras.size(); ++c) {
            // The RGB columns come from the first group, red, alone; green and blue appear only in
            // the full listing.
            const int16_t* v = m_cameras[c].values;
            Log_Msg(Format("   %c   %6d  %6d  %6d  %6d", static_cast<char>('A' + c), v[4], v[5], v[kMono * kGroup + 4],
                           v[kMono * kGroup + 5]));
        }
        return;
    }
    Log_Msg("Gain/Offset");
    for (size_t c = 0; c < m_cameras.size(); ++c)
        for (int g = 0; g < 4; ++g) {
            const int16_t* v = m_cameras[c].values + g * kGroup;
            Log_Msg(Format("Camera %c %s Even Odd %3d/%3d  %3d/%3d", static_cast<char>('A' + c), kGroupNames[g], v[4],
                           v[5], v[0], v[1]));
        }
}

CGammaCurve::CGammaCurve(int count)
{
    if (count < 0)
        throw std::length_error("CGammaCurve: negative entry count");
    m_table.resize(static_cast<size_t>(count));
    SetGamma(1.0);
}

bool CGammaCurve::SetGamma(double gamma)
{
    // Keeps the exponent 1 / m_gamma finite: a gamma of 0 is used as 0.1.
    m_gamma = std::clamp(gamma, 0.1, 9.0);
    if (std::fabs(gamma - 1.0) < 0.00001) {
        MakeLinear();
        return true;
    }
    return CalculateGammaCurve();
}

void CGammaCurve::MakeLinear()
{
    // The step is 256 / n, so 256 entries give exactly 0 to 255, while 1024 entries go up by 0.25
    // and end at 255.75. GetGammaCurve rounds that to 256, which is why it clamps to 255.
    const double step = m_table.empty() ? 0.0 : 256.0 / static_cast<double>(m_table.size());
    for (size_t i = 0; i < m_table.size(); ++i)
        m_table[i] = static_cast<double>(i) * step;
}

bool CGammaCurve::CalculateGammaCurve()
{
    if (m_table.empty())
        return true;
    if (m_table.size() < 2) {
        // One entry has no curve: i / (n - 1) would divide by zero.
        MakeLinear();
        return false;
    }
    const double last = static_cast<double>(m_table.size() - 1);
    // With gamma 2.0 and 256 entries, entry 64 becomes 255 * sqrt(64 / 255), about 127.75, and is
    // written out as 128.
    for (size_t i = 0; i < m_table.size(); ++i)
        m_table[i] = std::clamp(255.0 * std::pow(static_cast<double>(i) / last, 1.0 / m_gamma), 0.0, 255.0);
    return true;
}

// The caller provides one byte for every table entry; the size is not passed or checked.
void CGammaCurve::GetGammaCurve(uint8_t* out) const
{
    for (size_t i = 0; i < m_table.size(); ++i)
        out[i] = static_cast<uint8_t>(std::clamp(static_cast<int>(m_table[i] + 0.5), 0, 255));
}

void CGammaCurve::GetBCCurve(uint8_t* out, int brightness, int contrast) const
{
    if (m_table.empty())
        return;
    // Contrast cuts the same amount off both ends: with contrast 27 the span is 201, so 27 maps to
    // 0 and 228 to 255. Brightness is added after the stretch.
    const double span = 255.0 - 2.0 * contrast;
    for (size_t i = 0; i < m_table.size(); ++i) {
        // span is odd, never zero, for a whole-number contrast.
        const double x = (m_table[i] - contrast) * 255.0 / span + brightness + 0.5;
        out[i] = static_cast<uint8_t>(std::clamp(x, 0.0, 255.0));
    }
}
