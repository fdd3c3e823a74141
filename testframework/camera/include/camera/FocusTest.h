// CFocusTest: how sharply every camera images the focus pattern on one line
// of a continuous scan, and how well neighbouring cameras agree at each
// camera transition.
//
// Sharpness is the local contrast of the pattern: in successive windows along
// a camera the level of the brightest peaks against the level of the darkest
// valleys. A camera's focus value is its weakest against its strongest window
// amplitude, a transition's value the smaller against the larger amplitude met
// at its two sides; both settle over the last ten lines.
//
// Every read stays inside the line of the continuous scan and inside the
// camera: positions the scanner or the caller give are clamped to the line.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "camera/LineKernels.h"

class CScanner;
class CContScan;

class CFocusTest {
public:
    static constexpr int kCameras = 8;
    static constexpr int kTransitions = 7;
    static constexpr int kHistory = 10;
    static constexpr double kEmpty = -0.0001;

    // Both are the caller's; either may be null (no scanner: the limits stay
    // the defaults and the camera count is the picture's).
    CFocusTest(CScanner* scanner, CContScan* contScan);
    ~CFocusTest();
    CFocusTest(const CFocusTest&) = delete;
    CFocusTest& operator=(const CFocusTest&) = delete;

    // The two limits from the model's section of the factory test ini again;
    // nothing without a scanner.
    void ReloadLimits();
    // 30 peaks, 8 picked; true.
    bool SetAltSettings();
    // Measures the continuous scan's current line; true when one of cameras
    // A to D was usable, false when a usable camera closed no window or there
    // is no line to measure.
    bool Calculate();
    // Calculate, then the result text (left as it was when Calculate fails).
    bool CalculateAndReport(std::string& text, bool detail);
    bool IsCameraFocusOk(int camera) const;
    bool IsTransitionFocusOk(int transition) const;
    void GetFocusValues(int camera, double& cameraValue, double& singleLimit, double& transitionValue) const;

    // Fields in the order of the record; the dialogs and the drawing
    // controls read them directly.
    int32_t m_iMaxAmplitude[kCameras] = {};
    int32_t m_iMinAmplitude[kCameras] = {};
    int32_t m_iMaxPosition[kCameras] = {};
    int32_t m_iMinPosition[kCameras] = {};
    int32_t m_iLastAmplitude[kCameras] = {};
    int32_t m_iFirstAmplitude[kCameras] = {};
    // Per pixel of the line: the window amplitude and the scaled focus curve.
    std::vector<int32_t> m_AmplitudeLine;
    std::vector<uint8_t> m_AmplitudeBytes;
    std::vector<int32_t> m_FocusCurveLine;
    std::vector<uint8_t> m_FocusCurveBytes;
    uint8_t m_MinAmplitudeByte[kCameras] = {};
    double m_dFocusHistory[kCameras][kHistory];
    double m_dCameraFocus[kCameras] = {};
    double m_dTransitionHistory[kTransitions][kHistory];
    double m_dTransitionFocus[kTransitions] = {};
    double m_dTransitionDiffHistory[kTransitions][kHistory];
    double m_dTransitionDiff[kTransitions] = {};
    double m_dSingleCameraLimit = 0.7;
    double m_dCameraTransitionLimit = 0.8;
    double m_dEvenMean[kCameras] = {};
    double m_dOddMean[kCameras] = {};
    CContScan* m_pContScan;
    CScanner* m_pScanner;
    int32_t m_iPeakCount = 30;
    int32_t m_iPickCount = 10;
    int32_t m_iMaxWidth[kCameras] = {};
    int32_t m_iMinWidth[kCameras] = {};
    // Of the last calculation, one list per camera.
    std::array<std::vector<uint8_t>, kCameras> m_PeakLists;
    std::array<std::vector<uint8_t>, kCameras> m_ValleyLists;
    std::array<std::vector<uint8_t>, kCameras> m_AmplitudeLists;
    std::array<std::vector<double>, kCameras> m_NormalisedLists;
    bool m_bAltSettings = false;
    std::string m_strText;
    int32_t m_iScaleLow = 10;
    int32_t m_iScaleHigh = 200;

private:
    void ReadLimits();
    int CameraCount() const;
    // Working lists of Calculate: one camera's peaks and valleys in pixel order.
    camera_internal::ExtremeList m_Peaks;
    camera_internal::ExtremeList m_Valleys;
};
