// Live grey matching: evens out the brightness of neighbouring cameras from
// the zone both see. Per line the zone sums enter a ring of the last K lines;
// from the ring totals every camera gets a gain at its left and right edge
// per colour channel, and its samples are multiplied by a ramp between them.
// The first N lines of a scan can be held back until statistics exist.
#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "data/line_mask.h"
#include "data/scanner_data.h"
#include "errors/QlnResult.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/base/shared_memory.h"
#include "pipeline/base/utilities.h"
#include "pipeline/calc/image_shape.h"
#include "pipeline/stages/stages.h"
#include "pipeline/stages/tone_stages.h"

namespace pipral::stages {

namespace {
// Nominal full level of one sample. Times the zone width it gives the sum to which the two sides
// of a boundary are scaled together.
constexpr double kFull = 65280.0;
constexpr uint16_t kLeftOverlapTooBig = 1069;
constexpr uint16_t kRightOverlapTooBig = 1070;
std::string TypeName(int type) { return type == eGM1 ? "eGM1" : "eGM2"; }
}  // namespace

// The two types share the code and differ in three settings. eGM1 averages the gains over the
// colours, does not limit them and accepts a deviation of 7680 (30 * 256); eGM2 keeps the colours
// apart, clamps the gains and accepts 2560 (10 * 256). The shared memory is used again on
// destruction, so it must outlive the stage.
CCalcGrayMatch::CCalcGrayMatch(CLog* log, int calcType, CSharedMemory* memory, int pipe)
    : CCalculation(log), m_pMemory(memory), m_Pipe(pipe) {
    if (calcType != eGM1 && calcType != eGM2) Fail(__LINE__, "Unexpected calc type in CalcGrayMatch", "CalcGrayMatch");
    m_Type = calcType;
    const bool first = calcType == eGM1;
    m_bLimitSlowCorrection = !first;
    m_dMaxDiffDiff = first ? 7680 : 2560;
    m_bDoAvgRGB = first;
    if (g_LogLevel > 2) {
        m_pLog->WriteLine("CCalcGrayMatch (" + TypeName(calcType) + "):");
        m_pLog->WriteLine("  m_bLimitSlowCorrection: " + std::to_string(m_bLimitSlowCorrection ? 1 : 0));
        m_pLog->WriteLine("  m_dMaxDiffDiff: " + std::to_string(m_dMaxDiffDiff) + " (" + std::to_string(m_dMaxDiffDiff / 256) + ")");
        m_pLog->WriteLine("  m_dMaxCorrection: " + std::to_string(m_dMaxCorrection));
        m_pLog->WriteLine("  m_dMinCorrection: " + std::to_string(m_dMinCorrection));
        m_pLog->WriteLine("  m_bDoAvgRGB: " + std::to_string(m_bDoAvgRGB ? 1 : 0));
        m_pLog->WriteLine("  theVersion115way: 1");
    }
    // The log is written when the ini key asks for it and logging is on at all, or without the key
    // from log level 4.
    const bool wanted = (ReadPipralIniFile("EXTRAS", "LOG_GRAYMATCH", 0, false) == 1 && g_LogLevel > 0) || g_LogLevel > 3;
    char folder[260] = {};
    if (wanted && FindPathOfIniFile(folder, sizeof folder)) {
        char name[400];
        // Type and pipe are part of the name, so that stages working side by side do not write
        // into one file.
        std::snprintf(name, sizeof name, "%s/GrayMatching_%s_vad%d.m", folder, TypeName(calcType).c_str(), pipe);
        // Every run starts the log afresh; a link in its place is not followed.
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // From here the stream owns the descriptor. Only when no stream could be made must the
            // descriptor be closed by hand.
            m_Matlab.reset(::fdopen(fd, "w"));
            if (!m_Matlab) ::close(fd);
            else m_MatlabPath = name;
        } else if (g_LogLevel > 0) {
            // A log that cannot be opened does not stop the stage: m_Matlab stays empty and
            // LogMatlabLine returns at once.
            m_pLog->WriteLine(std::string("GrayMatching log not opened: ") + name);
        }
    }
}

CCalcGrayMatch::~CCalcGrayMatch() { FreeLineBuffers(); }

