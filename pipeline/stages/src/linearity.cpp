// The linearity corrections: CCalcLinearity maps every sample through a
// table built from the camera's linearity points with the user's black and
// white points folded in; CCalcLinearity2 corrects every camera after the
// first towards the first one, fading out across the camera.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data/scanner_data.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipeline/calc/image_shape.h"
#include "pipeline/stages/tone_stages.h"

namespace pipral::stages {

namespace {
// Turns a negative count into 0 before the cast. A plain cast of -1 would give a huge size, and a
// limit taken with min() would then follow the other length alone.
size_t Bytes(int32_t n) { return static_cast<size_t>(std::max(n, 0)); }
// Reads one camera's points for one colour as a flat array of in/out pairs: v[0] and v[1] are
// black, v[2] to v[15] the seven grey points, v[16] and v[17] white. The copy is by raw memory, so
// it rests on tLinearity keeping this order; the static_assert notices a change of size, not a
// change of order.
kernels::tLinPoints ReadPoints(IScannerData* data, int cam, int colour) {
    tLinearity lin{};
    data->GetLinearity(cam, colour, false, &lin);
    kernels::tLinPoints p;
    static_assert(sizeof(lin) == sizeof(p.v));
    std::memcpy(p.v, &lin, sizeof p.v);
    return p;
}
// The 16 user values: per colour black in, black out, white in, white out.
std::array<int32_t, 16> UserPoints(const CImPar& p, int scale) {
    // The scale brings the user's values to the range of the tables: with 256 for 16-bit tables an
    // input of 10 becomes 2560, with 1 it stays 10. Colour j takes entries 4 * j to 4 * j + 3, so
    // colour 2 has 8 to 11.
    std::array<int32_t, 16> v{};
    for (int j = 0; j < 4; ++j) {
        v[static_cast<size_t>(4 * j)] = p.BWPoint[j].BPIn * scale;
        v[static_cast<size_t>(4 * j + 1)] = p.BWPoint[j].BPOut * scale;
        v[static_cast<size_t>(4 * j + 2)] = p.BWPoint[j].WPIn * scale;
        v[static_cast<size_t>(4 * j + 3)] = p.BWPoint[j].WPOut * scale;
    }
    return v;
}
}  // namespace

// ------------------------------------------------------------- table method
CCalcLinearity::CCalcLinearity(CLog* log) : CCalculation(log) {
    m_Type = eLIN;
    // A set of -1 stands for "no user points folded in yet" and makes the next setup build the
    // tables.
    m_LastBW.fill(-1);
}

// The mode is put to 0 before the variant is chosen, because both SSE2 variants of this class do
// nothing but fail. Input and output must have the same width, since Map uses one sample size for
// both.
void CCalcLinearity::IndividualSetBitModes() {
    if (m_bInput16Bit != m_bOutput16Bit)
        Fail(__LINE__, "No up/downgrade 8/16 Bit modes done by CCalcLinearity", "CalcLinearity");
    m_CalcMode = 0;
    ChooseUsualVariant();
}

// A call for the bit modes alone leaves the tables as they are. A full call drops them, sizes them
// again and reads the points; the folding of the user's points waits for IndividualSetupForScan.
void CCalcLinearity::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    if (onlyBitModes) return;
    m_pNrActiveImagePixelsPerCam.clear();
    m_pLinearity.clear();
    m_LutWithoutBW.clear();
    m_LutWithBW.clear();
    m_bRuntimeGrayMatching = m_pScannerData && m_pScannerData->GetHasMatchingCalc();
    // With runtime gray matching one set of tables serves all cameras, and Map then uses set 0 for
    // each of them. Otherwise every camera gets its own set.
    m_NrRelevantCameras = m_bRuntimeGrayMatching ? 1 : m_NrCameras;
    if (g_LogLevel > 2)
        m_pLog->WriteLine("m_NrRelevantCameras: " + std::to_string(m_NrRelevantCameras) +
                          (m_bRuntimeGrayMatching ? " (because runtime gray matching is active)"
                                                  : " (because runtime gray matching is not active)"));
    // In mode eZero the tables and pixel counts stay empty, and the other methods test for that
    // mode before they use them.
    if (m_MemoryMode != eZero) {
        m_LutSize = m_bCalc16Bit ? 65536 : 256;
        m_LutMax = m_LutSize - 1;
        m_pNrActiveImagePixelsPerCam.assign(static_cast<size_t>(std::max(m_NrCameras, 0)), 0);
        kernels::tLinPoints initial;
        // The starting white point maps to itself: 255 for 8 bits, 65280 = 255 * 256 for 16 bits.
        // All other points start as tLinPoints sets them.
        initial.v[16] = initial.v[17] = m_bCalc16Bit ? 65280 : 255;
        const size_t n = static_cast<size_t>(std::max(m_NrRelevantCameras, 0));
        m_pLinearity.assign(n, {initial, initial, initial, initial});
        m_LutWithoutBW.assign(n, {});
        m_LutWithBW.assign(n, {});
        for (size_t c = 0; c < n; ++c)
            for (auto* set : {&m_LutWithoutBW[c], &m_LutWithBW[c]})
                for (auto& t : *set) t.assign(static_cast<size_t>(m_LutSize), 0);
        m_LastBW.fill(-1);
    }
    FindClampedTables();
    // Must come after the tables are sized, because ReadPointsAndBuild indexes them without a
    // check of its own.
    Notify(eLinearityPoints);
}

