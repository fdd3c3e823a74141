#include "cis/CISStartStopLineData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/StandardFolders.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"
#include "statistics/Statistics.h"

namespace {

// Lines the int32 sums hold without overflow: 255 per pixel and line.
constexpr int32_t kMaxLines = 2147483647 / 255;
// The smallest camera the edge analysis evaluates: the 11-pixel step at its
// start, the 20-pixel margin at its end and the two-pixel tests between.
constexpr int kMinEdgeCameraPixels = 11 + 20 + 2 + 1;
// The end windows of the analysis without a black patch.
constexpr int kEndWindow = 42;

char Letter(int camera) { return static_cast<char>('A' + camera); }

template <class... Args>
std::string Format(const char* format, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

void LogLine(const std::string& text) { Log_Msg(text); }

}  // namespace

// ---- facts of a CScanner ----

bool CISStartStopScannerFactsOf::HasBlackPatch() { return m_scanner.HasScanOption22(); }
bool CISStartStopScannerFactsOf::UseStaticStartStop() { return m_scanner.UseStaticStartStop(); }
bool CISStartStopScannerFactsOf::HasSecondWhitePatch() { return m_scanner.HasSecondWhitePatch(); }

int CISStartStopScannerFactsOf::ReadCameraOverlap() {
    int overlap = -1;
    if (m_scanner.ReadBuffer232(&overlap) != 0) return -1;
    return overlap;
}

bool CISStartStopScannerFactsOf::IsLastCamera(int camera) { return m_scanner.IsLastCamera(camera); }
int CISStartStopScannerFactsOf::GetCameraCount() { return m_scanner.GetCameraCount(); }

int CISStartStopScannerFactsOf::GetScannerWidth1200() {
    return m_scanner.InquiryPages().GetInt32(PageC1, 28, 0);
}

bool CISStartStopScannerFactsOf::GetPatchArea(int camera, int& whiteStart, int& whiteEnd, int& blackStart,
                                              int& blackEnd, int& white2Start, int& white2End) {
    return m_scanner.GetPatchArea(camera, &whiteStart, &whiteEnd, &blackStart, &blackEnd, &white2Start, &white2End) ==
           0;
}

int CISStartStopScannerFactsOf::GetCameraStartPixel(int camera) { return m_scanner.GetCameraStartPixel(camera); }
int CISStartStopScannerFactsOf::GetCameraStopPixel(int camera) { return m_scanner.GetCameraStopPixel(camera); }

bool CISStartStopScannerFactsOf::ReadCameraPixelRanges(int* starts, int* ends, int count) {
    return m_scanner.ReadCameraPixelRanges(starts, ends, count) == 0;
}

bool CISStartStopScannerFactsOf::ReadPatchAreas(int* whiteStart, int* whiteEnd, int* blackStart, int* blackEnd,
                                                int* white2Start, int* white2End, int count) {
    return m_scanner.ReadPatchAreas(whiteStart, whiteEnd, blackStart, blackEnd, white2Start, white2End, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, count) == 0;
}

// ---- life cycle ----

CCISStartStopLineData::CCISStartStopLineData() { Reset(); }

CCISStartStopLineData::~CCISStartStopLineData() {
    Reset();
    m_pScanner = nullptr;
}

void CCISStartStopLineData::Reset() {
    for (int ch = 0; ch < kChannels; ++ch) {
        m_Sum[ch] = {};
        m_Smoothed[ch] = {};
    }
    m_iStatus = CIS_SS_OK;
    m_bGray = 0;
    m_bDarkPass = false;
    m_bComplete = false;
    m_bDeadSubCisFound = false;
    for (auto& camera : m_DeadSubCis) std::fill(std::begin(camera), std::end(camera), false);
    m_BlackSaturatedPixelCount = 0;
    m_WhiteSaturatedPixelCount = 0;
    m_pPicture = nullptr;
    m_iCameraCount = -1;
    m_iWidth = -1;
    m_iLineCount = -1;
    m_iResolution = -1;
    m_dScanWidth = -1.0;
    for (int32_t* positions : {m_LightAverage, m_LightStart, m_LightEnd, m_BlackEdge, m_WhiteEdge, m_Start, m_End,
                               m_WhiteStart, m_WhiteEnd, m_BlackStart, m_BlackEnd, m_White2Start, m_White2End}) {
        std::fill(positions, positions + kCameras, -1);
    }
}

bool CCISStartStopLineData::IsInitialised() const {
    return m_iLineCount != -1 && m_iTargetLines != -1 && m_iCameraCount != -1 && m_iResolution != -1 &&
           m_dScanWidth > 0.0;
}

void CCISStartStopLineData::Allocate() {
    if (m_iWidth <= 0) return;
    for (int ch = 0; ch < kChannels; ++ch) {
        m_Sum[ch].assign(static_cast<size_t>(m_iWidth), 0);
        m_Smoothed[ch].assign(static_cast<size_t>(m_iWidth), 0);
    }
    m_iLineCount = 0;
    m_bComplete = false;
    m_iPatchWidth = 40;
}

void CCISStartStopLineData::AddLine(const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                    const uint8_t* gray, int length) {
    if (length <= 0) {
        Log_Msg_Int("CCISStartStopLineData::AddLine: no pixels, length", length);
        return;
    }
    if (m_Sum[0].empty()) {
        m_iWidth = length;
        Allocate();
    }
    if (m_iLineCount < 0) m_iLineCount = 0;
    if (m_iLineCount >= kMaxLines) {
        Log_Msg_Int("CCISStartStopLineData::AddLine: line not added, lines", m_iLineCount);
        return;
    }
    const int n = std::min(length, m_iWidth);
    const uint8_t* const lines[kChannels] = {red, green, blue, gray};
    for (int ch = 0; ch < kChannels; ++ch) {
        const uint8_t* line = lines[ch];
        if (line == nullptr) continue;
        int32_t* sum = m_Sum[ch].data();
        int32_t zeros = 0, full = 0;
        for (int x = 0; x < n; ++x) {
            const uint8_t v = line[x];
            sum[x] += v;
            zeros += v == 0;
            full += v == 255;
        }
        m_BlackSaturatedPixelCount = zeros > kSaturatedCountLimit - m_BlackSaturatedPixelCount
                                         ? kSaturatedCountLimit
                                         : m_BlackSaturatedPixelCount + zeros;
        m_WhiteSaturatedPixelCount = full > kSaturatedCountLimit - m_WhiteSaturatedPixelCount
                                         ? kSaturatedCountLimit
                                         : m_WhiteSaturatedPixelCount + full;
    }
    ++m_iLineCount;
    if (m_iLineCount == m_iTargetLines) {
        m_bComplete = true;
        Analyse();
    }
}

bool CCISStartStopLineData::IsSubCisDead(int camera, int subCis) const {
    if (camera < 0 || camera >= kCameras || subCis < 0 || subCis >= kSubCis) return false;
    return m_DeadSubCis[camera][subCis];
}

void CCISStartStopLineData::GetAverageLines(uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t* gray,
                                            int length) const {
    if (m_iLineCount <= 0 || length <= 0) return;
    uint8_t* const out[kChannels] = {red, green, blue, gray};
    for (int ch = 0; ch < kChannels; ++ch) {
        if (out[ch] == nullptr) continue;
        const int n = std::min(length, static_cast<int>(m_Sum[ch].size()));
        for (int x = 0; x < n; ++x) {
            const int64_t mean = (m_iLineCount / 2 + static_cast<int64_t>(m_Sum[ch][static_cast<size_t>(x)])) / m_iLineCount;
            out[ch][x] = static_cast<uint8_t>(std::clamp<int64_t>(mean, 0, 255));
        }
    }
}

// ---- accessors ----

int CCISStartStopLineData::Get(const int32_t (&values)[kCameras], int camera) {
    return camera >= 0 && camera < kCameras ? values[camera] : -1;
}

double CCISStartStopLineData::Get(const double (&values)[kChannels][kCameras], int channel, int camera) {
    if (channel < 0 || channel >= kChannels || camera < 0 || camera >= kCameras) return 0.0;
    return values[channel][camera];
}

void CCISStartStopLineData::Set(double (&values)[kChannels][kCameras], int channel, int camera, double value) {
    if (channel < 0 || channel >= kChannels || camera < 0 || camera >= kCameras) return;
    values[channel][camera] = value;
}

double CCISStartStopLineData::CalcPatchValue(double (&values)[kChannels][kCameras], const int32_t (&starts)[kCameras],
                                             const int32_t (&ends)[kCameras], int channel, int camera) {
    if (channel > 3 || channel < 0) {
        Log_Msg_Int("Error: iColor value bad", channel);
        return 0.0;
    }
    if (camera > 7 || camera < 0) {
        Log_Msg_Int("Error: iCameravalue bad", camera);
        return 0.0;
    }
    values[channel][camera] = 0.0;
    const std::vector<int32_t>& sum = m_Sum[channel];
    const int start = starts[camera], end = ends[camera];
    // An area reaching outside the line measures nothing.
    if (sum.empty() || start >= end || start < 0 || end > static_cast<int>(sum.size()) || m_iLineCount <= 0)
        return 0.0;
    int64_t total = 0;
    for (int x = start; x < end; ++x) total += sum[static_cast<size_t>(x)];
    if (total <= 0) return 0.0;
    const double value = static_cast<double>(total) / (static_cast<double>(end - start) * m_iLineCount);
    values[channel][camera] = value;
    return value;
}

double CCISStartStopLineData::CalcWhitePatchValue(int channel, int camera) {
    return CalcPatchValue(m_White, m_WhiteStart, m_WhiteEnd, channel, camera);
}

double CCISStartStopLineData::CalcBlackPatchValue(int channel, int camera) {
    return CalcPatchValue(m_Black, m_BlackStart, m_BlackEnd, channel, camera);
}

double CCISStartStopLineData::CalcWhitePatch2Value(int channel, int camera) {
    return CalcPatchValue(m_White2, m_White2Start, m_White2End, channel, camera);
}

// ---- analysis helpers ----

CISStartStopScannerFacts* CCISStartStopLineData::Facts() {
    if (m_pFacts != nullptr) return m_pFacts;
    if (m_pScanner == nullptr) return nullptr;
    m_pOwnFacts = std::make_unique<CISStartStopScannerFactsOf>(*m_pScanner);
    return m_pOwnFacts.get();
}

void CCISStartStopLineData::Smooth() {
    if (m_iLineCount <= 0) return;
    const int window = 2 * m_iHalfWindow + 1;
    for (int ch = FirstChannel(); ch <= LastChannel(); ++ch) {
        const std::vector<int32_t>& sum = m_Sum[ch];
        std::vector<int32_t>& out = m_Smoothed[ch];
        if (sum.empty() || out.size() != sum.size()) continue;
        const int width = static_cast<int>(sum.size());
        CMovingAverage average;
        average.Init(window);
        const double lines = m_iLineCount;
        for (int x = 0; x < std::min(window, width); ++x) {
            average.Add(sum[static_cast<size_t>(x)] / lines);
            out[static_cast<size_t>(x)] = static_cast<int32_t>(average.GetMean());
        }
        for (int x = window; x <= width - 6; ++x) {
            average.Add(sum[static_cast<size_t>(x)] / lines);
            out[static_cast<size_t>(x - m_iHalfWindow)] = static_cast<int32_t>(average.GetMean());
        }
    }
}

int CCISStartStopLineData::Mean(const std::vector<int32_t>& profile, int from, int to) const {
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(profile.size()));
    if (from >= to) return 0;
    int64_t total = 0;
    for (int x = from; x < to; ++x) total += profile[static_cast<size_t>(x)];
    return static_cast<int>(total / (to - from));
}

