// The patch pre-lines stage: pre-line collection, patch measurement, the scan
// line centre from the triangle mark, reference values, factors and the
// per-camera correction.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "data/line_mask.h"
#include "data/scanner_data.h"
#include "errors/ErrorTables.h"
#include "errors/TextConvert.h"
#include "imagefiles/TIFWriter.h"
#include "models/conf_types.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/utilities.h"
#include "pipeline/calc/scan_start_info.h"
#include "pipeline/stages/patch_prelines.h"
#include "platform/folders.h"

namespace pipral::stages {

namespace {
// Measures white and black patches on the lines ahead of the image and corrects the image lines
// with the factors gained from them. ProcessSSE2_16 drives it by the line counter:
// StorePatchPreLine collects lines and may move the start of the image forward, then
// CalculatePatchValues, ApplyPatchValues and CalculateFactors run once in that order, and
// ProcessCamera corrects what follows. Patch 0 is the right black, 1 the right white and 2 the
// left white, while m_Sides holds a left and a right region per camera. An error stays in
// m_ProcessingQlnResult until PreLineSetup clears it, and until then each line yields an empty
// error buffer.
constexpr const char* kFile = "CalcLGO_PatchPreLines";
constexpr const char* kPrefix = "ERROR in CCalcLGO_PatchPreLines: ";
template <typename T>
std::string Num(T v) {
    std::ostringstream s;
    s << v;
    return s.str();
}
const char* Identifier(int number) {
    switch (number) {
    case 1084: return "SW_CALCLGOPATCHPRELINES_NOT_ENOUGH_SPACE_IN_PRELINE_BUFFER";
    case 1085: return "SW_CALCLGOPATCHPRELINES_NOT_ENOUGH_SPACE_IN_CENTER_TRIANGLE_BUFFER";
    case 1086: return "SW_CALCLGOPATCHPRELINES_MISSING_REFERENCE_VALUE_FOR_CAMERA";
    case 1087: return "SW_CALCLGOPATCHPRELINES_MISSING_BLACK_AREA_FOR_CAMERA";
    case 1088: return "SW_CALCLGOPATCHPRELINES_UNKNOWN_AREATYPE";
    case 1089: return "SW_CALCLGOPATCHPRELINES_NULLPTR_FROM_FILEWRITER1";
    case 1090: return "SW_CALCLGOPATCHPRELINES_NULLPTR_FROM_FILEWRITER2";
    case 1091: return "SW_CALCLGOPATCHPRELINES_CALCULATING_PATCH_VALUES_FAILED";
    default: return "";
    }
}
}  // namespace

// A number without a table entry gives 0, which ProcessSSE2_16 reads as no error. An error raised
// here therefore needs an entry in the library table to have an effect.
uint32_t CCalcLGO_PatchPreLines::ResultOf(int number) {
    const QlnErrorEntry* entry = qln::errors::FindErrorEntry(LibraryErrorTable(), number);
    return entry ? qln::errors::EntryCode(qln::errors::kModuleScannerApi, *entry) : 0;
}

CCalcLGO_PatchPreLines::CCalcLGO_PatchPreLines(CLog* log, tRandomSource random)
    : CCalcLineGainOffset(log, std::move(random)) {
    m_File = kFile;
    WriteLogFileLine("INIT (check that logfile write works): CCalcLGO_PatchPreLines::CCalcLGO_PatchPreLines");
    m_Type = eLGO2;
    m_bIgnoreWhitePatchLeftViaInifile = ReadPipralIniFile("EXTRAS", "IGNORE_WHITE_PATCH_LEFT", 0, false) == 1;
    if (m_bIgnoreWhitePatchLeftViaInifile && g_LogLevel > 0) m_pLog->WriteLine("Ignore white patch left");
    // The setting is in percent: the default 25 becomes 0.25.
    m_CurveBreakPoint = ReadPipralIniFile("EXTRAS", "BORDER_CURVE_VALUE", 25, false) / 100.0;
    m_GeneratedError = ReadPipralIniFile("EXTRAS", "GENERATE_PRESCANLINES_ERROR", 0, false);
    if (g_LogLevel > 0) m_pLog->WriteLine("        LGO curve (m_CurveBreakPoint): " + Num(m_CurveBreakPoint));
    m_LastPatch = 2;
    m_NrPatches = 3;
    if (m_bLogBWPatches && OpenLocalLogFile(m_LocalLog, "CIS_Patches.csv"))
        m_LocalLog.WriteRaw("Patch, Camera, Red, Green, Blue\n");
    if (ReadPipralIniFile("PROCESSOR", "WRITER_PATCH_PRELINES", 0, false) == 1 ||
        ReadPipralIniFile("PROCESSOR", "WRITER_ALL", 0, false) == 1) {
        char folder[260] = {};
        if (FindPathOfIniFile(folder, sizeof folder)) SetDumpFolder(folder);
    }
}

// The parallel runner goes first, while the members that ProcessCamera uses still exist. They are
// destroyed only after this body has ended.
CCalcLGO_PatchPreLines::~CCalcLGO_PatchPreLines() { m_pParallel.reset(); }

int CCalcLGO_PatchPreLines::GetAreaType(int patch) {
    switch (patch) {
    case 0: return eDB_R;
    case 1: return eDW_R;
    case 2: return eDW_L;
    default:
        RaiseError(eUnknownAreaType, std::string(kPrefix) + "Unhandled patch");
        return eIM;
    }
}

void CCalcLGO_PatchPreLines::SetupParallel(int) { StartParallel("VAD.LGO_PL"); }

void CCalcLGO_PatchPreLines::IndividualInit(bool onlyBitModes) {
    CCalcLineGainOffset::IndividualInit(onlyBitModes);
    if (onlyBitModes) return;
    // With this set, UpdatePatchValue takes the black level from the reference value and measures
    // nothing.
    m_bIgnoreBlackPatches = m_pScannerData && !m_pScannerData->GetPatchAvailable(eDB_R);
    m_bIgnoreWhitePatchLeft =
        (m_pScannerData && !m_pScannerData->GetPatchAvailable(eDW_L)) || m_bIgnoreWhitePatchLeftViaInifile;
    if (g_LogLevel > 2) {
        m_pLog->WriteLine("  Ignore black patches: " + Num(m_bIgnoreBlackPatches ? 1 : 0));
        m_pLog->WriteLine("  Ignore white patch left: " + Num(m_bIgnoreWhitePatchLeft ? 1 : 0));
    }
    // The left white is the last patch, so a limit of 1 drops it from the loops over the patches.
    m_LastPatch = m_bIgnoreWhitePatchLeft ? 1 : 2;
    m_Positions.assign(static_cast<size_t>(std::max<int64_t>(MaxTotalPixels(), 0)) * (m_bCalc16Bit ? 6 : 3), -1.0);
}

void CCalcLGO_PatchPreLines::Notify(int notification) {
    CCalcLineGainOffset::Notify(notification);
    if ((notification == eMode || notification == eDummyPatchRef) && m_pScannerData)
        m_bIgnoreWhitePatchLeft = m_bIgnoreWhitePatchLeftViaInifile || !m_pScannerData->GetPatchAvailable(eDW_L);
}

int CCalcLGO_PatchPreLines::IndividualSetupForScan(CLineMask* mask) {
    const int result = SetupAreas(mask, true);
    // PreLineSetup sizes its buffer from the pixel counts of the patches, so the areas have to be
    // set up first.
    PreLineSetup();
    m_LineCounter = 0;
    // The pre-lines give no output, so the announced height shrinks by their number. A height that
    // is not larger is left alone and so never reaches zero or less.
    if (m_ImParsOutput.height > m_LinesBeforeFirstValidLineInScan) m_ImParsOutput.height -= m_LinesBeforeFirstValidLineInScan;
    return result;
}

int CCalcLGO_PatchPreLines::IndividualQuickSetupForScan() {
    CCalcLineGainOffset::IndividualQuickSetupForScan();
    ResetSlowValues();
    PreLineSetup();
    if (g_LogLevel > 2) {
        m_pLog->WriteLine("  m_bIgnoreWhitePatchLeft: " + Num(m_bIgnoreWhitePatchLeft ? 1 : 0));
        m_pLog->WriteLine("  m_bIgnoreWhitePatchLeftViaInifile: " + Num(m_bIgnoreWhitePatchLeftViaInifile ? 1 : 0));
    }
    return 0;
}

void CCalcLGO_PatchPreLines::SetScanOptions(const unsigned char* record) {
    if (!record) return;
    // Only the two lowest bits are kept. The value 3 makes ProcessSSE2_16 accept a scan whose
    // patch values could not be worked out.
    m_LightOff = static_cast<uint8_t>(pipral::ReadScanStartInfo(record).lightOff & 3);
    if (g_LogLevel > 1) m_pLog->WriteLine("m_LightOff: " + Num(m_LightOff));
}

void CCalcLGO_PatchPreLines::SetScanStartInfo(const unsigned char* record) { SetScanOptions(record); }

// The line counter is advanced by the line processing.
void CCalcLGO_PatchPreLines::Process(tBuffer* in) {
    // Noted before the base class runs the line, because StorePatchPreLine limits its reads to the
    // bytes really received.
    m_InBytes = (in ? in : &m_Buffer)->lNrUsed;
    CCalculation::Process(in);
}

// ------------------------------------------------------------- set-up
void CCalcLGO_PatchPreLines::PreLineSetup() {
    const int dpiY = m_ImParsInput.dpi_y;
    const int distance = m_pScannerData ? m_pScannerData->GetPatchPreLinesDistance() : 0;
    // An upper limit that StorePatchPreLine may replace by the line it finds. Distances are in
    // 1/1200 inch: at 600 dpi and a distance of -100 this gives 100 + 50 = 150 lines, and a
    // positive distance adds nothing.
    m_LinesBeforeFirstValidLineInScan = dpiY * 200 / 1200 + std::max(0, -distance) * dpiY / 1200;
    if (g_LogLevel > 0) m_pLog->WriteLine("  m_LinesBeforeFirstValidLineInScan: " + Num(m_LinesBeforeFirstValidLineInScan));
    // A fifth of an inch. Shorter dark runs do not count as the black area.
    m_DarkRunThreshold = dpiY / 5;
    const bool calibrating = m_pScannerData && m_pScannerData->GetCalibratePreLinesPatches();
    for (int c = 0; c < m_NrCameras; ++c)
        for (int s = 0; s < 2; ++s) {
            tSide& side = m_Sides[static_cast<size_t>(c * 2 + s)];
            side = tSide{};
            const int d = m_pScannerData ? m_pScannerData->GetPatchBlackAreaDistance(c, s == 0 ? eDW_L : eDW_R) : 0;
            // -1 means unknown and makes StorePatchPreLine measure the length. Otherwise the
            // stored distance is converted to lines: 240 at 600 dpi is 120 lines.
            side.blackLength = calibrating ? -1 : d * dpiY / 1200;
            if (g_LogLevel > 0)
                m_pLog->WriteLine("Initializing black patch length value for camera " + Num(c) + ", SideNr " + Num(s) +
                                  ": " + Num(side.blackLength) + " (" + Num(d * dpiY / 1200) + ")");
        }
    const int bpp = BytesPerPixel();
    // Ten pixels follow each region in a stored pre-line. StorePatchPreLine and GetPatchMean write
    // their marks there, so the samples themselves stay untouched.
    m_RegionGap = bpp * 10;
    int64_t pixels = 0;
    for (int c = 0; c < m_NrCameras; ++c)
        for (int p = 0; p < 3; ++p) pixels += std::max(MeasValues(c, p).NrPixels, 0);
    // One stored pre-line holds only the patch pixels and a gap per side. One camera with three
    // patches of 40 pixels at 3 bytes each needs 3 * 120 + 30 * 2 = 420 bytes.
    m_PreLineBytes = static_cast<int>(bpp * pixels + int64_t{m_RegionGap} * m_NrCameras * 2);
    // Buffers only grow and are reused between scans. One that is large enough keeps its old
    // contents, which is why StorePatchPreLine clears each line before filling it.
    const auto grow = [&](std::vector<uint8_t>& buffer, double needed, const char* what, const char* sizeName) {
        const size_t n = static_cast<size_t>(std::max(needed, 0.0));
        if (n <= buffer.size() && !buffer.empty()) return;
        try {
            buffer.assign(n, 0);
        } catch (const std::bad_alloc&) {
            buffer.clear();
            if (g_LogLevel > 0) m_pLog->WriteLine(std::string(sizeName) + " = " + Num(n));
            Fail(__LINE__, what, kFile);
        }
    };
    // The extra fifth is needed because StorePatchPreLine refuses a line that would fill the
    // buffer to its last byte. At the exact size the last expected pre-line would be turned away.
    grow(m_pPatchPreLinesBuffer, m_PreLineBytes * 1.2 * m_LinesBeforeFirstValidLineInScan,
         "Failed to allocate m_pPatchPreLinesBuffer", "m_PatchPreLinesBufferBytesAllocated");
    m_PatchPreLinesStored = 0;
    m_CenterTriangleLinesStored = 0;
    // The offset is given in 1/1200 inch as well. These lines follow the pre-lines and are skipped
    // in ProcessSSE2_16.
    m_OffsetLines = dpiY * m_ImParsInput.offset_y / 1200;
    // The strip is dpi_x pixels wide, which is one inch at any resolution.
    m_CenterTriangleBytesPrLine = m_ImParsInput.dpi_x * Factor8Bit() * Colours();
    m_CenterOffset = m_pScannerData ? m_pScannerData->GetCenterOffsetCalibration() : 0;
    grow(m_pCenterTriangleLineBuffer, m_CenterTriangleBytesPrLine * 1.2 * m_LinesBeforeFirstValidLineInScan,
         "Failed to allocate m_pCenterTriangleLineBuffer", "m_CenterTriangleBufferBytesAllocated");
    // Ends the error state of the previous scan. Nothing else in the stage sets the result back to
    // 0.
    m_ProcessingQlnResult = 0;
    m_CenterCamera = m_NrCameras / 2;
    m_bFactorsRecalculated = false;
}

// ------------------------------------------------------------- pre-lines
int CCalcLGO_PatchPreLines::StorePatchPreLine(const unsigned char* line) {
    const size_t allocated = m_pPatchPreLinesBuffer.size();
    // The comparison is strict, so after a stored line some of the buffer is still free.
    if (static_cast<size_t>(m_PatchPreLinesStored + 1) * static_cast<size_t>(m_PreLineBytes) >= allocated) {
        RaiseError(eNotEnoughSpaceInPreLineBuffer, std::string(kPrefix) + "Not enough space in patch preline buffer",
                   "m_PatchPreLinesStored = " + Num(int64_t{m_PatchPreLinesStored} * m_PreLineBytes) +
                       ", m_PatchPreLinesBufferBytesAllocated = " + Num(allocated));
        return -1;
    }
    const int bpp = BytesPerPixel(), f8 = Factor8Bit(), colours = Colours();
    // The smaller of the nominal and the received length, never negative, so a short buffer is not
    // read past its end.
    const size_t lineBytes = static_cast<size_t>(std::max(std::min(m_ImParsInput.bytesPerLine, m_InBytes), 0));
    uint8_t* pre = m_pPatchPreLinesBuffer.data() + static_cast<size_t>(m_PatchPreLinesStored) * m_PreLineBytes;
    std::fill(pre, pre + m_PreLineBytes, 0);
    const auto mark = [&](uint8_t* at, int grey, int r, int g, int b) {
        if (colours == 1) {
            // Both bytes of a 16-bit sample get the same value, so a mark looks alike in either
            // depth: 100 becomes 25700, which is 100 in the high byte.
            std::fill(at, at + f8, static_cast<uint8_t>(grey));
        } else {
            std::fill(at, at + f8, static_cast<uint8_t>(r));
            std::fill(at + f8, at + 2 * f8, static_cast<uint8_t>(g));
            std::fill(at + 2 * f8, at + 3 * f8, static_cast<uint8_t>(b));
        }
    };
    int offset = 0;
    for (int c = 0; c < m_NrCameras; ++c)
        for (int s = 0; s < 2; ++s) {
            tSide& side = m_Sides[static_cast<size_t>(c * 2 + s)];
            // Regions are packed without regard to their place in the scan line. The start is
            // noted here because GetPatchMean and the log later find the region only through it.
            side.regionStart = offset;
            int first, count;
            if (s == 0) {
                first = MeasValues(c, 2).IdxStart;
                count = MeasValues(c, 2).NrPixels;
            } else {
                // The black and the right white patch are copied as one region from the smaller
                // start, which takes it that they adjoin. Patch 1 at pixels 1000..1039 and patch 0
                // at 1040..1079 give 80 pixels from 1000.
                first = std::min(MeasValues(c, 0).IdxStart, MeasValues(c, 1).IdxStart);
                count = std::max(MeasValues(c, 0).NrPixels, 0) + std::max(MeasValues(c, 1).NrPixels, 0);
            }
            const size_t from = static_cast<size_t>(std::max(first, 0)) * static_cast<size_t>(bpp);
            const size_t bytes = count > 0 ? static_cast<size_t>(count) * static_cast<size_t>(bpp) : 0;
            // A region that does not fit the line completely is left out: its length becomes 0,
            // GetPatchMean then returns 0 for it, and its run and pivot stay as they were.
            if (bytes > 0 && from + bytes <= lineBytes) {
                std::memcpy(pre + offset, line + from, bytes);
                // The region mean on the 8-bit scale (16-bit samples count by their value / 256).
                uint64_t sum = 0;
                if (f8 == 2) {
                    for (size_t k = 0; k < bytes; k += 2) sum += (line[from + k] | line[from + k + 1] << 8u) >> 8;
                    sum /= bytes / 2;
                } else {
                    for (size_t k = 0; k < bytes; ++k) sum += line[from + k];
                    sum /= bytes;
                }
                const uint64_t mean = sum;
                offset += static_cast<int>(bytes);
                uint8_t* gap = pre + offset;
                if (m_PatchPreLinesStored == 0) {
                    // The first pre-line starts the pivot without a test, so it has to show the
                    // light part of the patch. From then on only light lines are added, and a long
                    // dark area cannot pull the threshold down.
                    side.pivotSum += mean;
                    side.pivotCount += 1;
                } else {
                    const uint64_t pivot = side.pivotCount ? side.pivotSum / side.pivotCount : 0;
                    // Dark means below half the average of the light lines: with a pivot of 200, a
                    // mean of 99 is dark and 100 is not. Without any light line the pivot is 0 and
                    // the test can never be true.
                    if (mean < pivot / 2) {
                        const int before = side.darkRun++;
                        if (before == m_DarkRunThreshold) {
                            side.firstBlackLine = m_PatchPreLinesStored - (m_DarkRunThreshold + 1);
                            // The dark lines stored so far carry no mark, since it was not yet
                            // known whether the run was long enough. They get it now, in a colour
                            // of their own.
                            for (int l = std::max(side.firstBlackLine, 0); l < m_PatchPreLinesStored; ++l)
                                mark(m_pPatchPreLinesBuffer.data() + static_cast<size_t>(l) * m_PreLineBytes + offset, 100, 0, 0, 255);
                            if (g_LogLevel > 0)
                                m_pLog->WriteLine("Patch first black line camera " + Num(c) + " side " + Num(s) + ": " +
                                                  Num(side.firstBlackLine) + " (current line " + Num(m_PatchPreLinesStored) +
                                                  ", MeanGrayPivotValue " + Num(mean) + ", AllLinesMeanGrayPivotValue " +
                                                  Num(pivot) + ")");
                        }
                        if (side.darkRun > m_DarkRunThreshold) mark(gap, 101, 0, 255, 255);
                    } else {
                        if (side.darkRun > m_DarkRunThreshold && side.firstBlackLine > 0) {
                            const int length = m_PatchPreLinesStored - side.firstBlackLine;
                            // An unknown length is taken from the run, and a known one can only
                            // become shorter. With 120 lines expected, a run of 110 sets 110 while
                            // a run of 130 leaves 120.
                            if (!(side.blackLength >= 0 && side.blackLength <= length)) side.blackLength = length;
                        }
                        // A light line ends the run, so short dark spots are forgotten and do not
                        // add up.
                        side.darkRun = 0;
                        side.pivotSum += mean;
                        side.pivotCount += 1;
                        mark(gap, 254, 0, 255, 0);
                    }
                }
            }
            side.regionLength = offset - side.regionStart;
            offset += m_RegionGap;
        }
    ++m_PatchPreLinesStored;

    // The strip of one inch around the middle of the centre camera.
    const size_t centreBytes = m_pCenterTriangleLineBuffer.size();
    const int ctb = m_CenterTriangleBytesPrLine;
    // The strip buffer follows the same rule as the pre-line buffer, with its own line count, as
    // strip lines are stored only part of the time.
    if (static_cast<size_t>(m_CenterTriangleLinesStored + 1) * static_cast<size_t>(ctb) >= centreBytes) {
        RaiseError(eNotEnoughSpaceInCenterTriangleBuffer,
                   std::string(kPrefix) + "Not enough space in center triangle buffer",
                   "m_CenterTriangleLinesStored = " + Num(m_CenterTriangleLinesStored) + ", m_CenterTriangleBytesPrLine = " +
                       Num(ctb) + ", m_CenterTriangleBufferBytesAllocated = " + Num(centreBytes));
        return -1;
    }
    const int cc = m_CenterCamera;
    // Strip lines are kept only once the black area has been found on both sides of the centre
    // camera, so the search for the bright triangle does not meet the light lines ahead of it.
    if (cc < m_NrCameras && Side(cc, 0).firstBlackLine > 0 && Side(cc, 1).firstBlackLine > 0 && ctb > 0) {
        // Halfway between the first pixel of the left patch and the end of the right ones. With
        // the left patch at 0 and two right patches of 50 pixels from 4900, this is (4900 + 0 + 50
        // + 50) / 2 = 2500.
        const int64_t middle = (std::min(MeasValues(cc, 0).IdxStart, MeasValues(cc, 1).IdxStart) +
                                int64_t{MeasValues(cc, 2).IdxStart} + MeasValues(cc, 1).NrPixels + MeasValues(cc, 0).NrPixels) /
                               2;
        // The strip is kept inside the line.
        const int64_t start = std::clamp<int64_t>(middle * bpp - ctb / 2, 0, std::max<int64_t>(int64_t(lineBytes) - ctb, 0));
        if (static_cast<size_t>(start + ctb) <= lineBytes) {
            std::memcpy(m_pCenterTriangleLineBuffer.data() + static_cast<size_t>(m_CenterTriangleLinesStored) * ctb,
                        line + start, static_cast<size_t>(ctb));
            ++m_CenterTriangleLinesStored;
        }
    }

    int largestEnd = 0;
    for (int c = 0; c < m_NrCameras; ++c)
        for (int s = 0; s < 2; ++s) {
            // The outermost side of the first and of the last camera does not hold up the
            // decision. ApplyPatchValues can borrow their black length from the other side.
            if ((c == 0 && s == 0) || (c == m_NrCameras - 1 && s == 1)) continue;
            const tSide& side = Side(c, s);
            if (side.blackLength < 0) return -1;
            if (side.firstBlackLine < 0) {
                // Waits until half the black length is left before the limit, then gives up. With
                // a limit of 150 and a length of 60 that happens at 121 stored lines. Returning
                // that count makes the next line the one that calculates the factors.
                if (m_LinesBeforeFirstValidLineInScan >= side.blackLength / 2 + m_PatchPreLinesStored) return -1;
                if (g_LogLevel > 0)
                    m_pLog->WriteLine("WARNING: Giving up on detecting first black line; camera " + Num(c) + " side " + Num(s));
                return m_PatchPreLinesStored;
            }
            largestEnd = std::max(largestEnd, side.firstBlackLine + side.blackLength);
        }
    // Half a millimetre in lines, as clearance behind the longest black area: 6 lines at 300 dpi,
    // 12 at 600.
    const int margin = static_cast<int>(std::lround(m_ImParsInput.dpi_y * 0.5 / 25.4));
    if (m_PatchPreLinesStored < largestEnd + margin) return -1;
    if (g_LogLevel > 0)
        for (int c = 0; c < m_NrCameras; ++c)
            for (int s = 0; s < 2; ++s)
                m_pLog->WriteLine("Patch number of black lines camera " + Num(c) + " side " + Num(s) + ": " +
                                  Num(Side(c, s).firstBlackLine) + ", ending line " +
                                  Num(Side(c, s).firstBlackLine + Side(c, s).blackLength));
    return largestEnd + margin;
}

// Averages one colour of a stored region over the lines start to end, both included. It returns 0
// if nothing can be averaged, which ApplyPatchValues treats as a missing measurement.
double CCalcLGO_PatchPreLines::GetPatchMean(int start, int end, int camera, int side, int colour) {
    const tSide& region = Side(camera, side);
    const int f8 = Factor8Bit();
    // Only lines that were stored are read.
    end = std::min(end, m_PatchPreLinesStored - 1);
    start = std::max(start, 0);
    if (region.regionLength <= 0 || start > end) return 0.0;
    // Colour 3 is the single channel and uses every sample. Colours 0 to 2 are interleaved, so
    // each reads every third sample, starting at its own.
    const int step = colour == 3 ? f8 : 3 * f8;
    const int from = region.regionStart + (colour == 3 ? 0 : colour * f8);
    const int stop = region.regionStart + region.regionLength;
    double sum = 0;
    int64_t count = 0;
    for (int l = start; l <= end; ++l) {
        uint8_t* pre = m_pPatchPreLinesBuffer.data() + static_cast<size_t>(l) * m_PreLineBytes;
        for (int b = from; b + f8 <= stop; b += step) {
            // 16-bit samples on the 8-bit scale, as the area averages of the image lines.
            sum += f8 == 2 ? (pre[b] | pre[b + 1] << 8) / 256.0 : pre[b];
            ++count;
        }
        // The dump shows which lines were averaged.
        --pre[stop];
        if (f8 == 2) --pre[stop + 1];
    }
    return count ? sum / static_cast<double>(count) : 0.0;
}

// Takes each camera's white from the lines ahead of its black area and its black from inside that
// area. The result is false if a side that has patch pixels shows no black area or if the black
// window was not fully stored. The centre search at the end needs the strip lines kept by
// StorePatchPreLine.
bool CCalcLGO_PatchPreLines::CalculatePatchValues() {
    bool ok = true;
    const int dpiY = m_ImParsInput.dpi_y;
    for (int c = 0; c < m_NrCameras; ++c) {
        if (MeasValues(c, 2).NrPixels > 0 && Side(c, 0).firstBlackLine == -1) {
            if (g_LogLevel > 0) m_pLog->WriteLine("CalculatePatchValues failed: First black line was not detected for camera " + Num(c) + " left side ");
            ok = false;
            // The whole camera is skipped, so its other side is not measured either and its slow
            // values stay as they were.
            continue;
        }
        if ((MeasValues(c, 0).NrPixels > 0 || MeasValues(c, 1).NrPixels > 0) && Side(c, 1).firstBlackLine == -1) {
            if (g_LogLevel > 0) m_pLog->WriteLine("CalculatePatchValues failed: First black line was not detected for camera " + Num(c) + " right side ");
            ok = false;
            continue;
        }
        const auto pivotOf = [&](int s) {
            const tSide& side = Side(c, s);
            return side.pivotCount ? static_cast<double>(side.pivotSum) / static_cast<double>(side.pivotCount) : 0.0;
        };
        if (g_LogLevel > 0) m_pLog->WriteLine("Patch pivot ending average camera " + Num(c) + " side 0: " + Num(pivotOf(0)));
        int end = Side(c, 0).firstBlackLine - dpiY * 5 / 300, start = end - dpiY * 10 / 300;
        if (end > 0 && start > 0)
            for (int k = m_FirstColour; k <= m_LastColour; ++k) MeasValues(c, 2).SlowValue[k] = GetPatchMean(start, end, c, 0, k);
        if (g_LogLevel > 0) m_pLog->WriteLine("Patch pivot ending average camera " + Num(c) + " side 1: " + Num(pivotOf(1)));
        end = Side(c, 1).firstBlackLine - dpiY * 5 / 300;
        start = end - dpiY * 10 / 300;
        if (end > 0 && start > 0)
            for (int k = m_FirstColour; k <= m_LastColour; ++k) {
                MeasValues(c, 1).SlowValue[k] = GetPatchMean(start, end, c, 1, k);
                // The same pixels that gave the white now give the black, further down the page.
                // At 300 dpi and a first black line of 100, the window is 110..130.
                const int blackStart = Side(c, 1).firstBlackLine + dpiY * 10 / 300, blackEnd = blackStart + dpiY * 20 / 300;
                if (blackEnd >= m_PatchPreLinesStored) {
                    if (g_LogLevel > 0)
                        m_pLog->WriteLine("CalculatePatchValues failed: Camera " + Num(c) + " side 1 color " + Num(k) +
                                          ": m_PatchPreLinesStored = " + Num(m_PatchPreLinesStored) + ", EndLine = " + Num(blackEnd));
                    // Measuring goes on regardless: GetPatchMean cuts the window to the stored
                    // lines, so a value may exist even though the result is false.
                    ok = false;
                }
                MeasValues(c, 0).SlowValue[k] = GetPatchMean(blackStart, blackEnd, c, 1, k);
            }
    }
    // The scan line centre; its outcome never fails the patch values.
    const int cc = m_CenterCamera;
    int threshold = 30;
    if (cc < m_NrCameras) {
        const uint64_t count = Side(cc, 0).pivotCount + Side(cc, 1).pivotCount;
        // Half the mean brightness of the light lines on both sides of the centre camera, but at
        // least 30. Pivot sums of 20000 and 22000 over 200 lines together give 210 and so a
        // threshold of 105.
        if (count) threshold = std::max(30, static_cast<int>(static_cast<uint8_t>((Side(cc, 0).pivotSum + Side(cc, 1).pivotSum) / count / 2)));
    }
    const int f8 = Factor8Bit(), colours = Colours();
    // Has to be set before FindCenter, which reaches FindTriangleLine and MarkPixel, and all three
    // rely on this width.
    m_PixelsPrLine = m_CenterTriangleBytesPrLine / (colours * f8);
    double x = 0;
    if (FindCenter(threshold, x)) {
        if (g_LogLevel > 0) m_pLog->WriteLine("Scan line center: " + Num(x));
        const double dpiX = m_ImParsInput.dpi_x > 0 ? m_ImParsInput.dpi_x : 1;
        // Distance from the middle of the strip in 1/1200 inch, limited to a fifth of an inch
        // either way. At 600 dpi the strip is 600 pixels wide, so a centre at 312 gives 12 * 1200
        // / 600 = 24.
        m_CenterOffset = std::clamp(static_cast<int>(std::lround((x - m_PixelsPrLine * 0.5) * 1200 / dpiX)), -240, 240);
        if (g_LogLevel > 0) m_pLog->WriteLine("Scan line center offset calibration [1/1200inch]: " + Num(m_CenterOffset));
    } else {
        // Without a usable triangle the stored calibration stays in force, so a calibrating scan
        // writes the same value back.
        m_CenterOffset = m_pScannerData ? m_pScannerData->GetCenterOffsetCalibration() : 0;
        if (g_LogLevel > 0)
            m_pLog->WriteLine("Scan line center: Error: Find failed! Current value [1/1200inch]: " + Num(m_CenterOffset));
    }
    return ok;
}

// ------------------------------------------------------------- scan line centre
bool CCalcLGO_PatchPreLines::FindTriangleLine(int line, int threshold, double& centre, double& width) const {
    const int f8 = Factor8Bit(), colours = Colours();
    const uint8_t* row = m_pCenterTriangleLineBuffer.data() + static_cast<size_t>(line) * m_CenterTriangleBytesPrLine;
    const auto value = [&](int p) {
        int sum = 0;
        for (int s = 0; s < colours; ++s) {
            const uint8_t* at = row + (static_cast<size_t>(p) * colours + s) * f8;
            sum += f8 == 2 ? (at[0] | at[1] << 8) >> 8 : at[0];  // on the 8-bit scale of the threshold
        }
        return sum / colours;
    };
    const auto bright = [&](int p) { return value(p) >= threshold; };
    const int first = 0, last = m_PixelsPrLine - 1;
    if (last - 1 <= first) return false;
    int start = -1;
    for (int p = first; p < last - 1 && start < 0; ++p)
        if (bright(p) && bright(p + 1)) start = p;
    if (start < 0) return false;
    int end = -1;
    for (int q = last; q - 1 > start && end < 0; --q)
        if (bright(q) && bright(q - 1)) end = q;
    if (end < 0) return false;
    int k = 0;
    // Counts from the left until two dark neighbours appear. A single dark pixel does not split
    // the stretch.
    for (int p = start; p < end && !(!bright(p) && !bright(p + 1)); ++p) ++k;
    if (k < end - start) {
        int l = 0;
        for (int q = end; q > start && !(!bright(q) && !bright(q - 1)); --q) ++l;
        // If there is a break, the longer part is kept, and the left one when both are equal. For
        // 100..200 with a break at 130 and 131, the left part counts 30 and the right 69, so the
        // stretch becomes 131..200 with its centre at 165.5.
        if (k < l) start = end - l;
        else end = start + k;
    }
    centre = (start + end) * 0.5;
    width = end - start;
    return true;
}

void CCalcLGO_PatchPreLines::MarkPixel(int line, long pixel, int r, int g, int b, int grey) {
    // Positions outside the stored strip are ignored, so callers can pass the rounded edges of a
    // stretch unchecked.
    if (line < 0 || line >= m_CenterTriangleLinesStored || pixel < 0 || pixel >= m_PixelsPrLine) return;
    const int f8 = Factor8Bit(), colours = Colours();
    uint8_t* at = m_pCenterTriangleLineBuffer.data() + static_cast<size_t>(line) * m_CenterTriangleBytesPrLine +
                  static_cast<size_t>(pixel) * colours * f8;
    if (colours == 1) {
        std::fill(at, at + f8, static_cast<uint8_t>(grey));
    } else {
        std::fill(at, at + f8, static_cast<uint8_t>(r));
        std::fill(at + f8, at + 2 * f8, static_cast<uint8_t>(g));
        std::fill(at + 2 * f8, at + 3 * f8, static_cast<uint8_t>(b));
    }
}

// Follows the triangle line by line from its wide end to its tip and gives the centre near the
// tip. The first strip line without a bright stretch after the start ends it, and then the shape
// is checked. Any doubt about the shape gives false and leaves the result unset.
bool CCalcLGO_PatchPreLines::FindCenter(int threshold, double& result) {
    if (m_pCenterTriangleLineBuffer.empty() || m_PixelsPrLine < 10) {
        if (g_LogLevel > 0)
            m_pLog->WriteLine("FindCenter failed: m_Buffer = " + Num(static_cast<const void*>(m_pCenterTriangleLineBuffer.data())) +
                              ", m_PixelsPrLine = " + Num(m_PixelsPrLine));
        return false;
    }
    std::vector<double> centres, widths;
    int firstLine = -1;
    for (int line = 0; line < m_CenterTriangleLinesStored; ++line) {
        double c = 0, w = 0;
        if (FindTriangleLine(line, threshold, c, w)) {
            if (firstLine < 0) firstLine = line;
            centres.push_back(c);
            widths.push_back(w);
            // The marks overwrite samples of the strip, so a line is marked only after
            // FindTriangleLine has measured it.
            MarkPixel(line, std::lround(c), 255, 255, 0, 254);
            MarkPixel(line, std::lround(c - w / 2), 0, 255, 255, 253);
            MarkPixel(line, std::lround(c + w / 2), 255, 0, 255, 252);
            continue;
        }
        if (firstLine < 0) continue;
        // The triangle has ended: check it and take its tip.
        const size_t n = widths.size();
        const auto fail = [&](const std::string& text) {
            if (g_LogLevel > 0) m_pLog->WriteLine(text);
            return false;
        };
        if (n < 10 || centres.size() != n)
            return fail("FindCenter failed: vecTriangleLineWidth.size() = " + Num(n) +
                        ", vecTriangleLineCenter.size() = " + Num(centres.size()));
        // The first lines are left out because the base may be irregular: with 50 lines the check
        // begins at index 5. The start is never below 3, which keeps the index j - 2 valid.
        for (size_t j = n / 25 + 3; j < n; ++j) {
            const double mean = (widths[j - 2] + widths[j - 1]) * 0.5;
            // The width has to shrink steadily. After widths of 40 and 38 the mean is 39, so
            // values from 34 to 41 pass.
            if (widths[j] > mean + 2 || widths[j] < mean - 5)
                return fail("FindCenter failed: vecTriangleLineWidth[1] = " + Num(widths[1]) + ", vecTriangleLineWidth[" +
                            Num(j) + "]" + Num(widths[j]));
            if (std::fabs(centres[j] - centres[j - 1]) > 3)
                return fail("FindCenter failed: vecTriangleLineCenter[1] = " + Num(centres[1]) +
                            ", vecTriangleLineCenter[" + Num(j) + "]" + Num(centres[j]));
        }
        // A triangle that ends while still wider than 5 pixels has no tip and was probably cut off
        // or is another shape.
        if (widths[n - 1] > 5) return fail("FindCenter failed: vecTriangleLineWidth[" + Num(n - 1) + "]" + Num(widths[n - 1]));
        double sum = 0;
        // Eight lines close to the tip, without the last two, where the stretch is only a few
        // pixels wide. With 50 lines these are the indices 40 to 47, and the minimum of 10 lines
        // keeps the first index at 0 or above.
        for (size_t j = n - 10; j <= n - 3; ++j) sum += centres[j];
        result = sum / 8;
        for (size_t j = n - 10; j <= n - 3; ++j) MarkPixel(firstLine + static_cast<int>(j), std::lround(result), 255, 0, 0, 255);
        return true;
    }
    return false;  // the triangle reaches the last stored line
}

// ------------------------------------------------------------- dumps
bool CCalcLGO_PatchPreLines::DumpBuffer(const std::string& path, const std::vector<uint8_t>& buffer, int bytesPerLine,
                                        int lines) {
    const int f8 = Factor8Bit(), colours = Colours();
    CTIFWriter writer;
    writer.SetFileName(qln::errors::Utf8ToUtf16(path));
    const int kind = f8 == 2 ? (colours == 1 ? 4 : 5) : (colours == 1 ? 1 : 2);
    // An image that cannot be begun counts as success. Only a missing line buffer returns false
    // and leads to an error in WriteDumps.
    if (writer.BeginImage(kind, bytesPerLine / colours / f8, lines, m_ImParsInput.dpi_x, nullptr, 0) != 0) return true;
    bool gotBuffers = true;
    for (int l = 0; l < lines; ++l) {
        uint8_t* out = writer.GetLineBuffer();
        if (!out) {
            gotBuffers = false;
            break;
        }
        std::memcpy(out, buffer.data() + static_cast<size_t>(l) * bytesPerLine, static_cast<size_t>(bytesPerLine));
        writer.PutLine();
    }
    writer.EndImage(!gotBuffers);
    return gotBuffers;
}

void CCalcLGO_PatchPreLines::WriteDumps() {
    // The names are claimed by creating them new, so no existing file is
    // ever replaced, also not one another process made in the meantime.
    const auto claim = [&](int& n, const char* tail) {
        for (;; ++n) {
            char name[600];
            std::snprintf(name, sizeof name, "%s/%d_%s%s", m_IniFolder.c_str(), n, "PatchPreLines", tail);
            const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                ::close(fd);
                return std::string(name);
            }
            if (errno != EEXIST || n > 100000) return std::string();
        }
    };
    int n = 1;
    const std::string first = claim(n, ".tif");
    if (first.empty()) return;
    m_DumpFiles.push_back(first);
    if (!DumpBuffer(first, m_pPatchPreLinesBuffer, m_PreLineBytes, m_PatchPreLinesStored))
        RaiseError(eNullFromFileWriter1, std::string(kPrefix) + "NULL buffer received from m_pFileWriter 1");
    // The strip continues the numbering: in an empty folder the files are 1_PatchPreLines.tif and
    // 2_PatchPreLinesCenter.tif.
    int m2 = n + 1;
    const std::string second = claim(m2, "Center.tif");
    if (second.empty()) return;
    m_DumpFiles.push_back(second);
    if (!DumpBuffer(second, m_pCenterTriangleLineBuffer, m_CenterTriangleBytesPrLine, m_CenterTriangleLinesStored))
        RaiseError(eNullFromFileWriter2, std::string(kPrefix) + "NULL buffer received from m_pFileWriter 2");
}

