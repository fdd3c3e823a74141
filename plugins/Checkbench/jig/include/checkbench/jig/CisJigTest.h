// The CIS jig test object: the light level calibration of a CIS module in
// its test jig, the scans of its five references reduced to one mean line
// per colour, the checks made directly on those scans and the result files
// (.xls lines, .con line files) that the jig dialog and the worker read.
//
// One implementation serves the A2 CIS jig and the CIS focus test jig; the
// two final classes only hand the base their variant (class name, source
// path and line numbers of the log caller texts, .con prefix).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "errors/QlnResult.h"
#include "measure/CheckFocus.h"
#include "fidello/TaskParamRecords.h"
#include "pictures/Picture.h"
#include "results/ResultsCheckItems.h"
#include "scanner/ContScan.h"
#include "scanner/Scan.h"

class CScanner;
class CFocusTest;

namespace qln::checkbench {

// The settings the jig's proxy tasks hand over (output folder, SaveScans,
// the sheet, the focus limits, green only).
using HostParameters = qln::worker::FocusParamRecord;

// The scan types; 3 and 4 are computed, never scanned, 5 to 7 unused.
enum JigScanType : int {
    kJigBlack = 0,
    kJigWhite = 1,
    kJigFocus = 2,
    kJigFocusAdjusted = 3,
    kJigFocusCurve = 4,
    kJigBlackWithoutLight = 8,
    kJigBlackWithLight = 9,
    kJigScanTypes = 10,
};
inline constexpr int kJigUnknownScanType = 10;

// "Black", "White", "Focus", "Black without Light", "Black with Light" back
// to 0, 1, 2, 8, 9; every other text (or none) is 10.
int ScanTypeFromName(const char* name);
// The log name of a scanned type; "" for the others.
const char* ScanTypeName(int type);

// What differs between the jig tests.
struct JigVariant {
    const char* className;
    const char* sourcePath;
    int areaScanBeforeLine;
    int areaScanAfterLine;
    int contScanBeforeLine;
    int contScanAfterLine;
    const char* conPrefix;
};
extern const JigVariant kA2CisJigVariant;
extern const JigVariant kCisFocusJigVariant;

// Line means over all lines of a picture: for pixel x and colour c the sum
// S of the colour's bytes over the N lines gives the byte (S + N/2) / N
// (integer division) and the double (S + N/2) / N. Reads `lines` lines of
// `width` pixels of `bytesPerPixel` bytes at `data`; writes `width` values
// into each of the `channels` outputs (null outputs are skipped).
void ComputeLineMeans(const uint8_t* data, int width, int lines, int bytesPerPixel, int channels,
                      double* const* doubles, uint8_t* const* bytes);
// The lines of the picture that lie inside both its received data and its
// buffer (and its height when that is set); 0 when it has no RGB data.
int HeldLines(const CPicture& picture);

// The flat-field correction of one value: (F - B) x target / (W - B),
// limited to 255, then to 0, rounded half away from zero; W == B gives 255
// for F above them and 0 otherwise.
uint8_t FlatFieldByte(double focus, double black, double white, double target);

// FlatFieldByte over an RGB picture of `lines` lines of `width` pixels with
// the per-column Black and White byte means and a target per colour.
void FlatFieldPicture(const uint8_t* in, uint8_t* out, int width, int lines, const uint8_t* const black[3],
                      const uint8_t* const white[3], const double target[3]);

// The focus curve of line `g` (`width` bytes) over camera A's pixels first to
// last, into five arrays of `width` bytes: minimum envelope, its 160-value
// average, the curve, maximum envelope, its average. The range is cut to the
// line; an empty range writes nothing.
void BuildFocusCurve(const uint8_t* g, int width, int first, int last, uint8_t* const curve[5]);
inline constexpr int kFocusCurveWindow = 160;

// A camera's dust range: offset + first to offset + last; false (the camera
// is skipped) when it does not lie inside a line of `length` pixels.
bool DustRangeInLine(int offset, int first, int last, int length, int& from, int& to);
// The dust of one camera range from..to (both included, inside the line):
// per colour (L - D) x 200 / (W - B) (0 where W == B), the value the root of
// their squares, a fresh 25-value average, peak = value - average. Returns
// the largest peak (0 for an empty range, as the pass starts from 0).
double DustOfRange(const double* const light[3], const double* const dark[3], const double* const white[3],
                   const double* const black[3], int from, int to, double* value, double* average, double* peak);
inline constexpr int kDustWindow = 25;

class CCisJigTest;

// What the dialog hands a step thread: the entry stores the sequence's
// result and clears the busy flag last (release), which the dialog polls.
struct StepThreadBlock {
    int32_t result = 0;
    std::atomic<bool> busy{false};
    int64_t scannerHandle = -1;
    CScanner* scanner = nullptr;
    CCisJigTest* test = nullptr;
};

unsigned ThreadLightLevels(void* block);
unsigned ThreadBlackWhite(void* block);
unsigned ThreadResult(void* block);
unsigned ThreadFocus(void* block);
unsigned ThreadDust(void* block);

class CCisJigTest {
public:
    // A light-level calibration that has not finished after this many
    // blocks ends with error 1042.
    static constexpr int kMaxLightLevelBlocks = 3000;
    // Blocks read before the calibration starts, and the measuring period.
    static constexpr int kLightLevelLeadBlocks = 100;
    static constexpr int kLightLevelMeasurePeriod = 15;

