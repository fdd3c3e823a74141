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
    m_LastPatch = 2;
    m_NrPatches = 3;
    if (m_bLogBWPatches)
        OpenLocalLogFile(m_LocalLog, "CIS_Patches.m");
}

CCalcLGO_Patches::~CCalcLGO_Patches() = default;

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
    if (onlyBitModes)
        return;
    m_bIgnoreBlackPatches = m_pScannerData && !m_pScannerData->GetPatchAvailable(eDB_R);
    m_bIgnoreWhitePatchLeft =
        (m_pScannerData && !m_pScannerData->GetPatchAvailable(eDW_L)) || m_bIgnoreWhitePatchLeftViaInifile;
    if (g_LogLevel > 2) {
        m_pLog->WriteLine("  Ignore black patches: " + std::to_string(m_bIgnoreBlackPatches ? 1 : 0));
        m_pLog->WriteLine("  Ignore white patch left: " + std::to_string(m_bIgnoreWhitePatchLeft ? 1 : 0));
    }
    m_LastPatch = m_bIgnoreWhitePatchLeft ? 1 : 2;
    m_Positions.assign(static_cast<size_t>(std::max<int64_t>(MaxTotalPixels(), 0)) * (m_bCalc16Bit ? 6 : 3), -1.0);
}

void CCalcLGO_Patches::Notify(int notification) {
    CCalcLineGainOffset::Notify(notification);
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
    for (int i = 0; i <= m_LastPatch; ++i) {
        std::string values;
        for (int k = 0; k < m_NrCameras; ++k)
            for (int l = 0; l < colours; ++l) {
                const int entry = colours == 1 ? 3 : l;
                double& v = m_pMeasValues[Idx(k, i)].SlowValue[entry];
                if (i == 0 && m_bIgnoreBlackPatches)
                    v = RefValue(k, 0, entry) / 256;
                else
                    v = AreaAverage(k, l, i, line, false);  // slow filter weight 0: the line's own value
                if (!values.empty())
                    values += ", ";
                values += StreamNumber(v);
            }
        if (m_LocalLog.is_open()) {
            static const char* const kNames[3] = {"avgB(", "avgWR(", "avgWL("};
            WriteDataLine(kNames[i] + std::to_string(m_LineCounter + 1) + ",:) = [" + values + "];  ");
        }
    }
}