// ------------------------------------------------------------- references and factors
void CCalcLGO_PatchPreLines::ApplyPatchValues() {
    if (g_LogLevel > 0) {
        m_pLog->WriteLine("Patch positions in image file:");
        std::string text;
        for (int c = 0; c < m_NrCameras; ++c)
            for (int s = 0; s < 2; ++s)
                text += "Camera " + Num(c) + " Side " + Num(s) + ": " + Num(Side(c, s).regionStart) + ", " +
                        Num(Side(c, s).regionLength) + " bytes\n";
        m_pLog->WriteRaw(text);
    }
    const bool calibrating = m_pScannerData && m_pScannerData->GetCalibratePreLinesPatches();
    for (int p = 0; p <= m_LastPatch; ++p)
        for (int c = 0; c < m_NrCameras; ++c)
            for (int k = m_FirstColour; k <= m_LastColour; ++k) {
                const double measured = MeasValues(c, p).SlowValue[k];
                double& ref = m_pRefValues[Idx(c, p) * 4 + static_cast<size_t>(k)];
                // Covers the 0 from GetPatchMean as well as the -1 of a value never measured. The
                // reference is kept, also while calibrating.
                if (measured <= 0) {
                    if (g_LogLevel > 0)
                        m_pLog->WriteLine("WARNING in CCalcLGO_PatchPreLines: Missing measured value for camera " + Num(c) +
                                          " patch " + Num(p) + " color " + Num(k));
                } else if (calibrating) {
                    ref = measured * 256;
                    m_pScannerData->SetDummyPatchRef(c, static_cast<eAreaType>(GetAreaType(p)), k, static_cast<int>(ref));
                    if (g_LogLevel > 0)
                        m_pLog->WriteLine("Storing measured value as reference value for camera " + Num(c) + " patch " +
                                          Num(p) + " color " + Num(k));
                } else if (ref <= 0) {
                    // Taking the measurement over keeps the later calculation defined, but the
                    // scan still ends in an error because the reference was not calibrated.
                    ref = measured * 256;
                    RaiseError(eMissingReferenceValue, std::string(kPrefix) + "Missing reference value for camera " + Num(c) +
                                                           " patch " + Num(p) + " color " + Num(k));
                }
            }
    if (calibrating) {
        for (int c = 0; c < m_NrCameras; ++c)
            for (int s = 0; s < 2; ++s) {
                int length = Side(c, s).blackLength;
                // StorePatchPreLine does not wait for this side, so its length may be unknown. The
                // other side of the same camera is used in its place.
                if (length < 0 && c == 0 && s == 0) {
                    length = Side(0, 1).blackLength;
                    if (g_LogLevel > 0)
                        m_pLog->WriteLine("WARNING in CCalcLGO_PatchPreLines: Missing black area number of lines for camera 0 side 0: Using right side value");
                } else if (length < 0 && c == m_NrCameras - 1 && s == 1) {
                    length = Side(c, 0).blackLength;
                    if (g_LogLevel > 0)
                        m_pLog->WriteLine("WARNING in CCalcLGO_PatchPreLines: Missing black area number of lines for camera " +
                                          Num(c) + " side 1: Using left side value");
                }
                if (length < 0) {
                    RaiseError(eMissingBlackArea, std::string(kPrefix) + "Missing black area number of lines for camera " +
                                                      Num(c) + " side " + Num(s));
                    continue;
                }
                // The added 1 makes up for the truncation in both directions. At 800 dpi, 113
                // lines give 169, which PreLineSetup would turn back into 112 lines, while 170
                // gives 113 again.
                const int distance = length * 1200 / std::max(m_ImParsInput.dpi_y, 1) + 1;
                if (s == 0) {
                    m_pScannerData->SetPatchBlackAreaDistance(c, eDW_L, distance);
                    if (g_LogLevel > 0)
                        m_pLog->WriteLine("Storing black area distance [1/1200inch] value for camera " + Num(c) + ", eDW_L: " + Num(distance));
                } else {
                    // The right region covers the white and the black patch together, so both get
                    // the same distance.
                    m_pScannerData->SetPatchBlackAreaDistance(c, eDW_R, distance);
                    m_pScannerData->SetPatchBlackAreaDistance(c, eDB_R, distance);
                    if (g_LogLevel > 0) {
                        m_pLog->WriteLine("Storing black area distance [1/1200inch] value for camera " + Num(c) + ", eDW_R: " + Num(distance));
                        m_pLog->WriteLine("Storing black area distance [1/1200inch] value for camera " + Num(c) + ", eDB_R: " + Num(distance));
                    }
                }
            }
        m_pScannerData->SetCenterOffsetCalibration(m_CenterOffset);
        m_pScannerData->ActivateCurrentStitchValues();
        if (g_LogLevel > 0) m_pLog->WriteLine("Storing center offset calibration [1/1200inch]: " + Num(m_CenterOffset));
    }
    // Calibration is asked for one scan at a time. The next one compares with the references
    // stored here.
    if (m_pScannerData) m_pScannerData->SetCalibratePreLinesPatches(false);
    if (g_LogLevel > 0) {
        std::string text = "Using Patch Reference Values:\n";
        for (int p = 0; p <= m_LastPatch; ++p)
            for (int c = 0; c < m_NrCameras; ++c) {
                text += "Patch " + Num(p) + ", Camera " + Num(c) + ": ";
                for (int k = m_FirstColour; k <= m_LastColour; ++k) text += Num(RefValue(c, p, k)) + ", ";
                text += "\n";
            }
        text += "Using Patch Measured Values : \n";
        for (int p = 0; p <= m_LastPatch; ++p)
            for (int c = 0; c < m_NrCameras; ++c) {
                text += "Patch " + Num(p) + ", Camera " + Num(c) + ": ";
                for (int k = m_FirstColour; k <= m_LastColour; ++k) text += Num(MeasValues(c, p).SlowValue[k]) + ", ";
                text += "\n";
            }
        m_pLog->WriteRaw(text);
    }
    if (m_LocalLog.is_open()) {
        std::string text;
        for (int p = 0; p <= m_LastPatch; ++p)
            for (int c = 0; c < m_NrCameras; ++c) {
                text += Num(p) + ", " + Num(c);
                for (int k = m_FirstColour; k <= m_LastColour; ++k) text += ", " + Num(MeasValues(c, p).SlowValue[k]);
                text += "\n";
            }
        m_LocalLog.WriteRaw(text);
    }
}

