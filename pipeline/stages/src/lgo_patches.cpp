// Line gain/offset from black and white patches: per camera and colour a gain
// from the right white patch over the black and, where present, one from the
// left white patch; along the camera the gain goes from the left one to the
// right one up to the break point of the border curve. The gain is applied
// around the camera's black, so black passes unchanged.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "data/line_mask.h"
#include "data/scanner_data.h"
#include "models/conf_types.h"
#include "pipeline/base/ini.h"
#include "pipeline/stages/gain_offset.h"

namespace pipral::stages {

namespace {
constexpr const char* kFile = "CalcLGO_Patches";
}  // namespace

CCalcLGO_Patches::CCalcLGO_Patches(CLog* log, bool ignoreWhitePatchLeftViaIni, double curveBreakPoint,
                                   tRandomSource random)
    : CCalcLineGainOffset(log, std::move(random)),
      m_bIgnoreWhitePatchLeftViaInifile(ignoreWhitePatchLeftViaIni),
      m_CurveBreakPoint(curveBreakPoint) {
    m_File = kFile;
    if (g_LogLevel > 2) {
        if (m_bIgnoreWhitePatchLeftViaInifile)
            m_pLog->WriteLine("Ignore white patch left");
        m_pLog->WriteLine("        LGO curve (m_CurveBreakPoint): " + StreamNumber(m_CurveBreakPoint));
    }
    // m_LastPatch is the highest patch index in use, not a count, so loops over patches run up to
    // and including it. These values cover all three patches until IndividualInit lowers the index
    // to 1 when the left white patch is ignored.
    m_LastPatch = 2;
    m_NrPatches = 3;
    if (m_bLogBWPatches)
        OpenLocalLogFile(m_LocalLog, "CIS_Patches.m");
}

CCalcLGO_Patches::~CCalcLGO_Patches() = default;

// Fixes the patch numbering the rest of the class relies on: 0 is black, 1 the right white and 2
// the left white. The left white has to stay last, because it is dropped simply by ending the
// patch loop at 1. No return follows Fail, so Fail must not come back to this function.
int CCalcLGO_Patches::GetAreaType(int patch) {
    switch (patch) {
    case 0: return eDB_R;
    case 1: return eDW_R;
    case 2: return eDW_L;
    default: Fail(__LINE__, "Unhandled patch", kFile);
    }
}

void CCalcLGO_Patches::SetupParallel(int) { StartParallel("VAD.LGO_P"); }

void CCalcLGO_Patches::IndividualInit(bool onlyBitModes) {
    CCalcLineGainOffset::IndividualInit(onlyBitModes);
    // A change of bit modes alone stops here and keeps the patch flags, m_LastPatch and
    // m_Positions as they are.
    if (onlyBitModes)
        return;
    // Without scanner data the black patches count as present, and only the ini switch can then
    // rule out the left white patch.
    m_bIgnoreBlackPatches = m_pScannerData && !m_pScannerData->GetPatchAvailable(eDB_R);
    m_bIgnoreWhitePatchLeft =
        (m_pScannerData && !m_pScannerData->GetPatchAvailable(eDW_L)) || m_bIgnoreWhitePatchLeftViaInifile;
    if (g_LogLevel > 2) {
        m_pLog->WriteLine("  Ignore black patches: " + std::to_string(m_bIgnoreBlackPatches ? 1 : 0));
        m_pLog->WriteLine("  Ignore white patch left: " + std::to_string(m_bIgnoreWhitePatchLeft ? 1 : 0));
    }
    m_LastPatch = m_bIgnoreWhitePatchLeft ? 1 : 2;
    // Six entries per pixel in 16 bit mode, otherwise three: 1000 pixels give 6000 or 3000. A
    // negative pixel count is clamped to 0 before the cast, which would otherwise turn it into a
    // huge size.
    m_Positions.assign(static_cast<size_t>(std::max<int64_t>(MaxTotalPixels(), 0)) * (m_bCalc16Bit ? 6 : 3), -1.0);
}

void CCalcLGO_Patches::Notify(int notification) {
    CCalcLineGainOffset::Notify(notification);
    // The ini switch is part of the condition again, so a left patch that becomes available cannot
    // override it. Without scanner data the flag keeps its value.
    if ((notification == eMode || notification == eDummyPatchRef) && m_pScannerData)
        m_bIgnoreWhitePatchLeft = m_bIgnoreWhitePatchLeftViaInifile || !m_pScannerData->GetPatchAvailable(eDW_L);
}

int CCalcLGO_Patches::IndividualSetupForScan(CLineMask* mask) { return SetupAreas(mask, true); }

int CCalcLGO_Patches::IndividualQuickSetupForScan() {
    CCalcLineGainOffset::IndividualQuickSetupForScan();
    ResetSlowValues();
    if (g_LogLevel > 2) {
        m_pLog->WriteLine("  m_bIgnoreWhitePatchLeft: " + std::to_string(m_bIgnoreWhitePatchLeft ? 1 : 0));
        m_pLog->WriteLine("  m_bIgnoreWhitePatchLeftViaInifile: " + std::to_string(m_bIgnoreWhitePatchLeftViaInifile ? 1 : 0));
    }
    return 0;
}

void CCalcLGO_Patches::UpdatePatchValues(const unsigned char* line) {
    const int colours = Colours();
    const bool logged = m_LocalLog.is_open();  // the values' text only for the data log
    for (int i = 0; i <= m_LastPatch; ++i) {
        std::string values;
        for (int k = 0; k < m_NrCameras; ++k)
            for (int l = 0; l < colours; ++l) {
                // With a single colour the value is stored in entry 3, while AreaAverage still
                // gets the loop index 0.
                const int entry = colours == 1 ? 3 : l;
                double& v = m_pMeasValues[Idx(k, i)].SlowValue[entry];
                // The reference is 256 times the scale of the measured values, so a black
                // reference of 2560 stands in as a measured 10.
                if (i == 0 && m_bIgnoreBlackPatches)
                    v = RefValue(k, 0, entry) / 256;
                else
                    v = AreaAverage(k, l, i, line, false);  // slow filter weight 0: the line's own value
                if (!logged)
                    continue;
                if (!values.empty())
                    values += ", ";
                values += StreamNumber(v);
            }
        if (logged) {
            static const char* const kNames[3] = {"avgB(", "avgWR(", "avgWL("};
            // The counter starts at 0 but rows in the .m file count from 1, hence the + 1.
            WriteDataLine(kNames[i] + std::to_string(m_LineCounter + 1) + ",:) = [" + values + "];  ");
        }
    }
}

void CCalcLGO_Patches::CalculateFactors(const unsigned char*, double factors[][8], int16_t fixed[][8]) {
    const bool oneColour = Colours() == 1;
    for (int side = 0; side < (m_bIgnoreWhitePatchLeft ? 1 : 2); ++side) {
        // The right gain fills entries 4 to 7 and the left gain entries 0 to 3. If the left patch
        // is ignored, the lower half is not written here, and ProcessCamera passes the same flag
        // on to the curve.
        const int patch = side == 0 ? 1 : 2, base = side == 0 ? 4 : 0;
        for (int j = 0; j < m_NrCameras; ++j)
            for (int c = m_FirstColour; c <= m_LastColour; ++c) {
                const double span = m_pMeasValues[Idx(j, patch)].SlowValue[c] - m_pMeasValues[Idx(j, 0)].SlowValue[c];
                double dFactor;
                if (span != 0) {
                    // Reference span over measured span. References of 51200 and 2560 with
                    // measured values of 200 and 10 give 48640 / 190 = 256, which is a gain of one
                    // because of the scale of the references.
                    dFactor = (RefValue(j, patch, c) - RefValue(j, 0, c)) / span;
                } else {
                    // Equal white and black values would divide by zero, so the gain of one is
                    // used and the event is logged.
                    dFactor = 256.0;
                    const std::string cs = oneColour ? "3" : std::to_string(c);
                    LogGarbageLine(j,
                                   "((m_pMeasValues[" + std::to_string(j) + "][eWhiteRight].SlowValue[" + cs +
                                       "] - m_pMeasValues[" + std::to_string(j) + "][eBlackRight].SlowValue[" + cs +
                                       "]) == 0)",
                                   oneColour ? "Assume dFactor[3] = 256.0" : "Assume dFactor[c] = 256.0");
                }
                factors[j][base + c] = dFactor * m_FactorScale;
                // The double array keeps the unrounded factor; only the 16 bit copy is rounded.
                fixed[j][base + c] = Sat16(std::round(factors[j][base + c]));
            }
        if (m_LocalLog.is_open()) {
            std::string t = std::string(side == 0 ? "FactorR(" : "FactorL(") + std::to_string(m_LineCounter + 1) + ",:) = [";
            bool first = true;
            for (int j = 0; j < m_NrCameras; ++j)
                for (int c = m_FirstColour; c <= m_LastColour; ++c) {
                    if (!first)
                        t += ", ";
                    t += StreamNumber(factors[j][base + c]);
                    first = false;
                }
            WriteDataLine(t + "];  ");
        }
    }
}

// The order matters: the factors need this line's patch values, and the cameras need the finished
// factors. The counter goes up last, so that logging and ProcessCamera still see the number of the
// current line, 0 for the first one.
bool CCalcLGO_Patches::ProcessSSE2_16(unsigned char* data, bool&) {
    StartLine(data);
    UpdatePatchValues(data);
    CalculateFactors(data, m_dFactors, m_sFactors);
    RunAllCameras(kFile);
    ++m_LineCounter;
    return false;
}

int16_t CCalcLGO_Patches::Offset(double F, int camera, int colour) const { return BlackKeepingOffset(F, camera, colour); }

void CCalcLGO_Patches::ProcessCamera(int i) {
    // The last argument is true only while the line counter is 0. m_Positions is a member, so its
    // contents outlive the single line.
    ApplyBorderCurve(i, m_CurveBreakPoint, m_bIgnoreWhitePatchLeft, m_Positions, m_LineCounter == 0);
}

}  // namespace pipral::stages