// Derives two shortcuts for Map from the finished tables: whether a table can be replaced by
// clamping, and whether the first three colours share the same table. It has to run after each
// change to m_LutWithBW, or Map would go on with the answers for the old tables.
void CCalcLinearity::FindClampedTables() {
    m_Clamped.assign(m_LutWithBW.size(), {});
    for (size_t c = 0; c < m_LutWithBW.size(); ++c)
        for (size_t j = 0; j < 4; ++j) m_Clamped[c][j] = kernels::FindClampedIdentity(m_LutWithBW[c][j]);
    m_OneColourTable.assign(m_LutWithBW.size(), false);
    for (size_t c = 0; c < m_LutWithBW.size(); ++c)
        m_OneColourTable[c] = m_LutWithBW[c][1] == m_LutWithBW[c][0] && m_LutWithBW[c][2] == m_LutWithBW[c][0];
}

// Only a change of the linearity points or of the mode leads to a new read. The tables with the
// user's points are not touched here; they follow with the next IndividualSetupForScan, which the
// reset of m_LastBW forces to fold again.
void CCalcLinearity::Notify(int notification) {
    if (notification != eLinearityPoints && notification != eMode) return;
    if (m_MemoryMode == eZero || !m_pScannerData) return;
    ReadPointsAndBuild();
}

// The analysis dumps (log level above 3) of the second camera's red table:
// one line "      <name>(<camera + 1>,<colour + 1>,<entry + 1>) = <value>;" per entry.
void CCalcLinearity::DumpTable(const char* name, int cam, const std::vector<uint16_t>& table) {
    const std::string head = "      " + std::string(name) + "(" + std::to_string(cam + 1) + ",1,";
    for (size_t x = 0; x < table.size(); ++x)
        m_pLog->WriteLine(head + std::to_string(x + 1) + ") = " + std::to_string(table[x]) + ";");
}