void CCalcLGO_PatchPreLines::CalculateFactors(const unsigned char* line, double factors[][8], int16_t fixed[][8]) {
    if (!line) return;
    const bool oneColour = Colours() == 1;
    // Patch 1 fills the entries 4 to 7 and patch 2 the entries 0 to 3. Both use the black of patch
    // 0, as there is no black patch on the left.
    for (int w : {1, 2}) {
        if (w == 2 && m_bIgnoreWhitePatchLeft) break;
        for (int c = 0; c < m_NrCameras; ++c)
            for (int k = m_FirstColour; k <= m_LastColour; ++k) {
                const double diff = MeasValues(c, w).SlowValue[k] - MeasValues(c, 0).SlowValue[k];
                double factor;
                if (diff != 0) {
                    // References of 51200 for white and 1280 for black against measured values of
                    // 190 and 8 give 49920 / 182, about 274. A quotient of 256 would leave the
                    // span unchanged.
                    factor = (RefValue(c, w, k) - RefValue(c, 0, k)) / diff;
                } else {
                    // Equal white and black would divide by zero, so the neutral quotient is used
                    // and the event is logged.
                    factor = 256.0;
                    const std::string ks = oneColour ? "3" : Num(k);
                    LogGarbageLine(c,
                                   "((m_pMeasValues[" + Num(c) + "][eWhiteRight].SlowValue[" + ks + "] - m_pMeasValues[" +
                                       Num(c) + "][eBlackRight].SlowValue[" + ks + "]) == 0)",
                                   oneColour ? "Assume dFactor[3] = 256.0" : "Assume dFactor[c] = 256.0");
                }
                const int entry = (w == 1 ? 4 : 0) + k;
                factors[c][entry] = factor * m_FactorScale;
                fixed[c][entry] = Sat16(std::round(factors[c][entry]));
            }
    }
}