    virtual ~CCisJigTest();
    CCisJigTest(const CCisJigTest&) = delete;
    CCisJigTest& operator=(const CCisJigTest&) = delete;

    const JigVariant& Variant() const { return m_Variant; }

    QlnResult DoE0Scan(int type);
    QlnResult CalibrateLightLevels();
    void ResetResults();
    QlnResult ScanBlackAndWhite();
    QlnResult GetResult() const { return m_Result; }
    QlnResult SetFirstError(QlnResult code);

    // The steps of DoE0Scan after the scan: the empty-picture check, the
    // line means of `type` from m_Picture, the smallest-value rule and the
    // .xls lines; then, for a White scan, the white patch and saturation
    // checks. `scanResult` is what the scan returned.
    QlnResult ProcessScan(int type, QlnResult scanResult);
    // The checks of a White scan on its line data: 0, 1086 or 1051.
    QlnResult CheckWhiteScan();

    // The .xls file: label, tab, colour, tab, camera, tab, every value
    // followed by a tab, line feed; appended and closed per line.
    void AppendResultLine(const char* label, const char* colour, const char* camera, const uint8_t* values,
                          int count);
    void AppendResultLine(const char* label, const char* colour, const char* camera, const int* values, int count);
    void AppendResultLine(const char* label, const char* colour, const char* camera, const double* values,
                          int count);
    // Colour 0-2 as "R", "G", "B", camera 0-7 as "A"-"H"; others drop the line.
    void AppendCameraResultLine(const char* label, int colour, int camera, const std::vector<uint8_t>& values);
    void AppendCameraResultLine(const char* label, int colour, int camera, const std::vector<int>& values);
    void AppendCameraResultLine(const char* label, int colour, int camera, const std::vector<double>& values);
    // The .con file of every scanned type, named by the host's output folder
    // and the variant's prefix; nothing without host settings.
    void SaveConFiles();
    // The file name of a type's .con file ("" for types without one).
    std::string ConFileName(int type) const;
    // The picture as TIFF under m_LogFolder followed by the name.
    QlnResult SaveFocusPicture(const char* name, const CPicture& picture) const;

    // The Focus scan and its analysis; the scan's code when it failed.
    QlnResult ScanFocusAndAnalyse();
    // The two dust scans (light on, light off) and one dust pass.
    QlnResult ScanDustAndAnalyse();
    QlnResult AnalyseFocus();
    QlnResult AnalyseMtfPicture();
    QlnResult AnalyseDust();
    double GetCameraMtf(int camera) const;
    double GetMtfLimit() const;
    bool IsCameraMtfOk(int camera) const;
    double GetFocusHomogenityLimit() const;
    double GetFocusTransitionLimit() const;
    double GetThirdFocusLimit() const;

