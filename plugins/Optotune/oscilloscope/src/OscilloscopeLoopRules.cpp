#include "optotune/oscilloscope/OscilloscopeLoopRules.h"

#include <cstdio>

#include "Sharedstate/Logger.h"
#include "platform/clock.h"

namespace qln::optotune {
namespace {

void NotBuilt(const char* what)
{
    Log_Msg(std::string("Oscilloscope loop rules: ") + what + " is not built yet");
}

}  // namespace

double SlopeFocus(SlopeFocusHistory&, int, const uint8_t*, int, int, int, double&, double&, int)
{
    NotBuilt("SlopeFocus");
    return -1.0;
}

void SharpnessProfile(const uint8_t*, int, uint8_t*, int, int, int, double, double, int)
{
    NotBuilt("SharpnessProfile");
}

int FocusBarValue(double, double)
{
    NotBuilt("FocusBarValue");
    return 0;
}

PixelWindow SlopeFocusWindow(int, int, double, double)
{
    NotBuilt("SlopeFocusWindow");
    return {};
}

PixelWindow SharpnessWindow(int, int, int, double, double)
{
    NotBuilt("SharpnessWindow");
    return {};
}

CameraLimits LimitsOf(const qln::worker::CameraAdjustmentParamRecord*)
{
    NotBuilt("LimitsOf");
    return {};
}

bool LimitExceeded(double, double)
{
    NotBuilt("LimitExceeded");
    return true;
}

CameraDeviations::CameraDeviations()
{
    for (int c = 0; c < kOscCameras; ++c) {
        width[c] = 1e9;
        widthExceeded[c] = true;
        centre[c] = 1e9;
        centreExceeded[c] = true;
        tilt[c] = 0.0;
        tiltExceeded[c] = false;
    }
}

QlnResult CameraWidthExceededCode()
{
    NotBuilt("CameraWidthExceededCode");
    return 0;
}

QlnResult CameraCentreExceededCode()
{
    NotBuilt("CameraCentreExceededCode");
    return 0;
}

QlnResult VerticalAlignmentFailedCode()
{
    NotBuilt("VerticalAlignmentFailedCode");
    return 0;
}

QlnResult CopyCameraResults(const CameraDeviations&, int, CResultsCameraAdjustment*, QlnResult current)
{
    NotBuilt("CopyCameraResults");
    return current;
}

StopCountdown::StopCountdown(int ringSize) : m_iRemaining(ringSize) {}

bool StopCountdown::OnCamera(bool)
{
    NotBuilt("StopCountdown");
    return false;
}

PictureRate::PictureRate() : m_uLastTick(plat::TickCount()) {}

void PictureRate::OnPicture(bool linesReported, int lineCount)
{
    if (!linesReported || lineCount <= 1000)
        return;
    if (++m_iCount < 10)
        return;
    const uint32_t now = plat::TickCount();
    const uint32_t elapsed = now - m_uLastTick;
    // Ten pictures within the same millisecond keep the last rate.
    if (elapsed > 0)
        m_dRate = 10000.0 / elapsed;
    m_iCount = 0;
    m_uLastTick = now;
}

std::string PictureRate::Text() const
{
    char text[64];
    std::snprintf(text, sizeof text, "%2.1f Pic/sec", m_dRate);
    return text;
}

LiftFactorEdit ApplyLiftErrorFactorText(const std::string&, double stored)
{
    NotBuilt("ApplyLiftErrorFactorText");
    return {stored, false, std::nullopt};
}

CloseCheckOutcome RunCloseChecks(const CloseCheckState&, const std::function<bool(const std::string&)>&)
{
    NotBuilt("RunCloseChecks");
    return {};
}

std::string AlignmentNotDoneText(const CResultsCameraAdjustment&, int)
{
    NotBuilt("AlignmentNotDoneText");
    return {};
}

std::string AlignmentFailedText(const CResultsCameraAdjustment&, int)
{
    NotBuilt("AlignmentFailedText");
    return {};
}

ServiceReportProgram CurrentServiceReportProgram()
{
    NotBuilt("CurrentServiceReportProgram");
    return {};
}

std::optional<std::string> MacAddressOfPage199(const uint8_t*, size_t)
{
    NotBuilt("MacAddressOfPage199");
    return std::nullopt;
}

std::string ServiceReportTime(std::time_t)
{
    NotBuilt("ServiceReportTime");
    return {};
}

bool WriteServiceReport(const std::string&, const qln::worker::CameraAdjustmentParamRecord*,
                        const ServiceReportScanner&, const ServiceReportProgram&,
                        const std::function<void(CResultBase&, const std::string&)>&)
{
    NotBuilt("WriteServiceReport");
    return false;
}

}  // namespace qln::optotune