void CCalcLGO_PatchPreLines::LogFactors() {
    if (g_LogLevel <= 0) return;
    std::string text = "Using Patch Calculated Factors:\n";
    for (int w : {1, 2}) {
        if (w == 2 && m_bIgnoreWhitePatchLeft) break;
        for (int c = 0; c < m_NrCameras; ++c) {
            text += "Patch " + Num(w) + ", Camera " + Num(c) + ": ";
            for (int k = m_FirstColour; k <= m_LastColour; ++k) {
                const int entry = (w == 1 ? 4 : 0) + k;
                text += Num(m_dFactors[c][entry]) + "(" + Num(m_sFactors[c][entry]) + "), ";
            }
            text += "\n";
        }
    }
    m_pLog->WriteRaw(text);
}

void CCalcLGO_PatchPreLines::UpdatePatchValues(const unsigned char* line) {
    if (!line) return;
    for (int p = 0; p <= m_LastPatch; ++p)
        for (int c = 0; c < m_NrCameras; ++c)
            for (int k = m_FirstColour; k <= m_LastColour; ++k) UpdatePatchValue(c, p, k, line);
}

// Measures one patch from an image line. ProcessSSE2_16 gets here only when there are no
// pre-lines, and then for each line, so the value is smoothed.
void CCalcLGO_PatchPreLines::UpdatePatchValue(int c, int p, int k, const unsigned char* line) {
    const int kk = Colours() == 1 ? 3 : k;
    double& measured = MeasValues(c, p).SlowValue[kk];
    if (m_bIgnoreBlackPatches && p == 0) {
        // Brings the reference down to the measured scale: 1280 becomes 5. The black then counts
        // as exactly on target.
        measured = RefValue(c, 0, kk) / 256;
        return;
    }
    const double average = AreaAverage(c, Colours() == 1 ? 0 : k, p, line, false);
    // The first measurement replaces the -1 whole, later ones count 30 percent: 200 followed by
    // 210 gives 203.
    measured = measured == -1 ? average : 0.7 * measured + 0.3 * average;
    if (g_LogLevel > 0) {
        const tMeasValues& m = MeasValues(c, p);
        m_pLog->WriteLine(", line, " + Num(m_LineCounter) + ", camera, " + Num(c) + ", patch, " + Num(p) + ", color, " +
                          Num(kk) + ", pixel " + Num(m.IdxStart) + ".." + Num(m.IdxEnd) + " (" + Num(m.NrPixels) +
                          "), Avg, " + Num(average) + ", Slow, " + Num(measured));
    }
}

