// The wizard's rules on one camera's measurement record.
#include <cstdio>
#include <string>

#include "Sharedstate/Logger.h"
#include "lensguide/StepMachine.h"

namespace lensguide {
namespace {

// One test of a rule: fails (logging its text) when `failed` holds.
bool Fails(bool failed, const char* text)
{
    // Hands the test result back unchanged, so rules can be chained with &&. The chain stops at
    // the first failure, and the log names that one reason only.
    if (failed)
        Log_Msg(text);
    return failed;
}

void LogValue(const char* format, double value)
{
    char line[64];
    std::snprintf(line, sizeof line, format, value);
    Log_Msg(line);
}

}  // namespace

bool CameraMeasurement::IsFocusOk(bool lastCamera) const
{
    // 0.65 itself passes, only smaller values fail.
    if (Fails(m_dFocus < 0.65, "if( m_dFocus < 0.65 )"))
        return false;
    // The stitch area counts only if the neighbour is sharp there: with the neighbour at 0.70, an
    // own value of 0.72 fails; with the neighbour at 0.60 it is not tested.
    if (!lastCamera && m_dFocus_NextStitchArea > 0.65 &&
        Fails(m_dFocus_StitchArea < 0.75, "if( m_dFocus_StitchArea  < 0.75 )"))
        return false;
    return true;
}

bool CameraMeasurement::IsScanWidthBalanced() const
{
    // Right minus left; a difference of exactly 1.0 either way still passes.
    const double dDiff_SWU = m_dSWU[1] - m_dSWU[0];
    return !Fails(dDiff_SWU < -1.0, "if( dDiff_SWU < -1.0 )") && !Fails(dDiff_SWU > 1.0, "if( dDiff_SWU > 1.0 )");
}

bool CameraMeasurement::IsVerticalPositionOk() const
{
    LogValues();
    const double dDiff_VPU = m_dVPU[1] - m_dVPU[0];
    // The negative tests come before the 6.0 tests, which would catch the same values, so that the
    // log shows the more telling reason. 6.5 and 7.8 are both in range but fail by their
    // difference of 1.3.
    return !Fails(m_dVPU[0] < 0.0, "if( m_dVPU[0] < 0.0 )") && !Fails(m_dVPU[1] < 0.0, "if( m_dVPU[1] < 0.0 )") &&
           !Fails(m_dVPU[0] < 6.0, "if( m_dVPU[0] < 6.0 )") && !Fails(m_dVPU[0] > 10.0, "if( m_dVPU[0] > 10.0 )") &&
           !Fails(m_dVPU[1] < 6.0, "if( m_dVPU[1] < 6.0 )") && !Fails(m_dVPU[1] > 10.0, "if( m_dVPU[1] > 10.0 )") &&
           !Fails(dDiff_VPU < -1.0, "if( dDiff_VPU < -1.0 )") && !Fails(dDiff_VPU > 1.0, "if( dDiff_VPU > 1.0 )");
}

bool CameraMeasurement::IsCameraUsable() const
{
    LogValues();
    // The limits on VPU are wider here than in IsVerticalPositionOk: 5.0 and 7.5 pass here but
    // fail there, as 5.0 is below 6.0.
    const double sum = m_dSWU[0] + m_dSWU[1];
    const double dDiff_SWU = m_dSWU[1] - m_dSWU[0];
    const double dDiff_VPU = m_dVPU[1] - m_dVPU[0];
    // The text of the lower sum test lacks its closing parenthesis, as the
    // log has always shown it.
    return !Fails(m_dSWU[0] < 0.0, "if( m_dSWU[0] < 0.0 )") && !Fails(m_dSWU[1] < 0.0, "if( m_dSWU[1] < 0.0 )") &&
           !Fails(sum < 5.0, "if( (m_dSWU[0]+m_dSWU[1]) < 5.0") &&
           !Fails(sum > 7.0, "if( (m_dSWU[0]+m_dSWU[1]) > 7.0 )") &&
           !Fails(dDiff_SWU < -1.0, "if( dDiff_SWU < -1.0 )") && !Fails(dDiff_SWU > 1.0, "if( dDiff_SWU > 1.0 )") &&
           !Fails(m_dVPU[0] < 0.0, "if( m_dVPU[0] < 0.0 )") && !Fails(m_dVPU[1] < 0.0, "if( m_dVPU[1] < 0.0 )") &&
           !Fails(m_dVPU[0] < 4.0, "if( m_dVPU[0] < 4.0 )") && !Fails(m_dVPU[0] > 12.0, "if( m_dVPU[0] > 12.0 )") &&
           !Fails(m_dVPU[1] < 4.0, "if( m_dVPU[1] < 4.0 )") && !Fails(m_dVPU[1] > 12.0, "if( m_dVPU[1] > 12.0 )") &&
           !Fails(dDiff_VPU < -3.0, "if( dDiff_VPU < -3.0 )") && !Fails(dDiff_VPU > 3.0, "if( dDiff_VPU > 3.0 )");
}

bool CameraMeasurement::IsScanWidthFine() const
{
    // Only the sum is judged, not the balance: 1.0 and 5.0 give 6.0 and pass, while
    // IsScanWidthBalanced rejects them.
    const double sum = m_dSWU[0] + m_dSWU[1];
    return !Fails(m_dSWU[0] < 0.0, "if( m_dSWU[0] < 0.0 )") && !Fails(m_dSWU[1] < 0.0, "if( m_dSWU[1] < 0.0 )") &&
           !Fails(sum < 5.75, "if( (m_dSWU[0]+m_dSWU[1]) < 5.75 )") &&
           !Fails(sum > 6.25, "if( (m_dSWU[0]+m_dSWU[1]) > 6.25 )");
}

void CameraMeasurement::LogValues() const
{
    Log_Msg(name);
    LogValue("m_dSWU[left] = %6.2f", m_dSWU[0]);
    LogValue("m_dSWU[right] = %6.2f", m_dSWU[1]);
    LogValue("m_dVPU[left] = %6.2f", m_dVPU[0]);
    LogValue("m_dVPU[right] = %6.2f", m_dVPU[1]);
    LogValue("m_dFocus = %6.2f", m_dFocus);
    // The neighbour's stitch value is not logged, although IsFocusOk depends on it.
    LogValue("m_dFocus_StitchArea = %6.2f", m_dFocus_StitchArea);
}

}  // namespace lensguide
