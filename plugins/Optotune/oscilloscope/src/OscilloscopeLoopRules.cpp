/*
 * Computes what the oscilloscope loop shows and decides: focus and sharpness of a scan line,
 * camera limits and result codes, stop countdown, picture rate, lift factor edit, closing
 * questions and service report. Pixels of a line are gathered into histograms of values and of
 * differences, from which EdgeOf and LevelOf read an edge height and the black and white levels.
 * SlopeFocus smooths its result through a history that the caller owns and must hand back on the
 * next call. The closing checks and the copying of results both bound their camera loops with
 * CameraCountOf and report through numbered result codes.
 */
#include "optotune/oscilloscope/OscilloscopeLoopRules.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "environment/FileVersionInfo.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "lowlevel/settings/os_info.h"
#include "platform/clock.h"
#include "results/ResultsCameraAdjustment.h"

namespace qln::optotune {
namespace {

// A camera count passes through here before it bounds a loop over per-camera arrays of kOscCameras
// entries. A negative count becomes 0, so such a loop does nothing.
int CameraCountOf(int count)
{
    return std::clamp(count, 0, kOscCameras);
}

// Camera 0 gives A and camera 2 gives C. The range is not checked, so the index has to come from a
// bounded loop.
char CameraLetter(int camera)
{
    return static_cast<char>('A' + camera);
}

// The largest difference e whose count of pairs with a difference of e or
// more exceeds `more`; 0 when none does.
int EdgeOf(const int (&histogram)[256], int more)
{
    // Counting down from 255 skips the few largest differences, so single noisy pixels do not set
    // the edge. With more = 5, four pairs of 40 and three of 30 give 30, because the sum passes 5
    // only there.
    int pairs = 0;
    for (int e = 255; e >= 0; --e) {
        pairs += histogram[e];
        if (pairs > more)
            return e;
    }
    return 0;
}

// The mean of the histogram's values counted from `from` towards `to` until
// `wanted` values are counted or `to` is reached; `empty` when none.
double LevelOf(const int (&histogram)[256], int from, int to, int wanted, double empty)
{
    // The direction follows from the two ends, so the same loop averages the darkest values (0
    // upwards) or the lightest (255 downwards).
    const int step = from <= to ? 1 : -1;
    long long count = 0;
    double sum = 0.0;
    for (int v = from;; v += step) {
        count += histogram[v];
        sum += static_cast<double>(histogram[v]) * v;
        // The test stands after the whole bin is added, so the mean may cover more than the wanted
        // count. Testing for the end before the step keeps v inside the histogram.
        if (count >= wanted || v == to)
            break;
    }
    return count > 0 ? sum / static_cast<double>(count) : empty;
}

// A line of the scanner's texts as an ini value: cut at a zero byte, other
// control characters shown as '?'.
std::string OneLine(const std::string& text)
{
    // Without a zero byte, find gives npos and substr keeps the whole text.
    std::string line = text.substr(0, text.find('\0'));
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return line;
}

// atof in the C locale: leading white space, a sign, the number; 0 when
// nothing reads as one.
double ReadNumber(const std::string& text)
{
    const char* p = text.c_str();
    const char* end = p + text.size();
    // std::from_chars skips no white space and takes no plus sign, so both are consumed by hand
    // first.
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // from_chars reads a minus itself, so without this test "+-5" would come out as -5 instead of
    // 0.
    if (p < end && (*p == '+' || *p == '-'))
        return 0.0;  // a second sign: nothing reads
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(p, end, value, std::chars_format::general);
    if (ptr == p)
        return 0.0;
    if (ec == std::errc::result_out_of_range)
        value = HUGE_VAL;  // tiny values count as outside the range too
    return negative ? -value : value;
}

}  // namespace

// ---- Slope focus and sharpness ----

double SlopeFocus(SlopeFocusHistory& history, int camera, const uint8_t* line, int lineLength, int a, int b,
                  double& black, double& white, int pixelDistance)
{
    // A refused call returns -1 and leaves the history, black and white as they were.
    if (a >= b || a < 0 || line == nullptr || camera < 0 || camera >= kOscCameras)
        return -1.0;
    const int d = std::max(pixelDistance, 1);
    int values[256] = {};
    int differences[256] = {};
    // Only pixel pairs inside the line are read.
    const int last = std::min(b, lineLength - 1) - d;
    for (int i = a; i <= last; ++i) {
        ++values[line[i]];
        ++differences[std::abs(int{line[i]} - int{line[i + d]})];
    }
    // A tenth of the window's pixels decides each level: for a = 0 and b = 1000, n is 100.
    const int n = (b - a + 1) / 10;
    // The caps keep black at 25 or less and white at 128 or more. The contrast is therefore at
    // least 103 and the division below can never be by zero, even on a uniform line.
    black = std::min(LevelOf(values, 0, 255, n, 0.0), 25.0);
    white = std::max(LevelOf(values, 255, 1, n, 255.0), 128.0);
    // One percent of the pairs, but at least five, may exceed the edge height. For a = 0, b = 1000
    // and d = 1, m is 9, so the tenth largest difference counts; 90 with black 20 and white 200
    // gives a raw focus of 0.5.
    const int m = std::max((b - a - d) / 100, 5);
    const double raw = EdgeOf(differences, m) / (white - black);

    double* raws = history.raw[camera];
    raws[history.rawPosition[camera]] = raw;
    history.rawPosition[camera] = (history.rawPosition[camera] + 1) % 5;
    double mean = 0.0;
    // The divisor is 5 from the first call on, so slots not yet written take part with whatever
    // the caller's history holds.
    for (int k = 0; k < 5; ++k)
        mean += raws[k];
    mean /= 5.0;
    double* means = history.means[camera];
    means[history.meanPosition[camera]] = mean;
    history.meanPosition[camera] = (history.meanPosition[camera] + 1) % 5;
    double sorted[5];
    // The median is taken from a copy, because sorting the ring itself would lose which entry is
    // the oldest.
    std::copy(means, means + 5, sorted);
    std::sort(sorted, sorted + 5);
    // The median drops a single outlier: means of 0.2, 0.9, 0.3, 0.31 and 0.29 give 0.3.
    return sorted[2];
}

void SharpnessProfile(const uint8_t* line, int lineLength, uint8_t* output, int outputLength, int a, int n,
                      double black, double white, int pixelDistance)
{
    if (a >= n || a < 0 || line == nullptr || output == nullptr)
        return;
    const int blockLength = (n - a) / 100;
    // Fewer than 100 pixels give a block length of 0, with which the loop below would never
    // advance.
    if (blockLength == 0)
        return;
    const int d = std::max(pixelDistance, 1);
    const int lastPair = lineLength - 1 - d;  // the last j whose pair is inside the line
    // The bound stops a block short of n: for a = 0 and n = 1000, entries 0 to 989 are written and
    // the rest keep the caller's values.
    for (int i = a; i < n - blockLength; i += blockLength) {
        int differences[256] = {};
        // Both pixels of a pair lie in the same block, so an edge does not count in its neighbour.
        const int last = std::min(i + blockLength - d - 1, lastPair);
        for (int j = i; j <= last; ++j)
            ++differences[std::abs(int{line[j]} - int{line[j + d]})];
        // The sixth largest difference is scaled to the contrast: 60 with a contrast of 180 gives
        // 85. With equal levels the quotient is infinite or not a number, which the two limits
        // below turn into 255 or 0.
        double v = EdgeOf(differences, 5) * 255.0 / (white - black);
        if (!(v > 0.0))
            v = 0.0;  // also a block of no edge over no contrast
        v = std::min(v, 255.0);
        const int end = std::min({i + blockLength, n, outputLength});
        for (int k = i; k < end; ++k)
            output[k] = static_cast<uint8_t>(v);
    }
}

int FocusBarValue(double focus, double highest)
{
    const double value = (focus - highest) * 100.0 + 240.0;
    if (!(value > 0.0))
        return 0;
    return std::min(static_cast<int>(value), 240);
}

// Both edges count from start, and the width includes the end pixel. Pixels 100 to 1099 with
// factors 0.25 and 0.75 give 350 and 850.
PixelWindow SlopeFocusWindow(int start, int end, double firstFactor, double lastFactor)
{
    const int width = end - start + 1;
    return {start + static_cast<int>(width * firstFactor), start + static_cast<int>(width * lastFactor)};
}

// The window runs from inside the first camera to inside the last and counts from 0; start and end
// only supply the width. For 1000 pixels, four cameras and factors 0.25 and 0.75 it is 250 to
// 3750.
PixelWindow SharpnessWindow(int start, int end, int cameraCount, double firstFactor, double lastFactor)
{
    const int width = end - start + 1;
    return {static_cast<int>(width * firstFactor),
            static_cast<int>((cameraCount - 1) * width + width * lastFactor)};
}

// ---- Camera limits and results ----

CameraLimits LimitsOf(const qln::worker::CameraAdjustmentParamRecord* settings)
{
    CameraLimits limits;
    if (settings == nullptr)
        return limits;
    // A negative limit is one the program did not set: the analysis uses its
    // own then, which are these.
    const auto set = [](double value, double& limit) {
        // Zero is a limit that was set, and it then lets no deviation pass.
        if (value >= 0.0)
            limit = value;
    };
    set(settings->CameraWidthDeviationLimit, limits.width);
    set(settings->CameraCenterDeviationLimit, limits.centre);
    set(settings->CameraTiltLimit, limits.tilt);
    return limits;
}

// The sign does not matter, and a value equal to the limit still passes.
bool LimitExceeded(double value, double limit)
{
    return std::fabs(value) > limit;
}

// A camera that is never measured must not pass, so width and centre start as exceeded with a huge
// deviation. Tilt starts as good.
CameraDeviations::CameraDeviations()
{
    for (int c = 0; c < kOscCameras; ++c) {
        width[c] = 1e9;
        widthExceeded[c] = true;
        centre[c] = 1e9;
        centreExceeded[c] = true;
        tilt[c] = 0.0;
        tiltExceeded[c] = false;
    }
}

QlnResult CameraWidthExceededCode()
{
    return ToQlnResult(1182);
}

QlnResult CameraCentreExceededCode()
{
    return ToQlnResult(1183);
}

QlnResult VerticalAlignmentFailedCode()
{
    return ToQlnResult(1184);
}

// The result code is worked out even when results is null. Width outranks centre, an exceeded tilt
// is copied but changes no code, and with no cameras or no excess the caller's current code is
// handed back.
QlnResult CopyCameraResults(const CameraDeviations& deviations, int cameraCount, CResultsCameraAdjustment* results,
                            QlnResult current)
{
    const int count = CameraCountOf(cameraCount);
    bool width = false;
    bool centre = false;
    for (int c = 0; c < count; ++c) {
        if (results != nullptr) {
            results->m_dWidthDeviation[c] = deviations.width[c];
            results->m_bWidthExceeded[c] = deviations.widthExceeded[c];
            results->m_dCenterDeviation[c] = deviations.centre[c];
            results->m_bCenterExceeded[c] = deviations.centreExceeded[c];
            results->m_dTilt[c] = deviations.tilt[c];
            results->m_bTiltExceeded[c] = deviations.tiltExceeded[c];
        }
        width = width || deviations.widthExceeded[c];
        centre = centre || deviations.centreExceeded[c];
    }
    if (width)
        return CameraWidthExceededCode();
    if (centre)
        return CameraCentreExceededCode();
    return current;
}

StopCountdown::StopCountdown(int ringSize) : m_iRemaining(ringSize) {}

// After a stop request the ring is run through once more before the loop counts as ready. With a
// ring size of 3, three requested calls return false and the fourth returns true; calls without a
// request do not count down.
bool StopCountdown::OnCamera(bool stopRequested)
{
    if (!stopRequested) {
        m_bReady = false;
        return false;
    }
    if (m_iRemaining < 1) {
        m_bReady = true;
        return true;
    }
    --m_iRemaining;
    return false;
}

PictureRate::PictureRate() : m_uLastTick(plat::TickCount()) {}

void PictureRate::OnPicture(bool linesReported, int lineCount)
{
    // Pictures of 1000 lines or fewer are left out of the count, and so of the rate.
    if (!linesReported || lineCount <= 1000)
        return;
    if (++m_iCount < 10)
        return;
    const uint32_t now = plat::TickCount();
    // Unsigned subtraction gives the right interval even when the tick counter wraps between the
    // two readings.
    const uint32_t elapsed = now - m_uLastTick;
    // Ten pictures within the same millisecond keep the last rate.
    if (elapsed > 0)
        m_dRate = 10000.0 / elapsed;
    m_iCount = 0;
    m_uLastTick = now;
}

std::string PictureRate::Text() const
{
    char text[64];
    std::snprintf(text, sizeof text, "%2.1f Pic/sec", m_dRate);
    return text;
}

// ---- Lift error correction factor ----

LiftFactorEdit ApplyLiftErrorFactorText(const std::string& text, double stored)
{
    // The bounds are exclusive, so 0, the value of unreadable text, is refused like 1. A good
    // number leaves the box alone; otherwise the box gets the factor in use: "1.5" with 0.02
    // stored shows 0.020000.
    const auto inside = [](double v) { return v > 0.0 && v < 1.0; };
    const double value = ReadNumber(text);
    if (inside(value)) {
        if (value != stored)
            return {value, true, std::nullopt};
        return {stored, false, std::nullopt};
    }
    LiftFactorEdit edit{stored, false, std::nullopt};
    if (!inside(stored)) {
        // Here the stored factor is unusable too, so a default replaces it and has to be taken
        // over.
        edit.factor = 0.01;
        edit.takeOver = true;
    }
    char box[64];
    std::snprintf(box, sizeof box, "%.6f", edit.factor);
    edit.boxText = box;
    return edit;
}

// ---- Close checks ----

std::string AlignmentNotDoneText(const CResultsCameraAdjustment& results, int cameraCount)
{
    // The heading comes back even when no camera is missing, so the caller must decide by the
    // flags and not by the text. Cameras 0 and 2 missing add " A C".
    std::string text = "Warning!\nVertical camera alignment not done on camera";
    for (int c = 0; c < CameraCountOf(cameraCount); ++c)
        if (!results.m_bOapAlignmentDone[c])
            text += std::string(" ") + CameraLetter(c);
    return text;
}

std::string AlignmentFailedText(const CResultsCameraAdjustment& results, int cameraCount)
{
    std::string text = "Warning!\nVertical camera alignment failed on camera";
    bool any = false;
    for (int c = 0; c < CameraCountOf(cameraCount); ++c)
        if (results.m_bOapAlignmentFailed[c]) {
            text += std::string(" ") + CameraLetter(c);
            any = true;
        }
    // Empty text is how RunCloseChecks learns that no camera failed.
    return any ? text : std::string();
}

// Checks run in a fixed order, and the first refusal ends them with leave cleared. A result code
// set before a question stays in the outcome even when the user agrees to leave.
CloseCheckOutcome RunCloseChecks(const CloseCheckState& state,
                                 const std::function<bool(const std::string& question)>& askYesNo)
{
    CloseCheckOutcome outcome;
    const auto* settings = state.settings;
    bool confirmed = state.exitConfirmed || (settings != nullptr && settings->IgnoreWarnings);
    const auto ask = [&](const std::string& question) {
        // One yes answers the questions that follow, so the user confirms at most once. An exit
        // confirmed earlier or IgnoreWarnings suppresses them from the start.
        if (confirmed)
            return true;
        const bool yes = askYesNo(question);
        confirmed = yes;
        return yes;
    };
    const auto stay = [&] {
        outcome.leave = false;
        return outcome;
    };
    const int count = CameraCountOf(state.cameraCount);

    // The vertical camera alignment.
    const bool standalone = settings != nullptr && settings->StandaloneRun;
    if (state.loopActive && !standalone && state.factoryStation) {
        bool done = false;
        std::string text = "Warning!\nVertical camera alignment not done on camera";
        // Without a settings record nothing proves the alignment, so done stays false and the
        // question is still asked.
        if (settings == nullptr) {
            Log_Msg("CameraOapAlignmentAllDone false: m_3X.m_ptrSettingsCameraAdjustment is null");
        } else {
            done = true;
            for (int c = 0; c < count; ++c)
                done = done && settings->Results.m_bOapAlignmentDone[c];
            text = AlignmentNotDoneText(settings->Results, count);
        }
        if (!done) {
            outcome.resultCode = VerticalAlignmentFailedCode();
            Log_Msg(text);
            if (!ask("Warning!\nVertical camera alignment has not been done.\nAre you sure you wish to exit?"))
                return stay();
        }
        if (settings != nullptr) {
            std::string failed = AlignmentFailedText(settings->Results, count);
            if (!failed.empty()) {
                outcome.resultCode = VerticalAlignmentFailedCode();
                Log_Msg(failed);
                failed += ".\nAre you sure you wish to exit ? ";
                if (!ask(failed))
                    return stay();
            }
        }
    }

    // The camera adjustment.
    if (state.cameraAdjustmentChecked) {
        // The question stands behind && so that it is put only when its condition holds.
        if (!state.startStopSaved &&
            !ask("Warning!\nCamera Adjust has been selected, but no Start Stop values has been saved.\n"
                 "Are you sure you wish to exit?"))
            return stay();
        const bool* width = state.widthExceeded;
        const bool* centre = state.centreExceeded;
        if (std::any_of(width, width + count, [](bool b) { return b; }) &&
            !ask("Warning!\nCamera width has not been adjusted correctly.\nAre you sure you wish to exit?"))
            return stay();
        if (std::any_of(centre, centre + count, [](bool b) { return b; }) &&
            !ask("Warning!\nCamera center has not been adjusted correctly.\nAre you sure you wish to exit?"))
            return stay();
    } else if (state.factoryStation &&
               !ask("Warning!\nCamera adjustment has not been checked.\nAre you sure you wish to exit?")) {
        return stay();
    }
    return outcome;
}

// ---- Service report ----

ServiceReportProgram CurrentServiceReportProgram()
{
    CProgramInfo info;
    info.LoadVersionInfo();
    ServiceReportProgram program;
    program.productVersion = info.versionInfo.ProductVersion();
    program.fileVersion = info.versionInfo.FileVersion();
    program.windowsVersion = qln::lowlevel::GetWindowsVersion();
    // The pointer size tells the width of this program, not of the system it runs on.
    program.is64Bit = sizeof(void*) == 8;
    program.utcTime = std::time(nullptr);
    return program;
}

std::optional<std::string> MacAddressOfPage199(const uint8_t* page, size_t length)
{
    constexpr size_t kFrom = 100;
    constexpr size_t kLength = 18;
    // The field takes bytes 100 to 117, so a page shorter than 118 bytes yields no address.
    if (page == nullptr || length < kFrom + kLength)
        return std::nullopt;
    return OneLine(std::string(reinterpret_cast<const char*>(page) + kFrom, kLength));
}

std::string ServiceReportTime(std::time_t utcTime)
{
    std::tm t{};
    // gmtime_r writes to a local structure, so threads do not share a buffer. Time 0 gives
    // "1970/01/01  00:00:00".
    if (gmtime_r(&utcTime, &t) == nullptr)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d  %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

bool WriteServiceReport(const std::string& path, const qln::worker::CameraAdjustmentParamRecord* settings,
                        const ServiceReportScanner& scanner, const ServiceReportProgram& program,
                        const std::function<void(CResultBase& ini, const std::string& section)>& alignmentSection)
{
    if (settings == nullptr) {
        Log_Msg("WriteServiceReport: no settings record, no service report");
        return false;
    }
    if (path.empty()) {
        Log_Msg("WriteServiceReport: no log prefix, no service report");
        return false;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    // The checks come before the removal below, so a refused call leaves an earlier report in
    // place. Creating a file needs both write and search permission on the folder.
    if (!fs::is_directory(folder, error) || ::access(folder.c_str(), W_OK | X_OK) != 0 ||
        fs::is_directory(path, error)) {
        Log_Msg("WriteServiceReport: the folder cannot be written, no service report: " + path);
        return false;
    }
    // The report is written whole each time: the padded key names do not
    // read back as written, so an earlier report is not merged.
    fs::remove(path, error);
    CIni ini;
    ini.Load(path);

    char windows[64];
    std::snprintf(windows, sizeof windows, "%f (%s bit)", program.windowsVersion, program.is64Bit ? "64" : "32");
    std::string name = OneLine(scanner.name);
    // For a name of blanks only, find_last_not_of gives npos, and adding 1 wraps to 0, which
    // erases the whole name.
    name.erase(name.find_last_not_of(' ') + 1);
    const std::pair<const char*, std::pair<const char*, std::string>> lines[] = {
        {"ProgramInfo", {"Spanlar", OneLine(program.productVersion + " Build" + program.fileVersion)}},
        {"ProgramInfo", {"ThisFile", OneLine(path)}},
        {"ProgramInfo", {"Windows version", windows}},
        {"ProgramInfo", {"CurrentTimeUTC", ServiceReportTime(program.utcTime)}},
        {"Scanner", {"Serial         ", OneLine(scanner.serial)}},
        {"Scanner", {"ScannerName    ", name}},
        {"Scanner", {"FirmwareRelease", OneLine(scanner.firmwareRelease)}},
        {"Scanner", {"FirmwareBuild  ", OneLine(scanner.firmwareBuild)}},
        {"Scanner", {"MACAddress     ", scanner.macAddress ? OneLine(*scanner.macAddress) : std::string("Unknown")}},
    };
    // The first entry that cannot be set ends the report; the earlier report is already removed by
    // then.
    for (const auto& [section, entry] : lines) {
        if (!ini.SetValue(section, entry.first, entry.second)) {
            Log_Msg("WriteServiceReport: not written: " + path);
            return false;
        }
    }
    if (alignmentSection)
        alignmentSection(ini, "VerticalCameraAlignment");
    return true;
}

}  // namespace qln::optotune