// Lines inside the shared memory are only forgotten, while lines from elsewhere are deleted. Both
// the destructor and a new allocation come through here, so the list is emptied to keep a second
// call from freeing a line twice.
void CCalcGrayMatch::FreeLineBuffers() {
    for (auto*& line : m_LineBuffers)
        if (line && !(m_pMemory && m_pMemory->Contains(line))) DeleteNotSharedMemory(m_pMemory, &line);
    m_LineBuffers.clear();
}

void CCalcGrayMatch::IndividualSetBitModes() {
    if (m_bInput16Bit != m_bOutput16Bit)
        Fail(__LINE__, "No up/downgrade 8/16 Bit modes done by CCalcGrayMatch", "CalcGrayMatch");
    // The calculation mode stays: it picks the form of the gain ramp.
    static const tVariant table[6] = {&CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16,
                                      &CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16,
                                      &CCalculation::ProcessNormal_8, &CCalculation::ProcessNormal_16};
    // The table repeats the same pair for every mode, so the sample depth alone decides the
    // variant. ApplyGains looks at the mode later.
    ChooseVariant(table);
}

void CCalcGrayMatch::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    // A change of bit modes alone keeps the rings, the gains and the held lines.
    if (!onlyBitModes) AllocateBuffers();
}

void CCalcGrayMatch::AllocateBuffers() {
    const size_t n = static_cast<size_t>(std::max(m_NrCameras, 0));
    m_dLGMLowValue = m_FilterPars.dLGMLowValue;
    m_NrLinesForInstantValues = std::max(m_FilterPars.iNrLinesForInstantValues, 0);
    // Each camera has kRing slots of four channels: 0 to 2 for the colours and 3 for grey. The
    // left ring holds the zone at the camera's left edge, the right ring the one at its right
    // edge.
    m_LeftRing.assign(n * kRing * 4, 0.0);
    m_RightRing.assign(n * kRing * 4, 0.0);
    m_LeftTotal.assign(n, {});
    m_RightTotal.assign(n, {});
    // One entry per boundary, so one fewer than cameras. Entry u - 1 belongs to the boundary
    // between cameras u - 1 and u.
    m_FullScale.assign(n > 0 ? n - 1 : 0, 0.0);
    m_Gains.assign(n, kernels::tEdgeGains{});
    m_pNrActiveImagePixelsPerCam.assign(n, 0);
    m_pNrPixOverlapLeft.assign(n, 0);
    m_pNrPixOverlapRight.assign(n, 0);
    // The initialisation can run again, so the old lines go before new ones are taken.
    FreeLineBuffers();
    int64_t size = 0;
    if (m_MemoryMode == eRegular) {
        // Six bytes per pixel are room for three 16-bit samples.
        size = MaxTotalPixels() * 6;
    } else if (m_MemoryMode == eLight && m_pScannerData && m_pScannerData->GetMaxDpiY() > 0) {
        // Light mode scales the line to the restricted resolution: 10000 pixels at a maximum of
        // 1200 and a restricted 600 dpi give 60000 / 1200 * 600 = 30000 bytes. The check for a
        // positive maximum guards the division.
        size = MaxTotalPixels() * 6 / m_pScannerData->GetMaxDpiY() * m_pScannerData->GetRestrictedDpiX();
    }
    m_LineBufferBytes = static_cast<size_t>(std::max<int64_t>(size, 0));
    // Without a size no line buffers exist, and the set-up then brings the number of held lines
    // down to zero.
    if (m_LineBufferBytes == 0) return;
    for (int k = 0; k < m_NrLinesForInstantValues; ++k) {
        char base[32];
        std::snprintf(base, sizeof base, "GM-%d", k);
        // Index, type and pipe together keep the blocks apart in the shared memory.
        const std::string name = StageBlockName(base, m_Type, m_Pipe);
        m_LineBuffers.push_back(m_pMemory ? m_pMemory->GetMemory(m_LineBufferBytes, name.c_str())
                                          : new unsigned char[m_LineBufferBytes]);
    }
}