bool CCISStartStopLineData::CameraRange(int camera, int& first, int& end) const {
    first = m_pPicture != nullptr ? m_pPicture->SumCameraPixels(camera - 1) : 0;
    end = m_pPicture != nullptr ? m_pPicture->SumCameraPixels(camera) : 0;
    first = std::clamp(first, 0, std::max(m_iWidth, 0));
    end = std::clamp(end, first, std::max(m_iWidth, 0));
    return first < end;
}

bool CCISStartStopLineData::CheckSubCis(int camera, const std::vector<int32_t>& profile, int from, int to) {
    const int seg = (to - from) / kSubCis;
    if (seg <= 0) return false;
    bool found = false;
    for (int x = from; x < to - seg / 2; x += seg) {
        const int last = std::min({x + seg, to, static_cast<int>(profile.size())});
        int bright = 0;
        for (int p = x; p < last; ++p) bright += profile[static_cast<size_t>(p)] > 30;
        if (bright >= seg / 10) continue;
        // A range that is no multiple of twelve leaves a partial segment at
        // its end: it belongs to the last sub-CIS.
        const int k = std::min((x - from) / seg, kSubCis - 1);
        LogLine(Format("ERROR:   Dead Sub CIS : Camera %c  sub-CIS %d", Letter(camera), k));
        m_bDeadSubCisFound = true;
        m_DeadSubCis[camera][k] = true;
        m_iStatus = CIS_SS_ERROR_DEAD_SUB_CIS;
        CCamera::SetGlobalCameraFailed(camera);
        found = true;
    }
    return found;
}