void CCalcLinearity::ReadPointsAndBuild() {
    // The counts stay 0 until the next IndividualSetupForScan fills them; up to then Map finds no
    // pixels to correct.
    std::fill(m_pNrActiveImagePixelsPerCam.begin(), m_pNrActiveImagePixelsPerCam.end(), 0);
    const bool dump = g_LogLevel > 3;
    if (dump)
        m_pLog->WriteLine("LAST USED LINEARITY DATA:");
    if (g_LogLevel > 2)
        m_pLog->WriteLine(m_bRuntimeGrayMatching ? "Disabling G1, G2, G3 values" : "Not disabling G1, G2, G3 values");
    for (int c = 0; c < m_NrRelevantCameras; ++c)
        for (int j = 0; j < 4; ++j) {
            kernels::tLinPoints p = ReadPoints(m_pScannerData, c, j);
            // The points are held in 16-bit scale, so for 8-bit tables they are divided down:
            // 65280 becomes 255.
            if (!m_bCalc16Bit)
                for (int32_t& v : p.v) v /= 256;
            // Clears the seven grey pairs, v[2] to v[15]. Black and white stay, as the grey levels
            // are left to the runtime matching.
            if (m_bRuntimeGrayMatching)
                for (int k = 2; k < 16; ++k) p.v[k] = 0;
            m_pLinearity[static_cast<size_t>(c)][static_cast<size_t>(j)] = p;
            if (dump) {
                // The 256ths of both values follow the input value without a separator.
                const std::string head = "  m_pLinearity[" + std::to_string(c) + "][" + std::to_string(j) + "]";
                // Pair k lies at 2 * k and 2 * k + 1. An input of 2560 and an output of 5120 are
                // logged as "2560, 1020": the input, then 10 and 20 joined.
                auto line = [&](const std::string& point, int k) {
                    const int32_t in = p.v[2 * k], out = p.v[2 * k + 1];
                    m_pLog->WriteLine(head + point + ".In / Out = " + std::to_string(in) + ", " +
                                      std::to_string(in / 256) + std::to_string(out / 256));
                };
                line(".BP", 0);
                for (int k = 0; k < 7; ++k) line(".GP[" + std::to_string(k) + "]", k + 1);
                line(".WP", 8);
            }
            auto& table = m_LutWithoutBW[static_cast<size_t>(c)][static_cast<size_t>(j)];
            if (!kernels::BuildLinearityLut(p, m_LutSize, table))
                Fail(__LINE__, "incorrect pixel value in linearity", "CalcLinearity");
            if (dump && c == 1 && j == 0)
                DumpTable("LUT_WithoutUserBWPoint", c, table);
        }
    if (dump) {
        m_pLog->WriteLine("Linearity values excluding BW point: ");
        if (m_NrRelevantCameras > 1)
            DumpTable("LutWithoutUserBWPoint", 1, m_LutWithoutBW[1][0]);
    }
    // The base tables are new, so the folded ones no longer belong to them, even if the user's
    // points stay the same. The -1 values make the next setup fold again.
    m_LastBW.fill(-1);
}

