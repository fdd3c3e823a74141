// Line gain/offset from two grey plates at the ends of the line and the
// covered black pixels of every camera: per camera an offset (its black) and
// a gain (the plates' span over the black against the calibrated span).
#include <algorithm>
#include <cmath>
#include <sstream>

#include "data/line_mask.h"
#include "data/scanner_data.h"
#include "models/conf_types.h"
#include "pipeline/base/host.h"
#include "pipeline/base/ini.h"
#include "pipeline/stages/gain_offset.h"

namespace pipral::stages {

namespace {
// Scales each scan line so that two grey plates and the cameras' covered black pixels come out at
// their calibrated levels. For each line ProcessSSE2_16 keeps a fixed order: UpdatePatchValues
// measures plates and black into smoothed slow values, CalculateFactors turns those into one gain
// per camera and colour, and ProcessCamera applies the gain together with the black offset. Patch
// index 0 is the left plate, 1 the right plate and 2 the black throughout. Reference values are
// 256 times the scale of the measured ones, so a quotient of 256 leaves a level as it is.
constexpr const char* kFile = "CalcLGO_KPlates";
}  // namespace

CCalcLGO_KPlates::CCalcLGO_KPlates(CLog* log, tRandomSource random) : CCalcLineGainOffset(log, std::move(random)) {
    m_File = kFile;
    m_LastPatch = 2;
    m_NrPatches = 3;
    if (m_bLogBWPatches)
        OpenLocalLogFile(m_LocalLog, "CCD_KPlates.m");
    // The black error text goes out through this replaceable function. UpdatePatchValues tests it
    // for empty before the call.
    m_Sink = [](const std::string& text) { CallPipralLogCallback(text); };
}

CCalcLGO_KPlates::~CCalcLGO_KPlates() = default;

int CCalcLGO_KPlates::GetAreaType(int patch) {
    switch (patch) {
    case 0: return eKP_L;
    case 1: return eKP_R;
    case 2: return eCCD_BL;
    default: Fail(__LINE__, "Unhandled patch", kFile);
    }
}

void CCalcLGO_KPlates::SetupParallel(int) { StartParallel("VAD.LGO_K"); }

int CCalcLGO_KPlates::IndividualSetupForScan(CLineMask* mask) {
    m_bBlackErrorReported = false;
    if (m_pScannerData)
        m_pScannerData->GetFilterPars(&m_FilterPars);
    m_bNoKplateCorrection = m_FilterPars.bNoKplateCorrection;
    if (g_LogLevel > 2)
        m_pLog->WriteLine("m_bNoKplateCorrection: " + std::to_string(m_bNoKplateCorrection ? 1 : 0));
    const int result = SetupAreas(mask, true);
    if (g_LogLevel >= 3) {
        std::string t = "LGO RefValues ";
        // The references are divided by 256 so that the log can be compared directly with the
        // measured averages. Both plates are listed for every camera, although CalculateFactors
        // takes the left one from camera 0 and the right one from the last camera.
        auto refs = [&](int i, int k, const char* sep) {
            double v[4] = {};
            for (int c = m_FirstColour; c <= m_LastColour; ++c) v[c] = RefValue(i, k, c) / 256;
            return JoinNumbers(v, m_FirstColour, m_LastColour, sep);
        };
        for (int i = 0; i < m_NrCameras; ++i)
            t += "cam" + std::to_string(i) + "(KPL:" + refs(i, 0, ",") + " KPR:" + refs(i, 1, ",") + " BLK:" +
                 refs(i, 2, ",") + ") ";
        m_pLog->WriteLine(t);
        for (int i = 0; i < m_NrCameras; ++i) {
            m_pLog->WriteLine("RefValues cam=" + std::to_string(i));
            std::string line;
            char buf[64];
            for (int k = 0; k < 3; ++k) {
                std::snprintf(buf, sizeof buf, "patch=%d:", k);
                line += buf;
                for (int c = m_FirstColour; c <= m_LastColour; ++c) {
                    std::snprintf(buf, sizeof buf, "%f,", RefValue(i, k, c) / 256);
                    line += buf;
                }
            }
            m_pLog->WriteLine(line);
        }
    }
    return result;
}

int CCalcLGO_KPlates::IndividualQuickSetupForScan() {
    m_bBlackErrorReported = false;
    CCalcLineGainOffset::IndividualQuickSetupForScan();
    // Keeps the first plate readings of the new scan from being blended with averages of the
    // previous one.
    ResetSlowValues();
    return 0;
}

// Closes the gaps between the cameras' absolute pixel ranges: the bits of the counted ranges are
// packed one after another, lowest bit first, and handed to the next stage. With ranges 10..19 and
// 30..39, input pixel 30 becomes output pixel 10, which is bit 2 of byte 1.
int CCalcLGO_KPlates::SetOddEvenPixels(int type, unsigned char* list, int length) {
    // A range of 0..0 counts as an unused camera, as does one that ends before it starts.
    auto counts = [&](int c) { return m_pEndIdxAbs[c] + m_pStartIdxAbs[c] > 0 && m_pEndIdxAbs[c] >= m_pStartIdxAbs[c]; };
    int continuous = 0;
    for (int c = 0; c < m_NrCameras; ++c)
        if (counts(c))
            continuous += m_pEndIdxAbs[c] - m_pStartIdxAbs[c] + 1;
    // Used as a byte count, so the buffer has at least one byte per pixel: 10 pixels give 16
    // bytes, of which the packed bits fill two.
    const int L = (continuous + 7) / 8 * 8;
    if (g_LogLevel > 2)
        m_pLog->WriteLine("length : ((iContinuous + 7) / 8) * 8: " + std::to_string(L));
    m_OddEvenPixels.assign(static_cast<size_t>(std::max(L, length > 0 ? length : 0)), 0);
    const int inBits = list && length > 0 ? length * 8 : 0;
    int i = 0;
    for (int c = 0; c < m_NrCameras; ++c) {
        if (g_LogLevel > 2) {
            m_pLog->WriteLine(" SetOddEvenPixels StartIdxAbs[" + std::to_string(c) + "] : " + std::to_string(m_pStartIdxAbs[c]));
            m_pLog->WriteLine("                  EndIdxAbs  [" + std::to_string(c) + "] : " + std::to_string(m_pEndIdxAbs[c]));
        }
        if (!counts(c))
            continue;
        for (int k = m_pStartIdxAbs[c]; k <= m_pEndIdxAbs[c]; ++k, ++i) {
            // bits beyond the given list count as clear
            const bool set = k >= 0 && k < inBits && (list[k / 8] >> (k % 8) & 1);
            if (set && i / 8 < static_cast<int>(m_OddEvenPixels.size()))
                m_OddEvenPixels[static_cast<size_t>(i / 8)] |= static_cast<unsigned char>(1u << (i % 8));
        }
    }
    const int outLength = (i + 7) / 8 * 8;
    return m_pNext ? m_pNext->SetOddEvenPixels(type, m_OddEvenPixels.data(), std::min<int>(outLength, static_cast<int>(m_OddEvenPixels.size())))
                   : 0;
}

void CCalcLGO_KPlates::UpdatePatchValues(const unsigned char* line) {
    const int n = m_NrCameras;
    double KPL[4] = {}, KPR[4] = {};
    for (int c = m_FirstColour; c <= m_LastColour; ++c) {
        // The subtraction turns the colour index into a channel index from 0, because a
        // single-colour scan keeps its values at index 3.
        KPL[c] = AreaAverage(0, c - m_FirstColour, 0, line, false);
        KPR[c] = AreaAverage(n - 1, c - m_FirstColour, 1, line, false);
    }
    m_ErrorText.clear();
    for (int p = 0; p < 3; ++p)
        for (int j = 0; j < n; ++j)
            for (int c = m_FirstColour; c <= m_LastColour; ++c) {
                double m;
                if (p < 2) {
                    // Both plate patches get the same value, interpolated from the left plate at
                    // camera 0 to the right plate at the last one. With four cameras, KPL 200 and
                    // KPR 212, camera 1 gets (2 * 200 + 1 * 212) / 3 = 204. A single camera takes
                    // the mean, which also avoids dividing by zero.
                    m = n < 2 ? (KPL[c] + KPR[c]) / 2 : ((n - 1 - j) * KPL[c] + j * KPR[c]) / (n - 1);
                } else {
                    m = AreaAverage(j, c - m_FirstColour, 2, line, m_bIgnoreSomeBlackPixels);
                    if (m > 20 && m_LineCounter > 30) {
                        m_ErrorText += "Error in black reference value : " + StreamNumber(m) + " on Camera " +
                                       static_cast<char>('A' + j) + " Color " + std::to_string(c) + "\n";
                        if (m_pBufOut) {
                            // ProcessSSE2_16 looks at ErrVal right after this method, so the flag
                            // makes this very line go on uncorrected.
                            m_pBufOut->ReturnVal = kBlackErrorReturn;
                            m_pBufOut->ErrVal = 2;
                        }
                    }
                }
                double& v = m_pMeasValues[Idx(j, p)].SlowValue[c];
                // -1 marks a value without a measurement, so the first one is taken whole. Later
                // ones count 2 percent: an average of 200 and a reading of 250 give 201.
                v = v == -1 ? m : v * 0.98 + m * (1 - 0.98);
            }
    if (m_bLogBWPatches && g_LogLevel > 2) {
        std::string t = std::to_string(m_LineCounter + 1) + ":";
        auto list = [&](const double* v) { return JoinNumbers(v, m_FirstColour, m_LastColour, ","); };
        t += "avgKPL(" + list(KPL) + ") avgKPR(" + list(KPR) + ") CCDBlack(";
        for (int j = 0; j < n; ++j) {
            if (j)
                t += ";";
            t += "cam" + std::to_string(j) + ":" + list(m_pMeasValues[Idx(j, 2)].SlowValue);
        }
        t += ") avgKPLslow(" + list(m_pMeasValues[Idx(0, 0)].SlowValue) + ") ";
        m_pLog->WriteLine(t);
    }
    if (m_LocalLog.is_open()) {
        const std::string l = std::to_string(m_LineCounter + 1);
        auto list = [&](const double* v) { return JoinNumbers(v, m_FirstColour, m_LastColour, ", "); };
        WriteDataLine("avgKPL(" + l + ",:) = [" + list(KPL) + "];  ");
        WriteDataLine("avgKPR(" + l + ",:) = [" + list(KPR) + "];  ");
        for (int j = 0; j < n; ++j)
            WriteDataLine("CCDBlack(" + l + "," + std::to_string(j + 1) + ",:) = [" +
                                 list(m_pMeasValues[Idx(j, 2)].SlowValue) + "];  ");
        WriteDataLine("avgKPL(" + l + ",:) = [" + list(m_pMeasValues[Idx(0, 0)].SlowValue) + "];  ");
    }
    // Reported once per scan, since only the set-up methods clear the flag. The text is tested as
    // well because ErrVal may have been set to 2 by an earlier stage.
    if (m_pBufOut && m_pBufOut->ErrVal == 2 && !m_bBlackErrorReported && !m_ErrorText.empty()) {
        if (m_Sink)
            m_Sink(m_ErrorText);
        m_bBlackErrorReported = true;
        if (g_LogLevel > 0)
            m_pLog->WriteLine(m_ErrorText);
    }
}

void CCalcLGO_KPlates::CalculateFactors(const unsigned char*, double factors[][8], int16_t fixed[][8]) {
    const int n = m_NrCameras;
    for (int i = 0; i < n; ++i)
        for (int c = m_FirstColour; c <= m_LastColour; ++c) {
            if (m_bNoKplateCorrection) {
                // ProcessCamera does not read the factors while correction is off. Filling in 256
                // * 64 keeps the table and the log below defined.
                factors[i][4 + c] = 256.0 * 64.0;
                fixed[i][4 + c] = 16384;
                continue;
            }
            const double kpl = m_pMeasValues[Idx(0, 0)].SlowValue[c];
            // The right plate is read from patch 0 of the last camera, where the interpolation in
            // UpdatePatchValues leaves exactly the right plate's value.
            const double kpr = m_pMeasValues[Idx(n - 1, 0)].SlowValue[c];
            const double black = m_pMeasValues[Idx(i, 2)].SlowValue[c];
            const double refKPL = RefValue(0, 0, c), refKPR = RefValue(n - 1, 1, c), refBlack = RefValue(i, 2, c);
            double dFactor;
            if (kpl - black != 0) {
                // Calibrated span over measured span. With both plate references at 51200, a black
                // reference of 1280, plates measured at 180 and black at 5, this is 49920 / 175,
                // about 285, so the line is brightened by about 11 percent.
                dFactor = ((refKPR + refKPL) / 2 - refBlack) / ((kpl + kpr) / 2 - black);
            } else {
                dFactor = 256.0;
                LogGarbageLine(i, "(m_pMeasValues[" + std::to_string(i) + "][eWhiteRight].SlowValue[" + std::to_string(c) + "] == 0)",
                               "Assume dFactor[c] = 256.0");
            }
            factors[i][4 + c] = dFactor * m_FactorScale;
            fixed[i][4 + c] = Sat16(std::round(factors[i][4 + c]));
            if (m_bLogBWPatches && g_LogLevel > 2)
                m_pLog->WriteLine("cam" + std::to_string(i) + "c" + std::to_string(c) + " = ((" + StreamNumber(refKPL) + " + " +
                                  StreamNumber(refKPR) + ") / 2 - " + StreamNumber(refBlack) + ") / ((" + StreamNumber(kpl) + " + " + StreamNumber(kpr) +
                                  ")/2 - " + StreamNumber(black) + ") = " + StreamNumber(dFactor) + "; ");
        }
    if (m_bLogBWPatches && g_LogLevel > 2) {
        std::string t = std::to_string(m_LineCounter + 1) + ":FactorR(";
        for (int i = 0; i < n; ++i) {
            double scaled[4] = {};
            for (int c = m_FirstColour; c <= m_LastColour; ++c) scaled[c] = factors[i][4 + c] / 256;
            if (i)
                t += ";";
            t += "cam" + std::to_string(i) + ":" + JoinNumbers(scaled, m_FirstColour, m_LastColour, ",");
        }
        m_pLog->WriteLine(t + ") ");
    }
    if (m_LocalLog.is_open() && n > 0) {
        // Only camera 0 is written. The shift by 4 lets the colour index address the entries 4 to
        // 7 directly.
        WriteDataLine("FactorR(" + std::to_string(m_LineCounter + 1) + ",:) = [" +
                             JoinNumbers(factors[0] + 4, m_FirstColour, m_LastColour, ", ") + "];  ");
    }
}

bool CCalcLGO_KPlates::ProcessSSE2_16(unsigned char* data, bool&) {
    StartLine(data);
    UpdatePatchValues(data);
    // A flagged line (here or by an earlier stage) goes on uncorrected.
    const bool flagged = m_pBufOut && m_pBufOut->ErrVal != 0;
    const bool saved = m_bNoKplateCorrection;
    if (flagged)
        m_bNoKplateCorrection = true;
    else
        CalculateFactors(data, m_dFactors, m_sFactors);
    RunAllCameras(kFile);
    m_bNoKplateCorrection = saved;
    // Comes last because ProcessCamera still needs the black slow values for its offset.
    if (m_LineCounter < 30)
        ResetSlowValues();
    return false;
}

void CCalcLGO_KPlates::ProcessCamera(int i) {
    if (m_pNrPixels[i] <= 0)
        return;
    const kernels::tCameraSamples in = CameraSamples(i);
    uint16_t* out = CameraOutput(i);
    if (m_bNoKplateCorrection) {
        if (UseSSE2())
            kernels::PassThroughSSE2(in, Dither(), out);
        else
            kernels::PassThroughNormal(in, Dither(), out);
        return;
    }
    kernels::tLineGain g;
    g.kind = kernels::eKeepPedestal;
    // The kernels take three slots in any case. A single-colour scan fills all of them from colour
    // 3.
    for (int slot = 0; slot < 3; ++slot) {
        const int c = Colours() == 3 ? slot : 3;
        // The black level carries 6 fractional bits: 5.25 becomes 336. An int16_t therefore covers
        // levels up to about 511.
        g.o[slot] = Sat16(std::round(m_pMeasValues[Idx(i, 2)].SlowValue[c] * 64.0));
        g.g[slot] = m_sFactors[i][4 + c];
        g.f[slot] = m_dFactors[i][4 + c];
    }
    if (UseSSE2())
        kernels::LineGainVector(in, Dither(), g, out);
    else
        kernels::LineGainNormal(in, Dither(), g, out);
}

}  // namespace pipral::stages