void CCISStartStopLineData::LogCameraRange(int camera) const {
    const int pixels = m_pPicture != nullptr ? m_pPicture->PixCameras(camera) : 0;
    const int first = m_pPicture != nullptr ? m_pPicture->SumCameraPixels(camera - 1) : 0;
    const int last = m_pPicture != nullptr ? m_pPicture->SumCameraPixels(camera) - 1 : -1;
    LogLine(Format("Camera = %c   Start = %5d   End =%5d   CameraWidth %5d (%5d %5d)", Letter(camera),
                   m_Start[camera], m_End[camera], pixels, first, last));
}

// ---- analyses ----

void CCISStartStopLineData::Analyse() {
    CISStartStopScannerFacts* facts = Facts();
    if (facts == nullptr || m_iWidth <= 0) {
        Log_Msg("CCISStartStopLineData::Analyse: no scanner or no line, nothing analysed");
        return;
    }
    if (!facts->HasBlackPatch())
        AnalyseWithoutBlackPatch();
    else if (!facts->UseStaticStartStop())
        AnalyseEdges();
    else
        AnalyseStaticStartStop();
}

int CCISStartStopLineData::CameraLoopCount() const {
    return std::clamp(m_iCameraCount, 0, static_cast<int>(kCameras));
}

void CCISStartStopLineData::AnalyseEdges() {
    CISStartStopScannerFacts* facts = Facts();
    Smooth();
    const std::vector<int32_t>& profile = m_Smoothed[m_bGray ? 3 : 1];
    if (profile.empty()) return;
    const int cameras = CameraLoopCount();
    const int dpi = m_pPicture != nullptr ? m_pPicture->m_iResolution : m_iResolution;
    auto at = [&](int x) { return profile[static_cast<size_t>(x)]; };
    const bool second = facts->HasSecondWhitePatch();
    bool white2Named[kCameras] = {};
    for (int c = 0; c < cameras; ++c) {
        int s = 0, e = 0;
        CameraRange(c, s, e);
        m_CameraFirst[c] = s;
        m_CameraEnd[c] = e;
        m_LightAverage[c] = Mean(profile, s, e);
        if (m_bDarkPass) continue;
        CheckSubCis(c, profile, s, e);
        if (e - s < kMinEdgeCameraPixels) {
            LogLine(Format("Camera %c: %d pixels, too few for the start/stop analysis", Letter(c), e - s));
            continue;
        }
        if (m_LightAverage[c] <= 0) continue;
        const int half = m_LightAverage[c] / 2;
        int x0 = s;
        if (at(s) > half && at(s + 11) <= half) x0 = s + 11;
        // The scanner's own second white patch lies before its light area
        // and is as bright as the sheet: the first bright pixel would be the
        // patch's, and every page would begin on the patch and lie the
        // patch's width too far left. Where the scanner names the patch
        // (its patch areas, relative to the camera), the light start is
        // looked for behind it, a half window on, where the smoothing no
        // longer carries the patch's brightness into unlit pixels. The area
        // the scanner names is the patch's measuring window as this analysis
        // stores it: the patch's last 42 pixels a half window in from its
        // edges, where the optics' blur no longer mixes in the dark before it
        // or the light behind it, so that the window's end tells where the
        // patch ends. (Taken for the patch itself, every calibration stored a
        // narrower window and started the pages further into the patch than
        // the one before.)
        int lightFrom = x0, patchEnd = -1;
        if (second) {
            int ws = -1, we = -1, bs = -1, be = -1, w2s = -1, w2e = -1;
            if (facts->GetPatchArea(c, ws, we, bs, be, w2s, w2e) && w2s >= 0 && w2e > w2s && w2e < e - s) {
                const int inset = std::max(m_iHalfWindow, 0);
                // The window ends a half window before the patch's last
                // pixel: the light follows on the pixel after that.
                patchEnd = std::min(s + w2e + inset + 1, e);
                lightFrom = std::clamp(patchEnd - 1 + inset, x0, e);
                m_White2End[c] = s + w2e;
                m_White2Start[c] = std::min(m_White2End[c], std::max(s + w2s, m_White2End[c] - kEndWindow));
                white2Named[c] = true;
            }
        }
        // Light that already shines there begins where the patch ends.
        for (int x = lightFrom; x < e; ++x) {
            if (at(x) > half) {
                m_LightStart[c] = x == lightFrom && patchEnd >= x0 ? patchEnd : x;
                break;
            }
        }
        // Searches to the left on two neighbours, never below x0 + 2 and
        // never beyond the camera.
        auto search = [&](int from, bool above) {
            for (int x = std::min(from, e - 1); x >= x0 + 2; --x) {
                const bool hit = above ? (at(x) > half && at(x - 1) > half) : (at(x) < half && at(x - 1) < half);
                if (hit) return x;
            }
            return -1;
        };
        const int white = search(e - 20, true);
        if (white < 0) continue;
        m_WhiteEdge[c] = white;
        const int black = search(white - dpi / 6, false);
        if (black < 0) continue;
        m_BlackEdge[c] = black;
        const int light = search(black - dpi / 8, true);
        if (light < 0) continue;
        m_LightEnd[c] = light;
    }
    if (!m_bDarkPass) {
        // The light start and end are both pixels of the light (the end is
        // its last one, and so is the stop stored from it): a camera holds
        // end - start + 1 of them. Counted so, the cameras together keep the
        // scan width exactly; counted as end - start, every camera kept one
        // pixel more than its share and every join showed one pixel twice.
        int64_t width = 0;
        for (int c = 0; c < cameras; ++c) width += static_cast<int64_t>(m_LightEnd[c]) - m_LightStart[c] + 1;
        const int64_t excess = width - static_cast<int64_t>(m_iResolution * m_dScanWidth);
        if (excess < 0) {
            LogLine("ERROR:   Not enough Light Pixels.  ------------------------------------------------");
            m_iStatus = CIS_SS_ERROR_NOT_ENOUGH_LIGHT_PIXELS;
            return;
        }
        // Shared equally at both ends of every camera; what the equal share
        // leaves (fewer pixels than camera ends) comes off one pixel a
        // camera end, the stops first, camera A first.
        const int64_t ends = 2 * static_cast<int64_t>(cameras);
        const int shift = cameras > 0 ? static_cast<int>(std::min<int64_t>(excess / ends, 1 << 30)) : 0;
        const int64_t rest = cameras > 0 ? excess % ends : 0;
        const int halfPatch = m_iPatchWidth / 2;
        int64_t total = 0;
        for (int c = 0; c < cameras; ++c) {
            m_Start[c] = m_LightStart[c] + shift + (c + cameras < rest ? 1 : 0);
            m_End[c] = m_LightEnd[c] - shift - (c < rest ? 1 : 0);
            const int whiteCentre = (m_WhiteEdge[c] + m_BlackEdge[c]) / 2;
            m_WhiteStart[c] = whiteCentre - halfPatch;
            m_WhiteEnd[c] = whiteCentre + halfPatch;
            const int blackCentre = (m_BlackEdge[c] + m_LightEnd[c]) / 2;
            m_BlackStart[c] = blackCentre - halfPatch;
            m_BlackEnd[c] = blackCentre + halfPatch;
            // A second white patch the scanner does not name is taken as the
            // first bright stretch of the camera, where its light start was
            // found: 42 pixels (as the analysis without a black patch takes
            // them from the start), so that its intensity is measured and its
            // area stored. The light start is found on the smoothed line,
            // which brightens the dark pixels within a half window of the
            // edge: the area starts a half window further in, so that no dark
            // pixel lowers its intensity.
            if (second && m_LightStart[c] >= 0 && !white2Named[c]) {
                int first = 0, end = 0;
                CameraRange(c, first, end);
                const int from = std::min(m_LightStart[c] + std::max(m_iHalfWindow, 0), std::max(end, m_LightStart[c]));
                m_White2Start[c] = from;
                m_White2End[c] = std::min(from + kEndWindow, std::max(end, from));
            }
            LogCameraRange(c);
            for (int ch = FirstChannel(); ch <= LastChannel(); ++ch) {
                CalcWhitePatchValue(ch, c);
                CalcBlackPatchValue(ch, c);
                if (second) CalcWhitePatch2Value(ch, c);
            }
            total += m_End[c] - m_Start[c] + 1;
        }
        LogLine(Format("Cal Pixel Width %d (%6.2f)", static_cast<int>(total),
                       dpi > 0 ? static_cast<double>(total) / dpi : 0.0));
    }
    CheckStartStopValues();
    m_pPicture = nullptr;
}