    // The line data of a type and colour (null until the type was scanned).
    const double* LineDoubles(int type, int colour) const;
    const uint8_t* LineBytes(int type, int colour) const;
    // How many entries a reader may index: the line arrays of a type, the
    // mask and the dust arrays as they were made (0 while they are missing).
    int LineCapacity(int type) const
    {
        return type >= 0 && type < kJigScanTypes && m_pLineByte[type][0] ? m_iArrayWidth[type] : 0;
    }
    int MaskLength() const { return m_pMask ? m_iMaskWidth : 0; }
    int DustLength() const { return m_pDust[2] ? m_iDustWidth : 0; }

    // 1. to 15. as the dialog and the analysis use them.
    int32_t m_iStep = 0;
    bool m_bTestForLowWhitePatchValue = true;
    QlnResult m_Result = 0;
    CScan m_Scan;
    CPicture m_Picture;
    CScanner* m_pScanner = nullptr;
    HostParameters* m_pHostParameters = nullptr;
    CResults_Focus* m_pHostResults = nullptr;
    std::string m_LogPath;
    std::string m_LogFolder;
    std::string m_SerialNo;
    CResults_Focus m_Results;
    CResults_Focus* m_pResults = &m_Results;
    bool m_bUseCalibrationSheet = false;
    bool m_bShowGraphics = false;
    bool m_bTestFocusHomogenity = false;
    bool m_bTestFocusTransition = false;
    bool m_bTestMTFMin = true;
    std::unique_ptr<double[]> m_pLineDouble[kJigScanTypes][3];
    std::unique_ptr<uint8_t[]> m_pLineByte[kJigScanTypes][3];
    // The marks of the analysis and its dust and focus-curve arrays.
    std::unique_ptr<uint8_t[]> m_pMask;
    std::unique_ptr<double[]> m_pDust[3];
    std::unique_ptr<uint8_t[]> m_pFocusCurve[5];
    CContScan m_ContScan;
    std::unique_ptr<CFocusTest> m_pFocusTest;
    CCheckFocus m_FocusCheck;
    int32_t m_LineLength[kJigScanTypes] = {};
    bool m_bDetectDust = false;
    int32_t m_iDetectDustLimit = 20;
    bool m_bDustFailed = false;
    double m_dDustMax = 0.0;
    int32_t m_iDustRepeatScans = 3;
    int32_t m_iDustPass = 0;
    bool m_bDustUseSmallestValue = true;
    bool m_bUseReadLabValues = false;
    double m_WhiteLab[3] = {};
    double m_BlackLab[3] = {};
    double m_WhiteRgb[3] = {};
    double m_BlackRgb[3] = {};
    std::string m_XlsPath;

    // The blocks the light level calibrations of the process have counted
    // since one last finished (shared by every jig object).
    static std::atomic<int> s_LightLevelBlocks;

protected:
    explicit CCisJigTest(const JigVariant& variant);

private:
    // The caller text of the calculation lists: "{class}::DoE0Scan ({path} line {n})".
    std::string Caller(int line) const;
    void EnableCalculationList(bool allThree, bool lightOff, int line);
    // Makes the type's arrays at least `width` long (a wider picture
    // reallocates them; the analysis arrays follow).
    void EnsureLineArrays(int type, int width);
    // 200, or the colour's white RGB with UseReadLabValues.
    double FlatFieldTarget(int colour) const;
    // The widths the mask, dust and focus-curve arrays were made for.
    int m_iMaskWidth = 0;
    int m_iDustWidth = 0;
    int m_iCurveWidth = 0;
    template <class T>
    void AppendLine(const char* label, const char* colour, const char* camera, const T* values, int count);

    const JigVariant& m_Variant;
    int m_iArrayWidth[kJigScanTypes] = {};
};

class CA2CISJigTest_Test final : public CCisJigTest {
public:
    CA2CISJigTest_Test() : CCisJigTest(kA2CisJigVariant) {}
};

class CCIS_FocusTestJig_Test final : public CCisJigTest {
public:
    CCIS_FocusTestJig_Test() : CCisJigTest(kCisFocusJigVariant) {}
};

}  // namespace qln::checkbench