// Prepares the statistics for a new scan: zone widths per camera, the ring length, neutral start
// values in the rings with totals to match, and how many lines to hold back. The totals must equal
// the sum of the ring slots in use, as the line's work only subtracts and adds single slots.
int CCalcGrayMatch::IndividualSetupForScan(CLineMask* lineMask) {
    if (m_ImParsInput.outputType == eTotalPixels)
        Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eTotalPixels in CCalcGrayMatch", "CalcGrayMatch");
    if (m_ImParsInput.outputType == eRealPixels)
        Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eRealPixels in CCalcGrayMatch", "CalcGrayMatch");
    const int n = static_cast<int>(m_Gains.size());
    const int optical = m_pScannerData ? m_pScannerData->GetOpticalResolution() : 0;
    for (int i = 0; i < n; ++i) {
        const tCameraOverlap o = CameraOverlap(m_ImParsInput, m_pScannerData, lineMask, i);
        const int left = o.left, right = o.right;
        // A negative overlap means there is no shared zone and is stored as zero; the log below
        // still shows the amount as found.
        m_pNrPixOverlapLeft[static_cast<size_t>(i)] = std::max(left, 0);
        m_pNrPixOverlapRight[static_cast<size_t>(i)] = std::max(right, 0);
        m_pNrActiveImagePixelsPerCam[static_cast<size_t>(i)] = CamPixels(m_ImParsInput, i);
        if (g_LogLevel > 2) {
            m_pLog->WriteLine("  m_pNrActiveImagePixelsPerCam[" + std::to_string(i) + "] = " + std::to_string(m_pNrActiveImagePixelsPerCam[static_cast<size_t>(i)]));
            m_pLog->WriteLine("    m_pNrPixOverlapLeft[" + std::to_string(i) + "] = " + std::to_string(left));
            m_pLog->WriteLine("    m_pNrPixOverlapRight[" + std::to_string(i) + "] = " + std::to_string(right));
        }
    }
    // Unequal overlaps at a boundary must fit beside each other in both
    // cameras. The set-up goes on after a misfit and answers the last one
    // found; a zone wider than a camera is never read (the line's work skips
    // it), whatever these checks say.
    int result = 0;
    for (int i = 1; i < n; ++i) {
        const auto u = static_cast<size_t>(i);
        const int activePrev = m_pNrActiveImagePixelsPerCam[u - 1], active = m_pNrActiveImagePixelsPerCam[u];
        const int left = m_pNrPixOverlapLeft[u], rightPrev = m_pNrPixOverlapRight[u - 1];
        // Only two overlaps that both exist and differ need the check. Camera 0 has no left
        // neighbour, so the loop starts at 1.
        if (left <= 0 || rightPrev <= 0 || left == rightPrev) continue;
        const auto report = [&](const char* which, uint16_t number) {
            if (g_LogLevel > 0) {
                m_pLog->WriteLine(std::string("--- Unequal number of overlap pixels for LGM (") + which + "):");
                m_pLog->WriteLine("---   m_pNrActiveImagePixelsPerCam[" + std::to_string(i) + "] = " + std::to_string(active));
                m_pLog->WriteLine("---   m_pNrPixOverlapLeft[" + std::to_string(i) + "] = " + std::to_string(left));
                m_pLog->WriteLine("---   m_pNrPixOverlapRight[" + std::to_string(i - 1) + "] = " + std::to_string(rightPrev));
            }
            result = static_cast<int>(qln::errors::MakeQlnResult(0x33, number, 2));
        };
        // With 100 active pixels in both cameras, a right overlap of 60 and a left one of 50, the
        // previous camera has 40 pixels left for the 50 and case 1 is reported. This camera has 50
        // left for the 60, so case 2 follows and its number is the one returned.
        if (activePrev - rightPrev < left) report("case 1", kLeftOverlapTooBig);
        if (active - left < rightPrev) report("case 2", kRightOverlapTooBig);
    }
    int K = kRing;
    if (optical > 0) {
        // The ring covers about the same length of paper at lower resolutions: half the optical
        // resolution uses half the slots. At least one slot stays, since K is used as a divisor,
        // and a resolution above the optical one keeps the full ring.
        const int k = static_cast<int>(static_cast<double>(m_ImParsInput.dpi_y) / optical * kRing);
        if (k <= kRing) K = std::max(k, 1);
    }
    m_CurrentNrInterestingLines = K;
    for (int i = 1; i < n; ++i) {
        const auto u = static_cast<size_t>(i);
        // The zone is as wide as both overlaps together, and the same width is read on each side
        // of the boundary.
        const int w = m_pNrPixOverlapRight[u - 1] + m_pNrPixOverlapLeft[u];
        // Each side starts with half the full sum, so a boundary begins with equal totals and a
        // gain of 1. For a zone of 20 pixels the full sum is 1305600 and each slot starts at
        // 652800. Real lines push these values out one slot at a time.
        m_FullScale[u - 1] = w * kFull;
        for (int d = 0; d < K; ++d)
            for (int c = 0; c < 4; ++c) LeftRing(i, d, c) = RightRing(i - 1, d, c) = m_FullScale[u - 1] / 2;
    }
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c) {
            double l = 0, r = 0;
            for (int d = 0; d < K; ++d) l += LeftRing(i, d, c), r += RightRing(i, d, c);
            m_LeftTotal[static_cast<size_t>(i)][static_cast<size_t>(c)] = l;
            m_RightTotal[static_cast<size_t>(i)][static_cast<size_t>(c)] = r;
        }
    m_LineCounter = 0;
    int N = m_NrLinesForInstantValues;
    if (optical > 0) {
        // Fewer lines are held back at lower resolutions: 100 lines at 300 of 600 dpi become 50. A
        // higher resolution does not raise the number.
        const int scaled = static_cast<int>(N * static_cast<double>(m_ImParsInput.dpi_y) / optical);
        if (scaled <= N) N = scaled;
    }
    // Lines are held back only as far as they can be kept: never more than
    // the line buffers, and none when a line does not fit into one.
    N = std::min(N, static_cast<int>(m_LineBuffers.size()));
    if (static_cast<size_t>(std::max(m_ImParsInput.bytesPerLine, 0)) > m_LineBufferBytes) N = 0;
    m_iCurrentNrLinesForInstantValues = std::max(N, 0);
    if (g_LogLevel > 2) {
        m_pLog->WriteLine("LGM: m_CurrentNrInterestingLines (used in ring buffer) : " + std::to_string(K));
        m_pLog->WriteLine("     m_iCurrentNrLinesForInstantValues (used in ring buffer) : " + std::to_string(N));
        m_pLog->WriteLine("     Used LGM low value: " + std::to_string(m_dLGMLowValue));
    }
    return result;
}