void CCISStartStopLineData::AnalyseWithoutBlackPatch() {
    CISStartStopScannerFacts* facts = Facts();
    Smooth();
    const int cameras = CameraLoopCount();
    const int dpi = m_pPicture != nullptr ? m_pPicture->m_iResolution : m_iResolution;
    const bool staticStartStop = !m_bDarkPass && facts->UseStaticStartStop();
    const bool second = facts->HasSecondWhitePatch();
    const int halfPatch = m_iPatchWidth / 2;
    for (int ch = FirstChannel(); ch <= LastChannel(); ++ch) {
        const std::vector<int32_t>& profile = m_Smoothed[ch];
        if (profile.empty()) continue;
        auto at = [&](int x) { return profile[static_cast<size_t>(x)]; };
        int64_t total = 0;
        for (int c = 0; c < cameras; ++c) {
            int s = 0, e = 0;
            CameraRange(c, s, e);
            if (m_bDarkPass) {
                m_BlackStart[c] = s;
                m_BlackEnd[c] = std::min(s + m_iPatchWidth, e);
                CalcBlackPatchValue(ch, c);
                m_BlackStart[c] = kNoPatch;
                m_BlackEnd[c] = kNoPatch;
                continue;
            }
            if (dpi <= 0) {
                LogLine(Format("Camera %c: no resolution, not analysed", Letter(c)));
                continue;
            }
            const int black = static_cast<int>(std::lround(m_Black[ch][c]));
            m_CameraFirst[c] = s;
            m_CameraEnd[c] = e;
            const int s1 = s + dpi / 2, e1 = e - dpi / 2;
            m_LightAverage[c] = Mean(profile, s1, e1);
            if (CheckSubCis(c, profile, s1, std::max(s1, e1)) && m_pPicture != nullptr) {
                const std::filesystem::path file =
                    qln::environment::GetProgramDataFolder() / "DeadSubCIS.tif";
                m_pPicture->WriteTiff(file.string().c_str());
            }
            if (s1 >= e1) continue;
            const int edge = e - (m_iHalfWindow + 2);
            // Both end windows stay inside the camera.
            if (e1 - kEndWindow < s || edge - kEndWindow < s) {
                LogLine(Format("Camera %c: %d pixels, too few for the start/stop analysis", Letter(c), e - s));
                continue;
            }
            LogLine(Format("Camera %c IP_AVG = %d  BlackPatch = %d  Limit = %d", Letter(c), m_LightAverage[c], black,
                           black + ((m_LightAverage[c] - black) * 70) / 100));
            if (m_LightAverage[c] <= 0) continue;
            const int w = Mean(profile, edge - kEndWindow, edge);
            const int a = Mean(profile, e1 - kEndWindow, e1);
            const int limit = w + ((a - w) * 7) / 10;
            LogLine(Format("Camera %c IP_AVG_End = %d  WhitePatch = %d  Limit = %d", Letter(c), a, w, limit));
            for (int x = e1 - kEndWindow; x < edge; ++x) {
                if (at(x) <= limit) {
                    m_LightEnd[c] = x;
                    break;
                }
            }
            // The first pixel that sees the lit sheet: above half the light
            // average, searched up to the inner half inch. Pixels before it
            // (the sensor's unlit lead-in, or the dark beyond the sheet's edge
            // in camera A) are not page.
            const int half = m_LightAverage[c] / 2;
            for (int x = s; x < s1; ++x) {
                if (at(x) > half) {
                    m_LightStart[c] = x;
                    break;
                }
            }
            if (!staticStartStop) {
                if (m_LightEnd[c] < 0) {
                    LogLine(Format("Camera %c: no light end found", Letter(c)));
                    continue;
                }
                const int overlap = facts->ReadCameraOverlap();
                if (m_BlackStart[c] == kNoPatch) {
                    // The page of a camera begins at its first light pixel
                    // (camera A: where it first sees the sheet), and after the
                    // shared overlap for the others. Counting from the
                    // camera's first pixel would put an unlit lead-in on the
                    // page and into every level measured from start to stop,
                    // and shift each join by the lead-in.
                    const int light = std::max(m_CameraFirst[c], m_LightStart[c]);
                    int start = light + (c > 0 ? overlap : 0);
                    int end = facts->IsLastCamera(c) ? m_LightEnd[c] : m_LightEnd[c] - overlap;
                    const int cameraCount = facts->GetCameraCount();
                    if (cameraCount > 0) {
                        const int nominal = static_cast<int>(dpi * (facts->GetScannerWidth1200() / 1200.0) /
                                                             cameraCount);
                        if (nominal < end - start) {
                            const int mid = (start + end) / 2;
                            start = mid - nominal / 2;
                            end = mid + nominal / 2;
                        }
                    }
                    m_Start[c] = start;
                    m_End[c] = end;
                }
                const int whiteCentre = (m_LightEnd[c] + edge) / 2;
                m_WhiteStart[c] = whiteCentre - halfPatch;
                m_WhiteEnd[c] = whiteCentre + halfPatch;
                if (second) {
                    m_White2Start[c] = m_Start[c];
                    m_White2End[c] = m_Start[c] + kEndWindow;
                }
            } else {
                int ws = -1, we = -1, bs = -1, be = -1, w2s = -1, w2e = -1;
                if (!facts->GetPatchArea(c, ws, we, bs, be, w2s, w2e)) {
                    LogLine(Format("Camera %c: patch areas not read", Letter(c)));
                    continue;
                }
                const int first = m_CameraFirst[c];
                m_Start[c] = facts->GetCameraStartPixel(c) + first;
                m_End[c] = facts->GetCameraStopPixel(c) + first;
                m_WhiteStart[c] = ws + first;
                m_WhiteEnd[c] = we + first;
                if (second) {
                    m_White2Start[c] = w2s + first;
                    m_White2End[c] = w2e + first;
                }
            }
            LogCameraRange(c);
            const int pixels = m_End[c] - m_Start[c];
            LogLine(Format("Camera = %c   PixWidth %5d   (%.2f)", Letter(c), pixels, static_cast<double>(pixels) / dpi));
            total += pixels;
            for (int k = FirstChannel(); k <= LastChannel(); ++k) {
                CalcWhitePatchValue(k, c);
                if (second) CalcWhitePatch2Value(k, c);
            }
        }
        if (!m_bDarkPass && dpi > 0) {
            LogLine(Format("All Cameras   PixWidth %5d   (%.2f)", static_cast<int>(total),
                           static_cast<double>(total) / dpi));
            int64_t gap = total + 11LL * facts->GetCameraCount();
            gap += static_cast<int64_t>(static_cast<double>(gap) * 0.00157);
            LogLine(Format("All Revu+Gap  PixWidth %5d   (%.2f)", static_cast<int>(gap), static_cast<double>(gap) / dpi));
        }
        CheckStartStopValues();
    }
    m_pPicture = nullptr;
}

