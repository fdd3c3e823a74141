// The live helpers of the three-camera analysis: the colour spread of the
// focus contrast, the automatic camera motor step, the curve recorder's
// allocation and two small arithmetic helpers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "cameraalignment/C3X.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "src/Format.h"

using qln::camalign::Format;

// Writes the camera's pixel range in m_ColorSpreadLine and keeps its largest spread and smallest
// contrast. A range that starts without red contrast copies the last value of the range before it,
// so the cameras have to be measured in ascending order.
void C3X::MeasureColorSpread(CContScan& scan, int camera)
{
    if (camera < 0 || camera >= 8)
        return;
    // Set ahead of the check for empty lines, so a camera without contrast lines reports 0.
    m_dMtfMin[camera] = 0.0;
    if (m_ContrastLine[0].empty() || m_ContrastLine[1].empty() || m_ContrastLine[2].empty() ||
        m_ColorSpreadLine.empty())
        return;
    m_dColorSpreadMax[camera] = 0.0;
    // Starts above the largest possible contrast (255 / 205, about 1.24), so the first computed
    // pixel replaces it.
    m_dMtfMin[camera] = 100.0;
    const CPicture& pic = scan.m_Pic;
    const size_t size = std::min({m_ContrastLine[0].size(), m_ContrastLine[1].size(), m_ContrastLine[2].size(),
                                  m_ColorSpreadLine.size()});
    const int from = std::max(camera > 0 ? pic.SumCameraPixels(camera - 1) : 0, 0);
    const int to = std::min(pic.SumCameraPixels(camera), static_cast<int>(size));
    // The contrast lines hold long runs of one value: a pixel whose three
    // values equal the last computed ones takes its result.
    int lastR = -1, lastG = -1, lastB = -1;
    uint8_t lastSpread = 0;
    const uint8_t* red = m_ContrastLine[0].data();
    const uint8_t* green = m_ContrastLine[1].data();
    const uint8_t* blue = m_ContrastLine[2].data();
    uint8_t* spread = m_ColorSpreadLine.data();
    for (int p = from; p < to; ++p) {
        if (red[p] == 0) {
            // A run without red contrast carries the value before it.
            int q = p;
            uint64_t eight = 0;
            // The bound is tested before the copy, so the eight bytes read stay inside the range;
            // the next loop takes the remainder singly.
            while (q + 8 <= to && (std::memcpy(&eight, red + q, 8), eight == 0))
                q += 8;
            while (q < to && red[q] == 0)
                ++q;
            std::memset(spread + p, p > 0 ? spread[p - 1] : 0, static_cast<size_t>(q - p));
            p = q - 1;
            continue;
        }
        if (red[p] == lastR && green[p] == lastG && blue[p] == lastB) {
            spread[p] = lastSpread;
            continue;
        }
        lastR = red[p];
        lastG = green[p];
        lastB = blue[p];
        // Values 205, 205, 0 give 1, 1, 0 with mean 0.667; the largest deviation is 0.667, stored
        // as 66, and the minimum becomes 0.
        const double v[3] = {lastR / 205.0, lastG / 205.0, lastB / 205.0};
        const double m = (v[0] + v[1] + v[2]) / 3.0;
        double largest = 0.0;
        for (double x : v) {
            const double d = std::fabs(x - m);
            largest = std::max(largest, d);
            if (d > m_dColorSpreadMax[camera])
                m_dColorSpreadMax[camera] = d;
            if (x < m_dMtfMin[camera])
                m_dMtfMin[camera] = x;
        }
        lastSpread = static_cast<uint8_t>(std::min(static_cast<int>(100.0 * largest), 255));
        spread[p] = lastSpread;
    }
}

// Called once per analysis: each valid call feeds the mean of the middle line heights, but the
// motor moves on the 30th call and then every 30 calls, so the picture can follow a move before
// the next one.
void C3X::StepCameraMotor(CContScan& scan)
{
    const int k = scan.m_iSelectedCamera;
    if (!m_bMotorSized) {
        m_maMotor.Init(10);
        m_bMotorSized = true;
    }
    if (k < 0 || k >= 8 || m_iMotorSide < 0 || m_iMotorSide >= 3) {
        Log_Msg(Format("C3X::StepCameraMotor: no camera %d side %d", k, m_iMotorSide));
        return;
    }
    m_maMotor.Add(m_X.m_dYH[k][m_iMotorSide]);
    const double mean = m_maMotor.GetMean();
    int& countdown = MotorCountdown();
    if (--countdown > 0)
        return;
    countdown = 30;
    CScanner* scanner = scan.m_ptrScanner;
    int distance = 1000;
    // Near the target the step shrinks with the error: a mean of 0.25 moves 500, 0.1 moves 200.
    // This is also the last step, as it clears m_bAutoMotor.
    if (std::fabs(mean) <= 0.25) {
        // The ring's sum carries rounding: ten 0.1s average to just below 0.1,
        // which must still move 200.
        distance = static_cast<int>(std::fabs(mean) * 1000.0 * 4.0 + 1e-6) / 2;
        m_bAutoMotor = false;
    }
    Log_Msg(Format("C3X::StepCameraMotor camera %c mean %.3f move %d %s", 'A' + k, mean, distance,
                   mean > 0 ? "backward" : "forward"));
    if (!scanner)
        return;
    if (mean > 0)
        scanner->MoveCameraMotorBackward(k, distance);
    else
        scanner->MoveCameraMotorForward(k, distance);
}

// The points need different x values, since their difference is the divisor. (1, 3) and (3, 7)
// give slope 2 and intercept 1.
void C3X::LineFromTwoPoints(double x1, double y1, double x2, double y2, double& slope, double& intercept)
{
    slope = (y2 - y1) / (x2 - x1);
    intercept = y1 - slope * x1;
}

void ClampShort(short& value, short low, short high)
{
    if (value < low)
        value = low;
    if (value > high)
        value = high;
}

// The four series of a camera lie together from index camera * 4, which limits the loop to 8
// cameras. Without samples there is no timestamp array.
void C3X_Recorder::Allocate(int channels, int samples)
{
    m_pTimestamps.reset();
    if (samples > 0)
        m_pTimestamps = std::make_unique<int32_t[]>(static_cast<size_t>(samples));
    m_iChannels = channels;
    const int n = std::clamp(channels, 0, 8);
    for (int camera = 0; camera < n; ++camera)
        for (int q = 0; q < 4; ++q)
            for (auto& series : m_Series[camera * 4 + q]) {
                series.Allocate(samples);
                series.m_bRelative = true;
            }
    for (auto& series : m_Extra) {
        series.Allocate(samples);
        series.m_bRelative = false;
    }
}