int CCalcGrayMatch::IndividualQuickSetupForScan() {
    // Only the line count restarts. Rings, totals and gains carry over, so the next scan begins
    // with the statistics of the last one.
    m_LineCounter = 0;
    return 0;
}

// Takes a line through holding, replay and output. The first N lines are measured and stored
// without going out; when line N + 1 arrives, or the end comes sooner, the stored lines are sent
// through again with the gains known by then, and the current line follows.
void CCalcGrayMatch::Process(tBuffer* in) {
    // Without an input buffer the stage's own one is asked for the line and the end, but
    // ProcessBuffer still receives the null pointer.
    tBuffer* q = in ? in : &m_Buffer;
    // A line the last buffer carries comes in as any line (kept with the held
    // lines and counted in their statistics); then the end alone.
    if (ProcessCarriedLastApart(*q, [this](tBuffer* b) { Process(b); })) return;
    // A buffer without a line and without the end takes no place among the
    // held lines: it passes on only what it reports.
    if (q->lNrUsed <= 0 && !q->bLastBuffer) {
        // Zero bytes make ProcessNormal_16 return before it touches the statistics.
        m_InBytes = 0;
        ProcessBuffer(in, false, false);
        return;
    }
    // Without statistics to gather (one camera) nothing is held back.
    const int N = m_bByPassCalculations ? 0 : m_iCurrentNrLinesForInstantValues;
    // With N = 4 the fifth line finds the counter at 4 and starts the replay. If the end comes
    // after two lines, the counter is 2 and just those two are replayed. Beyond N the condition no
    // longer holds, so the lines go out once.
    if (N > 0 && (m_LineCounter == N || (m_LineCounter <= N && q->bLastBuffer))) {
        const int stored = std::min(m_LineCounter, N);
        if (g_LogLevel > 2) {
            m_pLog->WriteLine("Start recalculating " + std::to_string(N) + " lines (LGM)");
            LogCurrentValues();
        }
        // The line counter stands still during the replay, so every stored line enters the ring
        // slot of the last one held. The last line replayed is the one that belongs there.
        for (int k = 0; k < stored && k < static_cast<int>(m_LineBuffers.size()); ++k) {
            tBuffer b{};
            // The buffer only borrows the stored line. Just the samples were kept, so length and
            // exposure count are filled in from the input parameters and the current buffer.
            b.pData = m_LineBuffers[static_cast<size_t>(k)];
            b.lBufferSize = static_cast<int32_t>(m_LineBufferBytes);
            b.lNrUsed = m_ImParsInput.bytesPerLine;
            b.ScanStartSeconds = -1.0;
            b.UsedExposuresPerLine = q->UsedExposuresPerLine;
            m_InBytes = b.lNrUsed;
            ProcessBuffer(&b, true, false);
        }
        if (g_LogLevel > 2) m_pLog->WriteLine("Ready recalculating " + std::to_string(N) + " lines (LGM)");
    }
    // Counted before the line is worked on, so lines are numbered from 1 in ProcessNormal_16,
    // which derives the ring slot and the storage place from this number.
    ++m_LineCounter;
    m_InBytes = q->lNrUsed;
    // The end of the scan always goes on.
    ProcessBuffer(in, m_LineCounter > N || q->bLastBuffer, false);
    if (q->bLastBuffer || g_LogLevel > 3) LogCurrentValues();
}

