// The arithmetic of the CIS focus views, without Qt: the bar-contrast walk of
// an edge view over a short stretch at one end of a CIS, and the focus judge
// of a CIS view over the rolling average of a whole CIS. The views draw what
// these functions return; the fuzz target and the tests drive them directly.
//
// Every function reads only inside the line bytes it is given and inside the
// rolling buffer it owns; a stretch or segment that does not fit returns false.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sidetrim {

// One line of the measured picture: the first line's bytes as the picture
// holds them.
struct LineSpan {
    const uint8_t* data = nullptr;
    int64_t bytes = 0;
    int width = 0;          // pixels of the whole line
    int bytesPerPixel = 0;  // 1 grey, 3 RGB
};

// The per-colour state of an edge view; the defaults are the view's at
// construction and after "&Clear markers".
struct EdgeState {
    int cisCount = 3;
    int edge = -1;  // 0..5: CIS = edge / 2, even left end, odd right end
    int offset = 0;
    int pixelMin[3] = {256, 256, 256};
    int pixelMax[3] = {-1, -1, -1};
    int now[3] = {-1, -1, -1};
    int nowMin[3] = {256, 256, 256};
    int nowMax[3] = {-1, -1, -1};
    bool coloursOn[3] = {true, true, true};

    void ClearMarkers();
};

// What one line gave an edge view, for its drawing.
struct EdgeLine {
    int start = -1;          // first pixel of the stretch
    int colours = 0;         // colours of the picture (bytes per pixel, at most 3)
    std::vector<uint8_t> samples[3];
    int nowText[3] = {-1, -1, -1};  // -1: fewer than six cycles in the stretch
};

// The first pixel of the stretch of `pixels` pixels at the view's edge, or -1
// for an edge or CIS count that names no end of the line.
int EdgeStart(const EdgeState& s, int lineWidth, int pixels);
// Walks `pixels` pixels at the edge for every colour that is on; false (and
// nothing changed) when the stretch does not lie inside the line.
bool EvaluateEdgeLine(EdgeState& s, const LineSpan& line, int pixels, EdgeLine& out);

// The texts of an edge view's colour in text modes 0, 1 and 2.
std::string EdgeTextMode0(int nowMin, int now, int nowMax);
std::string EdgeTextMin(int nowMin, bool padded);
std::string EdgeTextMax(int nowMax, bool padded);
// Mode 2 appends the share of the maximum; a maximum of 0 or below has none.
std::string EdgeTextNow(int now, int nowMax, bool withPercent);

// A CIS view's parameters and its rolling buffer.
struct CisState {
    // The most lines the rolling buffer averages: more adds nothing to a
    // focus curve the technician watches live, and a settings value must not
    // size the buffer.
    static constexpr int kMaxRollingLines = 200;
    int rollingLines = 20;
    int cis = -1;
    int cisCount = 3;
    int margin = 0;
    int colour = 0;  // 0 none, 1 red, 2 green, 3 blue
    double focusLimitPercent = 15.0;
    double filteredFocusLimitPercent = 10.0;
    int filterDepth = 10;
    int ignoreSpikeWidth = 1;
    int contrastMin[3] = {256, 256, 256};
    int contrastMax[3] = {-1, -1, -1};
    int contrastMean[3] = {-1, -1, -1};
    bool pass[8] = {};

    std::vector<uint8_t> rolling;  // rolling lines x segment bytes, allocated once
    int rollingSegmentBytes = 0;
    int rollingPosition = 0;
    int rollingCis = -1;
    std::vector<int> columnSums;  // scratch of the rolling average, kept between lines
};

// What one line gave a CIS view, for its drawing.
struct CisLine {
    bool found = false;
    std::vector<int> peaks, valleys, contrasts;
    std::vector<bool> contrastFault;  // per contrast entry: drawn as a fault
    std::vector<int> filtered;
    std::vector<int> windowMeans;      // one per window of filter depth values
    std::vector<bool> windowFault;
    int window = 1;
    int mean = -1;       // the filtered mean the limits are measured from
    int limit = 0;       // L of the contrast curve
    int filteredLimit = 0;
    bool pass = false;
};

// The rolling lines a setting asks for, taken as at least 1 and at most
// kMaxRollingLines.
void SetRollingLines(CisState& s, int lines);

// Positions a CIS view evaluates (segment minus margin minus 40), or 0 when
// the parameters name no CIS of the line.
int CisPositions(const CisState& s, int lineWidth);
// Steps 2-10 of a CIS view's drawing on the state; false (nothing drawn after
// the title, pass flag unchanged) for a picture or parameters that give no
// segment inside the line.
bool EvaluateCisLine(CisState& s, const LineSpan& line, CisLine& out);
// The judge of step 6-9 on a contrast list (exposed for the tests' tables).
void JudgeContrasts(const CisState& s, int mean, CisLine& out);

}  // namespace sidetrim