// Refreshes the pixel counts for every scan, but folds the user's points into the tables only if
// they differ from those of the last fold. The counts come before the early return, because the
// layout can change while the points do not.
int CCalcLinearity::IndividualSetupForScan(CLineMask*) {
    if (m_MemoryMode == eZero) return 0;
    const std::array<int32_t, 16> user = UserPoints(m_ImParsInput, m_bCalc16Bit ? 256 : 1);
    if (m_ImParsInput.outputType == eTotalPixels)
        Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eTotalPixels in LIN", "CalcLinearity");
    // Runs over all cameras, not just those with tables of their own, since Map needs the width of
    // each to walk along the line.
    for (size_t c = 0; c < m_pNrActiveImagePixelsPerCam.size(); ++c) {
        m_pNrActiveImagePixelsPerCam[c] = CamPixels(m_ImParsInput, static_cast<int>(c));
        if (g_LogLevel > 2)
            m_pLog->WriteLine("  m_pNrActiveImagePixelsPerCam[iCamNr]: " + std::to_string(m_pNrActiveImagePixelsPerCam[c]));
    }
    if (g_LogLevel > 2 && m_pScannerData) {
        m_pLog->WriteLine("CCalcLinearity::HasCalibratedGrayMatchingValues: " +
                          std::to_string(m_pScannerData->HasCalibratedGrayMatchingValues() ? 1 : 0));
        m_pLog->WriteLine("CCalcLinearity::HasAppliedGrayMatchingValues: " +
                          std::to_string(m_pScannerData->HasActiveGrayMatchingValues() ? 1 : 0));
    }
    if (user == m_LastBW) {
        if (g_LogLevel > 2) m_pLog->WriteLine("  No need to recalculate BW points in Linearity");
        return 0;
    }
    if (g_LogLevel > 2) m_pLog->WriteLine("  Recalculating BW points in Linearity");
    // Each fold starts from the table without user points and writes to a separate one. A new set
    // of user points therefore replaces the last one instead of being added on top of it.
    for (int c = 0; c < m_NrRelevantCameras; ++c)
        for (int j = 0; j < 4; ++j) {
            // The four values of colour j: black in, black out, white in, white out.
            const auto* u = &user[static_cast<size_t>(4 * j)];
            if (!kernels::FoldUserBWPoint(m_LutWithoutBW[static_cast<size_t>(c)][static_cast<size_t>(j)], u[0], u[1],
                                          u[2], u[3], m_LutWithBW[static_cast<size_t>(c)][static_cast<size_t>(j)]))
                Fail(__LINE__, "(i != iWP)", "CalcLinearity");
        }
    if (g_LogLevel > 3) {
        m_pLog->WriteLine("Linearity values including BW point: ");
        if (m_NrRelevantCameras > 1)
            DumpTable("LUT_BW", 1, m_LutWithBW[1][0]);
    }
    FindClampedTables();
    // From here on a setup with equal user points skips the fold, until new linearity points or a
    // full init reset this to -1.
    m_LastBW = user;
    ++m_FoldCount;
    return 0;
}

bool CCalcLinearity::IndividualProcessor(unsigned char* data, bool, bool& produce) { return CallVariant(data, produce); }

// Walks the line camera by camera and sends each camera's bytes through its own tables, or through
// a clamp where the tables amount to one. It serves both widths; is16 sets the sample size and the
// kernel.
void CCalcLinearity::Map(unsigned char* data, bool is16) {
    if (m_MemoryMode == eZero) Fail(__LINE__, "Linearity not active for eZero", "CalcLinearity");
    if (!data || !m_pBufOut || m_pBufOut->lNrUsed <= 0) return;
    const int colours = m_ImParsInput.colorsPerPixel == 3 ? 3 : 1;
    // Bytes per pixel: 6 for three colours at 16 bits, 1 for gray at 8 bits. A value of
    // colorsPerPixel other than 3 counts as gray.
    const size_t unit = static_cast<size_t>(colours) * (is16 ? 2 : 1);
    const size_t limit = std::min(Bytes(m_ImParsInput.bytesPerLine), Bytes(m_pBufOut->lBufferSize));
    if (m_LutWithBW.empty()) {  // no tables (no scanner data): the line passes unchanged
        if (!MoveLineOn())
            std::memcpy(m_pBufOut->pData, data, limit);
        return;
    }
    // Where the line can move on, it is mapped where it is.
    if (is16)
        MoveLineOn();
    // The output addresses below are formed only after the call to MoveLineOn, because from then
    // on the output can be the input line itself.
    size_t at = 0;  // bytes
    for (size_t c = 0; c < m_pNrActiveImagePixelsPerCam.size(); ++c) {
        // The last cameras are cut to what the line and the buffer hold. With a limit of 6000
        // bytes, 4000 done and a camera of 400 pixels at 6 bytes, 2000 are taken instead of 2400.
        // So "at" does not pass the limit, and limit - at cannot wrap.
        const size_t bytes = std::min(static_cast<size_t>(m_pNrActiveImagePixelsPerCam[c]) * unit, limit - at);
        const size_t set = m_bRuntimeGrayMatching ? 0 : std::min(c, m_LutWithBW.size() - 1);
        const uint16_t* tables[4];
        for (int j = 0; j < 4; ++j) tables[j] = m_LutWithBW[set][static_cast<size_t>(j)].data();
        // Equal tables are handed over as one pointer, so that all three colours read the same
        // memory.
        if (set < m_OneColourTable.size() && m_OneColourTable[set])
            tables[1] = tables[2] = tables[0];
        // The choice between an element and a new object gives a temporary copy, which the
        // reference keeps alive to the end of the loop body.
        const tClampedSet& clamped = set < m_Clamped.size() ? m_Clamped[set] : tClampedSet{};
        // Colour needs the clamp to hold for tables 0 to 2, gray only for table 3. One colour
        // without it sends the whole camera through the tables. The clamp is used for 16-bit lines
        // only.
        const bool clamp = colours == 3 ? clamped[0].holds && clamped[1].holds && clamped[2].holds : clamped[3].holds;
        if (is16 && clamp)
            kernels::ClampSamples16Best(reinterpret_cast<const uint16_t*>(data + at),
                                        reinterpret_cast<uint16_t*>(m_pBufOut->pData + at), bytes / 2, clamped.data(),
                                        colours);
        else if (is16)
            kernels::MapLut16(reinterpret_cast<const uint16_t*>(data + at), reinterpret_cast<uint16_t*>(m_pBufOut->pData + at),
                              bytes / 2, tables, colours);
        else
            kernels::MapLut8(data + at, m_pBufOut->pData + at, bytes, tables, colours);
        at += bytes;
    }
}