void CCISStartStopLineData::AnalyseStaticStartStop() {
    CISStartStopScannerFacts* facts = Facts();
    Smooth();
    const int cameras = CameraLoopCount();
    if (cameras == 0) return;
    int starts[kCameras], ends[kCameras];
    std::fill(std::begin(starts), std::end(starts), -1);
    std::fill(std::begin(ends), std::end(ends), -1);
    if (facts->ReadCameraPixelRanges(starts, ends, cameras)) {
        std::copy_n(starts, cameras, m_Start);
        std::copy_n(ends, cameras, m_End);
    }
    facts->ReadPatchAreas(m_WhiteStart, m_WhiteEnd, m_BlackStart, m_BlackEnd, m_White2Start, m_White2End, cameras);
    const bool second = facts->HasSecondWhitePatch();
    for (int c = 0; c < cameras; ++c) {
        int s = 0, e = 0;
        CameraRange(c, s, e);
        m_CameraFirst[c] = s;
        m_CameraEnd[c] = e;
        for (int32_t* position : {m_Start, m_End, m_WhiteStart, m_WhiteEnd, m_BlackStart, m_BlackEnd, m_White2Start,
                                  m_White2End}) {
            position[c] += s;
        }
    }
    for (int c = 0; c < cameras; ++c) {
        for (int ch = FirstChannel(); ch <= LastChannel(); ++ch) {
            CalcWhitePatchValue(ch, c);
            CalcBlackPatchValue(ch, c);
            if (second) CalcWhitePatch2Value(ch, c);
        }
    }
}

void CCISStartStopLineData::CheckStartStopValues() {
    if (m_iStatus != CIS_SS_OK || m_bDeadSubCisFound || m_bDarkPass) return;
    for (int c = 0; c < CameraLoopCount(); ++c) {
        const int lo = m_CameraFirst[c], hi = m_CameraEnd[c];
        const std::pair<int32_t, int32_t> pairs[] = {
            {m_Start[c], m_End[c]}, {m_WhiteStart[c], m_WhiteEnd[c]}, {m_BlackStart[c], m_BlackEnd[c]}};
        for (const auto& [first, second] : pairs) {
            if (first == kNoPatch || first == -1) continue;
            if (first < lo || first > hi || second < lo || second > hi) m_iStatus = CIS_SS_ERROR_START_STOP_VALUE_ERROR;
        }
        if (m_iStatus == CIS_SS_ERROR_START_STOP_VALUE_ERROR)
            Log_Msg_Int("Error: CIS_SS_ERROR_START_STOP_VALUE_ERROR Camera", c);
    }
}