bool CCalcGrayMatch::IndividualProcessor(unsigned char* data, bool, bool& produce) { return CallVariant(data, produce); }

bool CCalcGrayMatch::ProcessNormal_8(unsigned char*, bool&) {
    Fail(__LINE__, "CCalcGrayMatch::ProcessNormal_8 is not yet implemented", "CalcGrayMatch");
}

// Measures the line, updates the gains and multiplies the samples, in that order. A held line
// stops short of the last step: it has no output but still counts in the statistics.
bool CCalcGrayMatch::ProcessNormal_16(unsigned char* data, bool&) {
    if (!data || m_InBytes <= 0) return false;  // the end of the scan without a line
    const int bytesPerLine = m_ImParsInput.bytesPerLine;
    const bool out = m_pBufOut && m_pBufOut->lNrUsed > 0;
    if (m_bByPassCalculations) {
        if (bytesPerLine <= 0) {
            m_pLog->WriteLine("Calculation: " + StateLabel() + "  Not expected to come here, m_ImParsInput.bytesPerLine <= 0 ");
            return false;
        }
        // With the correction bypassed the line goes on unchanged, and it is copied only if it
        // could not be moved on.
        if (out && !MoveLineOn()) tBufferCopy(m_pBufOut, 0, data, bytesPerLine, m_pLog);
        return false;
    }
    const int n = static_cast<int>(m_Gains.size());
    const int K = std::max(m_CurrentNrInterestingLines, 1);
    const int d = (std::max(m_LineCounter, 1) - 1) % K;
    const int colours = m_ImParsInput.colorsPerPixel == 3 ? 3 : 1;
    // Grey works on channel 3 alone and colour on 0 to 2, so the two do not mix in the rings.
    const int c0 = colours == 3 ? 0 : 3, c1 = colours == 3 ? 2 : 3;
    // No output means the line is being held back. It is stored under its number less one, and
    // only if both the number and the length fit the buffers.
    if (!out && !m_LineBuffers.empty() && m_LineCounter >= 1 && m_LineCounter <= static_cast<int>(m_LineBuffers.size()) &&
        static_cast<size_t>(std::max(bytesPerLine, 0)) <= m_LineBufferBytes)
        std::memcpy(m_LineBuffers[static_cast<size_t>(m_LineCounter - 1)], data, static_cast<size_t>(bytesPerLine));
    for (int i = 0; i < n; ++i)
        for (int c = c0; c <= c1; ++c) {
            // The oldest line leaves the totals before its slot is cleared; the other way round
            // its share would stay in them for good. Until the new values are added further down,
            // the totals cover the other lines only.
            m_LeftTotal[static_cast<size_t>(i)][static_cast<size_t>(c)] -= LeftRing(i, d, c);
            m_RightTotal[static_cast<size_t>(i)][static_cast<size_t>(c)] -= RightRing(i, d, c);
            LeftRing(i, d, c) = RightRing(i, d, c) = 0;
        }
    const auto* in = reinterpret_cast<const uint16_t*>(data);
    const size_t inSamples = static_cast<size_t>(std::max(bytesPerLine, 0)) / 2;
    // Where the line can move on, the gain ramps work on it where it is.
    // Otherwise a camera that fits in the output buffer is written there only
    // once, by its gain ramp reading the input line; any other is copied as
    // before.
    const bool moved = out && MoveLineOn();
    m_RampFromInput.assign(static_cast<size_t>(std::max(n, 0)), 0);
    int first = 0;  // first pixel of camera i in the line
    // The start position advances in the loop header, so a camera left by continue still moves it
    // on for the next one.
    for (int i = 0; i < n; first += m_pNrActiveImagePixelsPerCam[static_cast<size_t>(i)], ++i) {
        const auto u = static_cast<size_t>(i);
        const int active = m_pNrActiveImagePixelsPerCam[u];
        if (active <= 0) continue;
        // Later cameras lie further along the line, so once one does not fit the loop can end.
        if (static_cast<size_t>(first + active) * static_cast<size_t>(colours) > inSamples) break;
        if (out && !moved) {
            if (static_cast<int64_t>(first + active) * colours * 2 <= m_pBufOut->lBufferSize)
                m_RampFromInput[u] = 1;
            else
                tBufferCopy(m_pBufOut, first * colours * 2, data + static_cast<size_t>(first) * colours * 2,
                            active * colours * 2, m_pLog);
        }
        if (i == 0) continue;
        const int w = m_pNrPixOverlapRight[u - 1] + m_pNrPixOverlapLeft[u];
        // The zone must fit into both cameras, or the reads would run into a neighbour beyond
        // them. A boundary skipped here leaves its slot at zero.
        if (w <= 0 || w > active || w > m_pNrActiveImagePixelsPerCam[u - 1]) continue;
        // The zones' sums are whole numbers, exact in integers and in the
        // rings' doubles alike; the deviation adds up in the same order.
        const uint16_t* mine = in + static_cast<size_t>(first) * colours;  // this camera's left zone
        // Cameras lie side by side in the line, so the last camera's final w pixels end where this
        // camera starts. With 100 colour pixels before it and w = 20, this zone starts at sample
        // 300 and the other at 240.
        const uint16_t* theirs = mine - static_cast<size_t>(w) * colours;  // the last camera's right zone
        const int channels = c1 - c0 + 1;
        int64_t left[3] = {}, right[3] = {};
        for (int t = 0; t < w; ++t)
            for (int k = 0; k < channels; ++k) {
                left[k] += mine[static_cast<size_t>(t) * channels + k];
                right[k] += theirs[static_cast<size_t>(t) * channels + k];
            }
        for (int k = 0; k < channels; ++k) {
            LeftRing(i, d, c0 + k) += static_cast<double>(left[k]);
            RightRing(i - 1, d, c0 + k) += static_cast<double>(right[k]);
        }
        double mean[4] = {};
        // Average difference per pixel between the two views of the zone. It is the plain
        // brightness step between the cameras, which is what the gains are to even out.
        for (int c = c0; c <= c1; ++c) mean[c] = (RightRing(i - 1, d, c) - LeftRing(i, d, c)) / w;
        const double* m = mean + c0;
        double dev = 0;
        for (int t = 0; t < w; ++t)
            for (int k = 0; k < channels; ++k) {
                const size_t at = static_cast<size_t>(t) * channels + k;
                // Only what differs from the average step adds up. Differences of 100 and 100 give
                // 0, while 100 and 300 have a mean of 200 and give 200. A high sum means the two
                // cameras do not show the same picture there.
                dev += std::fabs(static_cast<double>(theirs[at]) - static_cast<double>(mine[at]) - m[k]);
            }
        // The limit is per sample, so it grows with width and colours: for eGM2, 20 pixels in
        // colour allow 20 * 2560 * 3 = 153600. Beyond it the line's own sums are replaced from the
        // totals, so that it hardly shifts the gains.
        if (dev > w * m_dMaxDiffDiff * colours) {
            if (g_LogLevel > 3)
                m_pLog->WriteLine("Too much difference (" + std::to_string(m_LineCounter) + ", " + std::to_string(i) +
                                  "): " + std::to_string(dev / (w * colours * 256.0)));
            for (int c = c0; c <= c1; ++c) {
                LeftRing(i, d, c) = m_LeftTotal[u][static_cast<size_t>(c)] / K;
                RightRing(i - 1, d, c) = m_RightTotal[u - 1][static_cast<size_t>(c)] / K;
            }
        }
        for (int c = c0; c <= c1; ++c) {
            // Both sums are scaled so that together they make the full sum, which gives bright and
            // dark lines equal weight. With a full sum of 1000, sums of 300 and 200 become 600 and
            // 400; their ratio, which sets the gain, stays the same.
            const double v = LeftRing(i, d, c) + RightRing(i - 1, d, c);
            const double full = m_FullScale[u - 1];
            // Twice the full sum is both zones at full level, so the low value is a level on a
            // scale of 255. Darker zones have too little signal for a ratio and take their values
            // from the totals instead.
            if (v > 2 * full * m_dLGMLowValue / 255) {
                LeftRing(i, d, c) *= full / v;
                RightRing(i - 1, d, c) *= full / v;
            } else {
                LeftRing(i, d, c) = m_LeftTotal[u][static_cast<size_t>(c)] / K;
                RightRing(i - 1, d, c) = m_RightTotal[u - 1][static_cast<size_t>(c)] / K;
            }
        }
    }
    for (int j = 1; j < n; ++j) {
        const auto u = static_cast<size_t>(j);
        if (m_pNrActiveImagePixelsPerCam[u] <= 0) continue;
        for (int c = c0; c <= c1; ++c) {
            const auto cc = static_cast<size_t>(c);
            // The new slot now joins the totals, which brings them back to K lines.
            m_LeftTotal[u][cc] += LeftRing(j, d, c);
            m_RightTotal[u - 1][cc] += RightRing(j - 1, d, c);
            const double g = m_LeftTotal[u][cc], h = m_RightTotal[u - 1][cc];
            // With nothing measured on either side the former gains stay, and the division by zero
            // is avoided.
            if (g + h > 0) {
                // Both sides are brought to the same level. Totals of 600 on the left ring and 400
                // on the right give r = 0.2 and gains of 0.8 and 1.2, and both then come to 480.
                const double r = (g - h) / (g + h);
                m_Gains[u].left[cc] = 1 - r;
                m_Gains[u - 1].right[cc] = 1 + r;
            }
        }
    }
    // One common gain for the three colours changes the brightness at the edge without shifting
    // the colour balance.
    if (m_bDoAvgRGB && colours == 3)
        for (auto& g : m_Gains) {
            const double l = (g.left[0] + g.left[1] + g.left[2]) / 3, r = (g.right[0] + g.right[1] + g.right[2]) / 3;
            for (int c = 0; c < 3; ++c) g.left[c] = l, g.right[c] = r;
        }
    int firstCam = -1, lastCam = -1;
    for (int i = 0; i < n; ++i)
        if (m_pNrActiveImagePixelsPerCam[static_cast<size_t>(i)] > 0) {
            if (firstCam < 0) firstCam = i;
            lastCam = i;
        }
    if (firstCam >= 0) {
        // The outer edges have no neighbour to compare with. They take the gain of the camera's
        // other edge, so the ramp is flat there. Cameras without pixels are passed over, so the
        // outermost ones in use are treated this way.
        auto& f = m_Gains[static_cast<size_t>(firstCam)];
        std::copy(std::begin(f.right), std::end(f.right), std::begin(f.left));
        auto& l = m_Gains[static_cast<size_t>(lastCam)];
        std::copy(std::begin(l.left), std::end(l.left), std::begin(l.right));
    }
    if (m_bLimitSlowCorrection)
        for (auto& g : m_Gains)
            for (int c = c0; c <= c1; ++c) {
                g.left[c] = std::clamp(g.left[c], m_dMinCorrection, m_dMaxCorrection);
                g.right[c] = std::clamp(g.right[c], m_dMinCorrection, m_dMaxCorrection);
            }
    LogMatlabLine(d);
    // The samples are multiplied only now because a camera's right gain comes from the boundary
    // with the next camera, so all boundaries have to be done first.
    if (out) {
        int at = 0;
        for (int i = 0; i < n; ++i) {
            const int active = m_pNrActiveImagePixelsPerCam[static_cast<size_t>(i)];
            if (active > 0)
                ApplyGains(m_RampFromInput[static_cast<size_t>(i)] ? in : nullptr,
                           reinterpret_cast<uint16_t*>(m_pBufOut->pData), i, at);
            // Must advance by the same widths as the measuring loop, or the ramps would start at
            // the wrong pixels.
            at += active;
        }
    }
    return false;
}