// The false result means that the input line is done and no further output line is wanted from it.
bool CCalcLinearity::ProcessNormal_8(unsigned char* data, bool&) {
    Map(data, false);
    return false;
}
bool CCalcLinearity::ProcessNormal_16(unsigned char* data, bool&) {
    Map(data, true);
    return false;
}
bool CCalcLinearity::ProcessSSE2_8(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcLinearity::ProcessSSE2_8 is not yet implemented", "CalcLinearity");
}
bool CCalcLinearity::ProcessSSE2_16(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcLinearity::ProcessSSE2_16 is not yet implemented", "CalcLinearity");
}

// ------------------------------------------------------------- camera matching method
CCalcLinearity2::CCalcLinearity2(CLog* log) : CCalculation(log) { m_Type = eLIN; }

void CCalcLinearity2::IndividualInit(bool onlyBitModes) {
    if (onlyBitModes) return;
    const size_t n = static_cast<size_t>(std::max(m_NrCameras, 0));
    m_pNrActiveImagePixelsPerCam.resize(n, 0);
    m_Points.resize(n);
    // One entry less than cameras: camera c finds its tables at c - 1. The test for n > 0 keeps 0
    // - 1 from wrapping to a huge size.
    m_Corrections.resize(n > 0 ? n - 1 : 0);
}