// ------------------------------------------------------------- line correction
int16_t CCalcLGO_PatchPreLines::Offset(double F, int camera, int colour) const {
    return BlackKeepingOffset(F, camera, colour);
}

void CCalcLGO_PatchPreLines::ProcessCamera(int i) {
    // The positions are worked out on the first line corrected with new factors.
    ApplyBorderCurve(i, m_CurveBreakPoint, m_bIgnoreWhitePatchLeft, m_Positions, m_bFactorsRecalculated);
}

// ------------------------------------------------------------- errors
void CCalcLGO_PatchPreLines::WriteLogFileLine(const std::string& text) {
    const std::string path = plat::UserAppDataFolder() + "/Quillon/Spanlar/PatchPreLines_LogFile.log";
    // Written only where the file was made on purpose.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    const std::string line = text + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::fsync(fd);
    ::close(fd);
}

// Records and logs the error but does not stop the caller, which has to return or continue by
// itself. A later error replaces the code of an earlier one.
void CCalcLGO_PatchPreLines::RaiseError(int number, const std::string& message, const std::string& detail) {
    m_ProcessingQlnResult = ResultOf(number);
    if (g_LogLevel > 0) {
        if (!detail.empty()) m_pLog->WriteLine(detail);
        m_pLog->WriteLine(message);
    }
    if (!detail.empty()) WriteLogFileLine(detail);
    WriteLogFileLine(message);
    WriteLogFileLine(Identifier(number));
}