// Multiplies one camera's samples by the ramp between its two edge gains. With an input line it
// reads there and writes to the output; with null it works on samples already in the output
// buffer, moved or copied there before.
void CCalcGrayMatch::ApplyGains(const uint16_t* input, uint16_t* line, int camera, int firstPixel) {
    const int colours = m_ImParsInput.colorsPerPixel == 3 ? 3 : 1;
    const int active = m_pNrActiveImagePixelsPerCam[static_cast<size_t>(camera)];
    const int64_t end = static_cast<int64_t>(firstPixel + active) * colours * 2;
    // The end is counted in bytes, two per sample. A camera that would run past the buffer is left
    // out as a whole.
    if (!m_pBufOut || end > m_pBufOut->lBufferSize) return;
    const size_t at = static_cast<size_t>(firstPixel) * colours;
    uint16_t* samples = line + at;
    const uint16_t* from = input ? input + at : samples;
    // This is where the mode kept by IndividualSetBitModes takes effect: above zero the Best form
    // of the ramp is used, otherwise the Normal one.
    if (m_CalcMode > 0)
        kernels::ApplyGainRamp16Best(from, samples, active * colours, colours, m_Gains[static_cast<size_t>(camera)]);
    else
        kernels::ApplyGainRamp16Normal(from, samples, active * colours, colours, m_Gains[static_cast<size_t>(camera)]);
}