// Reads the points anew and rebuilds the corrections for every scan, so this class needs no
// notification when the points change. Without scanner data the points keep their last values.
int CCalcLinearity2::IndividualSetupForScan(CLineMask*) {
    if (m_bInput16Bit != m_bOutput16Bit)
        Fail(__LINE__, "No up/downgrade 8/16 Bit modes done by CCalcLinearity", "CalcLinearity2");
    if (m_pScannerData)
        for (size_t c = 0; c < m_Points.size(); ++c)
            for (int j = 0; j < 4; ++j) m_Points[c][static_cast<size_t>(j)] = ReadPoints(m_pScannerData, static_cast<int>(c), j);
    if (g_LogLevel > 2 && m_pScannerData) {
        m_pLog->WriteLine("CCalcLinearity2::HasCalibratedGrayMatchingValues: " +
                          std::to_string(m_pScannerData->HasCalibratedGrayMatchingValues() ? 1 : 0));
        m_pLog->WriteLine("CCalcLinearity2::HasAppliedGrayMatchingValues: " +
                          std::to_string(m_pScannerData->HasActiveGrayMatchingValues() ? 1 : 0));
    }
    m_b16 = m_bInput16Bit;
    const std::array<int32_t, 16> user = UserPoints(m_ImParsInput, m_bInput16Bit ? 256 : 1);
    if (g_LogLevel > 2)
        for (int k = 0; k < 9; ++k) {
            std::string line = k == 0 ? "BP" : (k == 8 ? "WP" : "GP" + std::to_string(k - 1));
            line += " ";
            for (const auto& cam : m_Points) {
                line += "[";
                for (const auto& p : cam) line += "(" + std::to_string(p.In(k)) + "," + std::to_string(p.Out(k)) + ")";
                line += "]";
            }
            m_pLog->WriteLine(line);
        }
    bool reference = false;
    for (size_t c = 0; c < m_pNrActiveImagePixelsPerCam.size(); ++c) {
        m_pNrActiveImagePixelsPerCam[c] = CamPixels(m_ImParsInput, static_cast<int>(c));
        // The reference is the first camera that has pixels, not always camera 0. With counts 0,
        // 5000 and 5000, camera 1 is the reference and camera 2 gets its tables in
        // m_Corrections[1]. IndividualProcessor has to find the reference by the same rule.
        if (m_pNrActiveImagePixelsPerCam[c] <= 0) continue;
        if (!reference) {
            reference = true;
            continue;
        }
        for (int j = 0; j < 4; ++j) {
            const auto* u = &user[static_cast<size_t>(4 * j)];
            kernels::BuildLinearity2Table(m_Points[c][static_cast<size_t>(j)], u[0], u[1], u[2], u[3],
                                          m_Corrections[c - 1][static_cast<size_t>(j)]);
        }
    }
    return 0;
}

bool CCalcLinearity2::IndividualProcessor(unsigned char* data, bool, bool&) {
    if (!data || !m_pBufOut || m_pBufOut->lNrUsed <= 0) return false;
    const int colours = m_ImParsInput.colorsPerPixel == 3 ? 3 : 1;
    const size_t unit = static_cast<size_t>(colours) * (m_b16 ? 2 : 1);
    const size_t limit = std::min(Bytes(m_ImParsInput.bytesPerLine), Bytes(m_pBufOut->lBufferSize));
    size_t at = 0;
    bool reference = false;
    for (size_t c = 0; c < m_pNrActiveImagePixelsPerCam.size(); ++c) {
        // Takes whole pixels only: with 20 bytes left and 6 bytes per pixel, 3 pixels are done.
        const int n = static_cast<int>(std::min(static_cast<size_t>(m_pNrActiveImagePixelsPerCam[c]), (limit - at) / unit));
        const size_t bytes = static_cast<size_t>(n) * unit;
        // Computed before the flag is set, so the first camera with pixels is copied unchanged.
        // The flag is tested first: it can be true only for c of 1 or more, which keeps c - 1 a
        // valid index.
        const bool correct = reference && n > 0 && !m_Corrections[c - 1][0].empty();
        if (n > 0) reference = true;
        if (!correct) {
            std::memcpy(m_pBufOut->pData + at, data + at, bytes);
        } else {
            const int16_t* tables[4];
            for (int j = 0; j < 4; ++j) tables[j] = m_Corrections[c - 1][static_cast<size_t>(j)].data();
            if (m_b16)
                kernels::ApplyLinearity2_16(reinterpret_cast<const uint16_t*>(data + at),
                                            reinterpret_cast<uint16_t*>(m_pBufOut->pData + at), n, colours, tables);
            else
                kernels::ApplyLinearity2_8(data + at, m_pBufOut->pData + at, n, colours, tables);
        }
        at += bytes;
    }
    return false;
}

}  // namespace pipral::stages