void CCalcLGO_PatchPreLines::SendCheckCondition() {
    const std::string text = "CCalcLGO_PatchPreLines sending buffer with CHK_CONDITION and error code";
    if (g_LogLevel > 0) m_pLog->WriteLine(text);
    WriteLogFileLine(text);
    WriteLogFileLine("m_ProcessingQlnResult:");
    WriteLogFileLine(Num(m_ProcessingQlnResult));
    if (!m_pBufOut) return;
    // The output is an empty last buffer with the error code in ReturnVal, so no image data goes
    // out with the error.
    m_pBufOut->lNrUsed = 0;
    m_pBufOut->bLastBuffer = true;
    m_pBufOut->ReturnVal = m_ProcessingQlnResult;
    m_pBufOut->ErrVal = 0;
}

// ------------------------------------------------------------- per line
bool CCalcLGO_PatchPreLines::ProcessSSE2_16(unsigned char* data, bool&) {
    // The counter decides which phase the line belongs to. It is copied first and advanced at the
    // very end, so the whole method works with one number.
    const int n = m_LineCounter;
    StartLine(data);
    bool used = false;
    // Without pre-lines the patches are measured on each image line, and the factors are renewed
    // before that line is corrected.
    if (m_LinesBeforeFirstValidLineInScan <= 0) {
        m_bFactorsRecalculated = true;
        UpdatePatchValues(data);
        CalculateFactors(data, m_dFactors, m_sFactors);
        used = true;
    } else if (n < m_LinesBeforeFirstValidLineInScan) {
        const int first = StorePatchPreLine(data);
        if (first > 0) {
            // Changes the limit that the tests below compare with, so they must come after this
            // step.
            m_LinesBeforeFirstValidLineInScan = first;
            if (g_LogLevel > 0) m_pLog->WriteLine("First scan line number: " + Num(first));
        }
    } else {
        used = n - m_LinesBeforeFirstValidLineInScan >= m_OffsetLines;
    }
    // A test setting: 1 selects the missing black area error and other values are taken as the
    // error number itself. It is set again on each line.
    if (m_GeneratedError != 0) m_ProcessingQlnResult = ResultOf(m_GeneratedError == 1 ? eMissingBlackArea : m_GeneratedError);
    // Meets one line per scan. A limit of 0 is excluded because the first branch has already
    // calculated the factors for that line.
    if (n == m_LinesBeforeFirstValidLineInScan && n > 0) {
        // The call stands first on purpose: in the other order a light setting of 3 would skip the
        // measuring altogether.
        const bool ok = CalculatePatchValues() || m_LightOff == 3;
        // After CalculatePatchValues, so that the images show its marks for averaged lines and the
        // triangle.
        if (m_bWriterOn) WriteDumps();
        ApplyPatchValues();
        m_bFactorsRecalculated = true;
        CalculateFactors(data, m_dFactors, m_sFactors);
        LogFactors();
        // Raised last, so this code replaces one set by the dumps or by ApplyPatchValues.
        if (!ok) RaiseError(eCalculatingPatchValuesFailed, std::string(kPrefix) + "Calculating patch values failed");
    }
    if (n >= m_LinesBeforeFirstValidLineInScan && used && m_ProcessingQlnResult == 0) {
        RunAllCameras(kFile);
        // Cleared only after all cameras have seen it, since each has to work out its own
        // positions. While lines are being skipped it stays set and waits for the first corrected
        // one.
        m_bFactorsRecalculated = false;
    }
    if (m_ProcessingQlnResult != 0) {
        SendCheckCondition();
    } else if (!used) {
        if (m_pBufOut) m_pBufOut->lNrUsed = 0;
        if (g_LogLevel > 0)
            m_pLog->WriteLine("CCalcLGO_PatchPreLines skipped line " + Num(n) + ", in " + Num(m_Buffer.lNrUsed) + ", out " +
                              Num(m_pBufOut ? m_pBufOut->lNrUsed : 0) + "\r");
    } else if (g_LogLevel > 0) {
        m_pLog->WriteLine("CCalcLGO_PatchPreLines used line " + Num(n) + ", in " + Num(m_Buffer.lNrUsed) + ", out " +
                          Num(m_pBufOut ? m_pBufOut->lNrUsed : 0) + "\r");
    }
    // Skipped and failed lines count too, because the number stands for the position in the scan
    // and not for output lines.
    ++m_LineCounter;
    return false;
}

}  // namespace pipral::stages
