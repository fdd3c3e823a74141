// Black correction: the camera's black per colour, measured on every line
// (or fixed by the host), is taken off the image pixels and black comes out
// at 2560 (10 on the 8-bit scale). A technician's switch in BlackAdjust.ini
// dumps every measured black value as comma-separated text.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "data/line_mask.h"
#include "data/scanner_data.h"
#include "lowlevel/settings/data_folders.h"
#include "models/conf_types.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/utilities.h"
#include "pipeline/stages/gain_offset.h"
#include "platform/atomic_file.h"
#include "platform/profile_ini.h"

namespace pipral::stages {

namespace {
// At set-up for a scan this code finds where each camera's patches and image pixels lie and clears
// the running black values. For each line, UpdatePatchValues then averages the black patch (patch
// 2) of every camera, and ProcessCamera turns the result, or the host's fixed list, into offsets
// for the kernels. The measuring must come before the cameras are run, because they read the slow
// values it leaves in m_pMeasValues. The optional dump is opened at set-up, gets one row a line
// and is closed at the last buffer, at a failed write or with the stage.
constexpr const char* kFile = "CalcBlackCorrection";
const char* const kColourNames[4] = {"Red", "Green", "Blue", "Gray"};
}  // namespace

// The scan number is kept as a pointer and read at each set-up, so it must outlive the stage; null
// is logged as scan 0. Patches 0 to 2 are in use, which is why m_LastPatch is one below
// m_NrPatches. Parallel running needs the ini value to be exactly 1.
CCalcBlackCorrection::CCalcBlackCorrection(CLog* log, bool kPlateKind, int pipe, const int* scanNumber,
                                           tRandomSource random)
    : CCalcLineGainOffset(log, std::move(random)), m_bKPlateKind(kPlateKind), m_Pipe(pipe), m_pScanNumber(scanNumber) {
    m_Type = eBCO;
    m_File = kFile;
    m_LastPatch = 2;
    m_NrPatches = 3;
    CreateNoiseSamples(128);
    if (m_bLogBWPatches)
        OpenLocalLogFile(m_LocalLog, "BlackCorrection.m");
    m_bRunsParallel = ReadPipralIniFile("PARALLEL", "PARALLEL_BCO", 1, false) == 1;
    LogRunsParallel();
}

CCalcBlackCorrection::~CCalcBlackCorrection() { CloseDump(); }

// Patch 2 is the one black is measured on, and its area depends on the plate kind given at
// construction. A patch number outside 0 to 2 fails.
int CCalcBlackCorrection::GetAreaType(int patch) {
    switch (patch) {
    case 0: return eKP_L;
    case 1: return eKP_R;
    case 2: return m_bKPlateKind ? eCCD_BL : eDB_R;
    default: Fail(__LINE__, "Unhandled patch", kFile);
    }
}

void CCalcBlackCorrection::SetupParallel(int) { StartParallel("VAD.BCO"); }

// Values are ordered red, green, blue per camera. The checks come before anything is stored, so a
// refused list leaves the old one in place. While the number of cameras is still 0, only the
// multiple of three can be checked here. An empty list goes back to measured black.
void CCalcBlackCorrection::SetFixedBlackValues(const std::vector<float>& values) {
    if (!values.empty() && (values.size() % 3 != 0 || (m_NrCameras > 0 && values.size() != 3u * m_NrCameras)))
        Fail(__LINE__, "fixed black values need three values per camera", kFile);
    m_FixedBlackValues = values;
    m_FixedBlackOffsets.clear();
    // Offsets are in steps of 1/128, converted once here rather than on every line: 10.3 gives
    // 1318.4 and is stored as 1318. A value of 255 gives 32640, still inside int16_t, while 256
    // would give 32768, one too many.
    for (float v : values) m_FixedBlackOffsets.push_back(Sat16(std::round(v * 128.0)));
}

// Only collects text; UpdatePatchValues writes the finished row with a single call.
void CCalcBlackCorrection::DumpWrite(const std::string& text) { m_DumpLine += text; }

// May be called repeatedly: the descriptor is set to -1 after closing, and that value means "no
// dump" everywhere else. A row not yet written is dropped.
void CCalcBlackCorrection::CloseDump() {
    if (m_DumpFd >= 0)
        ::close(m_DumpFd);
    m_DumpFd = -1;
    m_DumpLine.clear();
}

// Fills the areas itself only when the mask is null or its areas are not marked as filled;
// otherwise SetupAreas alone deals with them. The dump and the running sums are renewed on both
// paths.
int CCalcBlackCorrection::IndividualSetupForScan(CLineMask* mask) {
    const bool fill = mask && mask->m_bAreasFilled;
    const int result = SetupAreas(mask, fill);
    // A list given before the cameras were known is checked now.
    if (!m_FixedBlackValues.empty() && m_FixedBlackValues.size() != 3u * m_NrCameras)
        Fail(__LINE__, "fixed black values need three values per camera", kFile);

    std::string folder = m_DumpFolder;
    if (folder.empty())
        folder = qln::lowlevel::GetFixedPipralFolder().string();
    // The previous scan's dump may still be open if its last buffer never came, so it is closed
    // before m_DumpFd is overwritten. The switch is read at each set-up and thus can be changed
    // between scans.
    CloseDump();
    if (!folder.empty() && plat::ini::GetInt("SETTINGS", "LOG_BLACK_VALUES", 0, folder + "/BlackAdjust.ini") != 0)
        m_DumpFd = plat::OpenAppendFile(folder + "/BlackValues_" + std::to_string(m_Pipe) + ".csv");
    const int colours = Colours();
    if (m_DumpFd >= 0) {
        // The preset text stays when the local time cannot be found.
        char clock[16] = "00:00:00";
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (localtime_r(&now, &local))
            std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
        std::string t = "############# new scan " + std::to_string(m_pScanNumber ? *m_pScanNumber : 0) + " ## " + clock +
                        " ################\n";
        if (!m_FixedBlackValues.empty()) {
            // Names and values form two rows, the second starting with an empty cell so that each
            // value stands under its name. Value 4 is headed camBGreen: 4 / 3 gives camera B and 4
            // % 3 gives green.
            t += "Fixed,";
            for (size_t v = 0; v < m_FixedBlackValues.size(); ++v)
                t += std::string("cam") + static_cast<char>('A' + v / 3) + kColourNames[v % 3] + ",";
            t += "\n,";
            for (float v : m_FixedBlackValues) t += StreamNumber(v) + ",";
            t += "\n";
        }
        // The empty first cell stands above the line numbers that UpdatePatchValues puts at the
        // start of each row. Its loops must keep the same order, camera first and then colour,
        // with the measured value before the slow one.
        t += ",";
        bool first = true;
        for (int i = 0; i < m_NrCameras; ++i)
            for (int c = 0; c < colours; ++c) {
                const std::string name = colours == 3 ? kColourNames[c] : kColourNames[3];
                if (!first)
                    t += ",";
                first = false;
                t += name + std::to_string(i) + "," + name + std::to_string(i) + "slow";
            }
        t += "\n";
        // A failed write ends the dump but not the scan.
        if (::write(m_DumpFd, t.data(), t.size()) < 0)
            CloseDump();
    }
    // A negative camera count would become a huge size_t, hence the clamp to 0.
    const size_t cams = static_cast<size_t>(std::max(m_NrCameras, 0));
    m_BlackSums.assign(cams, {0, 0, 0, 0});
    m_LastBlack.assign(cams, {0, 0, 0, 0});

    if (!fill) {
        int previousEnd = -1;
        for (int i = 0; i < m_NrCameras; ++i) {
            if (m_ImParsInput.outputType == eTotalPixels)
                Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eTotalPixels in BCO", kFile);
            for (int k = 0; k <= m_LastPatch; ++k) {
                tMeasValues& m = m_pMeasValues[Idx(i, k)];
                // Cleared first so that without a mask the patch has no pixels instead of those of
                // the scan before.
                m.NrPixels = 0;
                m.IdxStart = m.IdxEnd = 0;
                if (mask)
                    mask->GetAreaAbs(i, static_cast<eAreaType>(GetAreaType(k)), &m.NrPixels, &m.IdxStart, &m.IdxEnd);
                if (g_LogLevel > 2)
                    m_pLog->WriteLine(std::string("  GetAreaAbs(") + ConvertToAreaString(GetAreaType(k)) +
                                      "), iCamNr: " + std::to_string(i) + ", NrPixels: " + std::to_string(m.NrPixels) +
                                      ", IdxStart: " + std::to_string(m.IdxStart) + ", IdxEnd: " + std::to_string(m.IdxEnd));
            }
            // Cameras beyond those in the scan's image parameters get no pixels, and ProcessCamera
            // then skips them.
            m_pNrPixels[i] = i < m_ImParsInput.GetNrCam() ? m_ImParsInput.GetPixelsPerCamera(i) : 0;
            // Cameras lie side by side without gaps. With 100, 0 and 50 pixels the ranges are
            // 0-99, 100-100 and 100-149: the empty camera gets a start index but does not move
            // previousEnd, so the next camera begins at the same place.
            m_pStartIdxAbs[i] = previousEnd + 1;
            m_pEndIdxAbs[i] = m_pNrPixels[i] < 1 ? m_pStartIdxAbs[i] : m_pStartIdxAbs[i] + m_pNrPixels[i] - 1;
            if (m_pNrPixels[i] > 0)
                previousEnd = m_pEndIdxAbs[i];
            if (g_LogLevel > 2)
                m_pLog->WriteLine("  GetAreaAbs(IM), iCamNr: " + std::to_string(i) + ", NrPixels: " +
                                  std::to_string(m_pNrPixels[i]) + ", StartIdxAbs: " + std::to_string(m_pStartIdxAbs[i]) +
                                  ", EndIdxAbs: " + std::to_string(m_pEndIdxAbs[i]));
        }
        for (int i = 0; i < m_NrCameras; ++i) {
            m_pCamPixOffset[i] = i == 0 ? 0 : m_pCamPixOffset[i - 1] + m_pNrPixels[i - 1];
            if (g_LogLevel > 2)
                m_pLog->WriteLine("m_pCamPixOffset[" + std::to_string(i) + "]: " + std::to_string(m_pCamPixOffset[i]));
        }
        m_LineCounter = 0;
        m_pCurrentNoise = colours == 3 ? &m_NoiseSamplesColorScan : &m_NoiseSamplesGrayScan;
        ColourRange();
    }
    return result;
}

// Areas and an open dump are kept; only the measured state starts afresh. Sums and last values
// must be cleared together, since each new sum subtracts the last value.
int CCalcBlackCorrection::IndividualQuickSetupForScan() {
    CCalcLineGainOffset::IndividualQuickSetupForScan();
    ResetSlowValues();
    for (auto& s : m_BlackSums) s.fill(0);
    for (auto& s : m_LastBlack) s.fill(0);
    return 0;
}

void CCalcBlackCorrection::UpdatePatchValues(const unsigned char* line) {
    const bool dump = m_DumpFd >= 0;
    if (dump)
        DumpWrite(std::to_string(m_LineCounter) + ",");
    constexpr int N = 1;  // measurements per slow value
    for (int i = 0; i < m_NrCameras; ++i) {
        tMeasValues& black = m_pMeasValues[Idx(i, 2)];
        for (int c = m_FirstColour; c <= m_LastColour; ++c) {
            const double x = AreaAverage(i, c - m_FirstColour, 2, line, m_bIgnoreSomeBlackPixels);
            // The previous measurement is taken out and the new one put in: sum 10, last 10 and x
            // 12 give 12. As m_LastBlack remembers a single measurement, this holds for N = 1
            // only, and the slow value is then simply that of the current line.
            m_BlackSums[i][c] = m_BlackSums[i][c] - m_LastBlack[i][c] + x;
            m_LastBlack[i][c] = x;
            black.SlowValue[c] = m_BlackSums[i][c] / std::min(m_LineCounter + 1, N);
            if (dump)
                DumpWrite(StreamNumber(x) + "," + StreamNumber(black.SlowValue[c]) + ",");
        }
    }
    if (dump) {
        DumpWrite("\n");
        if (::write(m_DumpFd, m_DumpLine.data(), m_DumpLine.size()) < 0)
            CloseDump();
        m_DumpLine.clear();
    }
    if (m_LocalLog.is_open())
        for (int i = 0; i < m_NrCameras; ++i) {
            // Indices are raised by one because MATLAB counts from 1.
            std::string t = "slowVal(" + std::to_string(m_LineCounter + 1) + ", " + std::to_string(i + 1) + ",:) = [";
            WriteDataLine(t + JoinNumbers(m_pMeasValues[Idx(i, 2)].SlowValue, m_FirstColour, m_LastColour, ", ") +
                                 "];  ");
        }
}

// Black is measured on the same line that it corrects, so the update has to be finished before any
// camera is run.
bool CCalcBlackCorrection::ProcessSSE2_16(unsigned char* data, bool&) {
    StartLine(data);
    UpdatePatchValues(data);
    RunAllCameras(kFile);
    return false;
}

void CCalcBlackCorrection::ProcessCamera(int i) {
    if (m_pNrPixels[i] <= 0)
        return;
    int16_t o[3];
    // A grey scan uses the measured grey black for all three offsets, even when fixed values are
    // set; those apply to colour scans only. There, blue of camera 1 is entry 3 * 1 + 2 = 5.
    if (Colours() == 1) {
        o[0] = o[1] = o[2] = Sat16(std::round(m_pMeasValues[Idx(i, 2)].SlowValue[3] * 128.0));
    } else {
        for (int c = 0; c < 3; ++c)
            o[c] = !m_FixedBlackOffsets.empty() ? m_FixedBlackOffsets[static_cast<size_t>(3 * i + c)]
                                                : Sat16(std::round(m_pMeasValues[Idx(i, 2)].SlowValue[c] * 128.0));
    }
    const kernels::tCameraSamples in = CameraSamples(i);
    if (UseSSE2())
        kernels::BlackCorrectSSE2(in, Dither(), o, CameraOutput(i));
    else
        kernels::BlackCorrectNormal(in, Dither(), o, CameraOutput(i));
}

void CCalcBlackCorrection::Process(tBuffer* in) {
    // The flag is read before the base class handles the buffer, and the dump is closed
    // afterwards, so that a row for the last line can still be written.
    const bool last = (in ? in : &m_Buffer)->bLastBuffer;
    CCalcLineGainOffset::Process(in);
    if (last && m_DumpFd >= 0)
        CloseDump();
}

}  // namespace pipral::stages