void CCalcGrayMatch::LogCurrentValues() {
    if (g_LogLevel <= 2) return;
    const bool grey = m_ImParsInput.colorsPerPixel != 3;
    // For colour only the first channel is written, which stands for all three where the gains are
    // averaged. Camera and channel numbers in the text start at 1.
    const int slot = grey ? 3 : 0;
    std::ostringstream text;
    text << "Current values Live Gray Matching:";
    for (size_t j = 0; j < m_Gains.size(); ++j) {
        if (m_pNrActiveImagePixelsPerCam[j] <= 0) continue;
        text << "\n     C(" << m_LineCounter << "," << j + 1 << "," << slot + 1 << ",1)=" << m_Gains[j].left[slot] << "; C("
             << m_LineCounter << "," << j + 1 << "," << slot + 1 << ",2)=" << m_Gains[j].right[slot];
    }
    m_pLog->WriteLine(text.str());
}

// Appends the line's edge gains as C and its ring values as A, with cameras and channels counted
// from 1, so grey appears as channel 4. Held lines are logged too, and again under one line number
// when they are replayed.
void CCalcGrayMatch::LogMatlabLine(int slot) {
    if (!m_Matlab) return;
    const bool grey = m_ImParsInput.colorsPerPixel != 3;
    std::ostringstream text;
    for (size_t j = 0; j < m_Gains.size(); ++j) {
        if (m_pNrActiveImagePixelsPerCam[j] <= 0) continue;
        for (int a = grey ? 4 : 1; a <= (grey ? 4 : 3); ++a) {
            const int c = a - 1;
            const auto line = m_LineCounter;
            text << "; C(" << line << "," << j + 1 << "," << a << ",1)=" << m_Gains[j].left[c] << "; C(" << line << ","
                 << j + 1 << "," << a << ",2)=" << m_Gains[j].right[c] << "; A(" << line << "," << j + 1 << "," << a
                 << ",1)=" << LeftRing(static_cast<int>(j), slot, c) << "; A(" << line << "," << j + 1 << "," << a
                 << ",2)=" << RightRing(static_cast<int>(j), slot, c);
        }
    }
    text << ";\n";
    const std::string s = text.str();
    std::fwrite(s.data(), 1, s.size(), m_Matlab.get());
}

}  // namespace pipral::stages