void CCalcLGO_Patches::CalculateFactors(const unsigned char*, double factors[][8], int16_t fixed[][8]) {
    const bool oneColour = Colours() == 1;
    for (int side = 0; side < (m_bIgnoreWhitePatchLeft ? 1 : 2); ++side) {
        const int patch = side == 0 ? 1 : 2, base = side == 0 ? 4 : 0;
        for (int j = 0; j < m_NrCameras; ++j)
            for (int c = m_FirstColour; c <= m_LastColour; ++c) {
                const double span = m_pMeasValues[Idx(j, patch)].SlowValue[c] - m_pMeasValues[Idx(j, 0)].SlowValue[c];
                double dFactor;
                if (span != 0) {
                    dFactor = (RefValue(j, patch, c) - RefValue(j, 0, c)) / span;
                } else {
                    dFactor = 256.0;
                    const std::string cs = oneColour ? "3" : std::to_string(c);
                    LogGarbageLine(j,
                                   "((m_pMeasValues[" + std::to_string(j) + "][eWhiteRight].SlowValue[" + cs +
                                       "] - m_pMeasValues[" + std::to_string(j) + "][eBlackRight].SlowValue[" + cs +
                                       "]) == 0)",
                                   oneColour ? "Assume dFactor[3] = 256.0" : "Assume dFactor[c] = 256.0");
                }
                factors[j][base + c] = dFactor * m_FactorScale;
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

bool CCalcLGO_Patches::ProcessSSE2_16(unsigned char* data, bool&) {
    StartLine(data);
    UpdatePatchValues(data);
    CalculateFactors(data, m_dFactors, m_sFactors);
    RunAllCameras(kFile);
    ++m_LineCounter;
    return false;
}

int16_t CCalcLGO_Patches::Offset(double F, int camera, int colour) const {
    // keeps the black: (a - o) * F / 16384 = B + (a - B) * F / 16384 at a = B
    return Sat16(std::round((1.0 - 16384.0 / F) * (m_pMeasValues[Idx(camera, 0)].SlowValue[colour] * 64.0)));
}

void CCalcLGO_Patches::ProcessCamera(int i) {
    if (m_pNrPixels[i] <= 0)
        return;
    const int colours = Colours();
    const kernels::tCameraSamples all = CameraSamples(i);
    uint16_t* out = CameraOutput(i);
    const kernels::tDither dither = Dither();
    const bool sse2 = UseSSE2();
    auto colourOf = [&](int slot) { return colours == 3 ? slot : 3; };
    // The rest of the camera from sample k on with fixed gains and offsets.
    auto rest = [&](size_t k, const int16_t o[3], const int16_t g[3]) {
        kernels::tCameraSamples part = all;
        part.first += k;
        part.n -= k;
        kernels::tLineGain lg;
        lg.kind = kernels::eAroundBlack;
        for (int slot = 0; slot < 3; ++slot) {
            lg.o[slot] = o[slot];
            lg.g[slot] = g[slot];
            lg.f[slot] = m_dFactors[i][4 + colourOf(slot)];
        }
        if (sse2)
            kernels::LineGainSSE2(part, dither, lg, out + k);
        else
            kernels::LineGainNormal(part, dither, lg, out + k);
    };
    int16_t oR[3], gR[3];
    for (int slot = 0; slot < 3; ++slot) {
        const int c = colourOf(slot);
        gR[slot] = m_sFactors[i][4 + c];
        oR[slot] = Offset(m_dFactors[i][4 + c], i, c);
    }
    if (m_bIgnoreWhitePatchLeft) {
        rest(0, oR, gR);
        return;
    }
    const double brk = m_CurveBreakPoint;
    const double realPixels = m_pScannerData ? m_pScannerData->GetNrRealPixels(i) : 0;
    const double dpiRatio =
        m_ImParsInput.dpi_x > 0 && m_pScannerData ? double(m_pScannerData->GetOpticalResolution()) / m_ImParsInput.dpi_x : 1.0;
    int16_t oLast[3] = {oR[0], oR[1], oR[2]};
    size_t k = 0;
    for (; all.n >= 9 && k + 9 <= all.n; k += 8) {
        const size_t s = static_cast<size_t>(m_pCamPixOffset[i]) * colours + k;  // in the output line
        double pos;
        if (m_LineCounter == 0 || s >= m_Positions.size()) {
            pos = realPixels > 0 ? ((double(s) / colours - m_pCamPixOffset[i]) * dpiRatio + m_pFirstMaskedPixel[i]) / realPixels
                                 : brk;
            if (s < m_Positions.size())
                m_Positions[s] = pos;
        } else {
            pos = m_Positions[s];
        }
        if (!(pos < brk)) {
            rest(k, oR, gR);
            return;
        }
        const double d = brk - pos;
        int16_t og[3], gg[3];
        for (int slot = 0; slot < 3; ++slot) {
            const int c = colourOf(slot);
            const double L = m_dFactors[i][c], R = m_dFactors[i][4 + c];
            gg[slot] = Sat16(std::round((d * L + pos * R + 0.5) / brk));
            og[slot] = Offset((pos * R + d * L) / brk, i, c);
            oLast[slot] = og[slot];
        }
        int16_t o8[8], g8[8];
        for (int j = 0; j < 8; ++j) {
            const int slot = colours == 3 ? static_cast<int>((all.first + k + j) % 3) : 0;
            o8[j] = og[slot];
            g8[j] = gg[slot];
        }
        kernels::tCameraSamples group = all;
        group.first += k;
        group.n = 8;
        if (sse2)
            kernels::LineGainGroupSSE2(group, dither, o8, g8, kernels::eAroundBlack, out + k);
        else
            kernels::LineGainGroupNormal(group, dither, o8, g8, kernels::eAroundBlack, out + k);
    }
    rest(k, oLast, gR);  // fewer than nine samples left: one by one with the right factor
}

}  // namespace pipral::stages
