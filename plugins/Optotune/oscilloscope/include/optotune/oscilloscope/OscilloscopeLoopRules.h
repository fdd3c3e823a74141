// The software oscilloscope's scan-loop decisions that need no window: the
// slope focus and the sharpness profile of a line, the camera limits and the
// copy of the per-camera deviations into the results record with its error
// choice, the stop countdown of the camera adjust mode, the picture rate, the
// lift error correction factor's edit rule, the close checks and the service
// report.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "errors/QlnResult.h"

class CResultBase;
class CResultsCameraAdjustment;

namespace qln::worker {
struct CameraAdjustmentParamRecord;
}

namespace qln::optotune {

inline constexpr int kOscCameras = 8;

// ---- Slope focus and sharpness ----

// The per-camera rings of SlopeFocus: five raw focus values and five means of
// them, each with its own position (0, 1, 2, 3, 4, 0, ...).
struct SlopeFocusHistory {
    double raw[kOscCameras][5] = {};
    double means[kOscCameras][5] = {};
    int rawPosition[kOscCameras] = {};
    int meanPosition[kOscCameras] = {};
};

// The smoothed focus of camera `camera` over pixels a..b of the line (the
// line holds `lineLength` pixels; only pixels inside it are read): the edge
// strength over (white - black), pushed into the camera's rings, and the
// median of the five means returned. black and white receive the levels
// found. -1.0 when a >= b, a < 0, the line is missing or the camera is not
// 0..7 (black and white unchanged).
double SlopeFocus(SlopeFocusHistory& history, int camera, const uint8_t* line, int lineLength, int a, int b,
                  double& black, double& white, int pixelDistance = 2);

// Fills output[a..n) block-wise with the edge strength of the line scaled to
// 0..255 by the black and white levels; blocks are (n - a) / 100 pixels long.
// Reads and writes only inside the line's and the output's lengths. Nothing
// happens when a >= n, a < 0, the line is missing or a block would be empty.
void SharpnessProfile(const uint8_t* line, int lineLength, uint8_t* output, int outputLength, int a, int n,
                      double black, double white, int pixelDistance = 2);

// The focus bar value of a camera: (focus - highest) × 100 + 240 truncated,
// limited to 0..240 (a camera far below the best one shows 0).
int FocusBarValue(double focus, double highest);

// A pixel window [first, last].
struct PixelWindow {
    int first = -1;
    int last = -1;
    bool operator==(const PixelWindow&) const = default;
};
// The slope focus window of a camera whose pixels run from start to end:
// start + (int)(width × first factor) to start + (int)(width × last factor).
PixelWindow SlopeFocusWindow(int start, int end, double firstFactor, double lastFactor);
// The sharpness window over the picture for the selected camera's range:
// width × first factor to (camera count - 1) × width + width × last factor.
PixelWindow SharpnessWindow(int start, int end, int cameraCount, double firstFactor, double lastFactor);

// ---- Camera limits and results ----

struct CameraLimits {
    double width = 10.0;
    double centre = 20.0;
    double tilt = 0.02;
};
// The settings' width, centre and tilt limits; 10.0, 20.0 and 0.02 without a
// settings record and for a limit the record leaves unset (negative).
CameraLimits LimitsOf(const qln::worker::CameraAdjustmentParamRecord* settings);
// |value| > limit: a value exactly at its limit is not exceeded.
bool LimitExceeded(double value, double limit);

// The dialog's per-camera measurements as the loop keeps them: deviations
// 1e9 and exceeded at construction, tilt 0.0 and not exceeded.
struct CameraDeviations {
    double width[kOscCameras];
    bool widthExceeded[kOscCameras];
    double centre[kOscCameras];
    bool centreExceeded[kOscCameras];
    double tilt[kOscCameras];
    bool tiltExceeded[kOscCameras];
    CameraDeviations();
};

// The result code for exceeded widths (1182, 0x8237049E) and centres (1183,
// 0x8237049F) and for an incomplete vertical alignment (1184, 0x823704A0).
QlnResult CameraWidthExceededCode();
QlnResult CameraCentreExceededCode();
QlnResult VerticalAlignmentFailedCode();

// Copies width, centre and tilt with their flags for cameras 0..count-1 into
// the results record (none when it is null) and returns the result code: that
// of 1182 when any of those cameras' width flags is set, else that of 1183
// when a centre flag is set, else `current`.
QlnResult CopyCameraResults(const CameraDeviations& deviations, int cameraCount, CResultsCameraAdjustment* results,
                            QlnResult current);

// The stop countdown of the camera adjust mode on the scanner families that
// read two pictures a pass: the loop runs while a stop is not requested or
// the countdown is not ready. `ringSize` is the larger of the width and
// centre moving averages' sizes of camera A.
class StopCountdown {
public:
    explicit StopCountdown(int ringSize);
    // The rule for one camera of a picture: without a stop request the
    // countdown is not ready; with one, below 1 it becomes ready and true is
    // returned (copy the results and set the code now), else it falls by one.
    bool OnCamera(bool stopRequested);
    bool ReadyToStop() const { return m_bReady; }
    int Remaining() const { return m_iRemaining; }

private:
    int m_iRemaining;
    bool m_bReady = true;
};

// Pictures per second over the platform clock: pictures count when the scan
// reported lines and its line count is above 1000; every tenth good picture
// the rate becomes 10000 / milliseconds since the last update.
class PictureRate {
public:
    PictureRate();  // starts now (plat::TickCount)
    void OnPicture(bool linesReported, int lineCount);
    double Rate() const { return m_dRate; }
    // "%2.1f Pic/sec".
    std::string Text() const;

private:
    uint32_t m_uLastTick;
    int m_iCount = 0;
    double m_dRate = 0.0;
};

// ---- Lift error correction factor ----

struct LiftFactorEdit {
    double factor;                       // the settings' factor afterwards
    bool takeOver = false;               // the factor changed: store it and C3X::SyncLimit
    std::optional<std::string> boxText;  // the text the box is rewritten with
};
// A number strictly between 0 and 1 (read as atof reads, in the C locale)
// that differs from `stored` replaces it; a number inside that equals it
// keeps everything. Any other text gives the box back the stored factor as
// "%.6f", or 0.010000 (taken over) when the stored one is itself not
// strictly between 0 and 1.
LiftFactorEdit ApplyLiftErrorFactorText(const std::string& text, double stored);

// ---- Close checks ----

// What the close checks look at (the dialog's and m_3X's state).
struct CloseCheckState {
    const qln::worker::CameraAdjustmentParamRecord* settings = nullptr;
    bool loopActive = false;
    bool factoryStation = false;
    int cameraCount = 0;
    bool cameraAdjustmentChecked = false;
    bool startStopSaved = false;  // m_3X holds saved start/stop values of a camera
    bool widthExceeded[kOscCameras] = {};
    bool centreExceeded[kOscCameras] = {};
    // The loop's second call, after the person chose to leave while it ran:
    // that choice stands, nothing is asked again.
    bool exitConfirmed = false;
};
struct CloseCheckOutcome {
    bool leave = true;                    // false: a No keeps the dialog open
    std::optional<QlnResult> resultCode;  // set: the dialog's result code becomes it
};
// The vertical camera alignment and camera adjustment checks of closing,
// with their questions asked through askYesNo (true for Yes) unless
// IgnoreWarnings or an earlier Yes confirmed. Logs what the checks log.
CloseCheckOutcome RunCloseChecks(const CloseCheckState& state,
                                 const std::function<bool(const std::string& question)>& askYesNo);
// "Warning!\nVertical camera alignment not done on camera" with a blank and
// the letter of each camera whose alignment is not done.
std::string AlignmentNotDoneText(const CResultsCameraAdjustment& results, int cameraCount);
// "Warning!\nVertical camera alignment failed on camera" with each failed
// camera; empty when none failed.
std::string AlignmentFailedText(const CResultsCameraAdjustment& results, int cameraCount);

// ---- Service report ----

struct ServiceReportProgram {
    std::string productVersion;
    std::string fileVersion;
    double windowsVersion = 0.0;
    bool is64Bit = true;
    std::time_t utcTime = 0;
};
// The running program's versions, the kernel's version and the time now.
ServiceReportProgram CurrentServiceReportProgram();

struct ServiceReportScanner {
    std::string serial;
    std::string name;  // trailing blanks are removed when written
    std::string firmwareRelease;
    std::string firmwareBuild;
    std::optional<std::string> macAddress;  // none: page 199 could not be read
};
// The 18 characters of inquiry page 199 from byte 100 (up to a zero byte);
// none when the page is shorter.
std::optional<std::string> MacAddressOfPage199(const uint8_t* page, size_t length);
// "yyyy/mm/dd  hh:mm:ss" of a UTC time.
std::string ServiceReportTime(std::time_t utcTime);

// Writes service.ini at `path` through CIni: sections "ProgramInfo" and
// "Scanner" with their keys in order, then `alignmentSection` writes section
// "VerticalCameraAlignment": the dialog's calls qln::worker::
// WriteOapAlignmentReport (tasks/OapAlignmentReport.h, linked with these
// rules) with its own settings record. False, with a log line and nothing
// written, without a settings record, for an empty path or when the folder
// cannot be written.
bool WriteServiceReport(const std::string& path, const qln::worker::CameraAdjustmentParamRecord* settings,
                        const ServiceReportScanner& scanner, const ServiceReportProgram& program,
                        const std::function<void(CResultBase& ini, const std::string& section)>& alignmentSection);

}  // namespace qln::optotune
