// CCheckFocus: how sharply and how evenly every camera of a CIS scanner
// images the fine line pattern of the calibration sheet's Focus area.
//
// Line by line it finds the lines on which every camera sees the pattern,
// takes the turning points of each colour along each camera, turns blocks of
// 60 of them into robust local modulations (the eleventh-largest minus the
// eleventh-smallest), and keeps per line a focus value (smallest against
// largest modulation) and an MTF value (smallest modulation against the
// black-to-white range) per camera and colour, and a stitch-area value per
// pair of neighbours. The means over the lines are judged against the limits;
// the camera order whose edges fit best is searched as well.
//
// Owned by the focus check task (one object per DPI mode index) and by the
// CIS focus jig test, which hands in a means table. Runs on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/Picture.h"
#include "task/SheetInfo.h"

class CScanner;

// "TaskFocus: No BW Level from barcode available."
inline constexpr int kErrorFocusNoBarcodeLevels = 936;
// "Focus area not found in scan."
inline constexpr int kErrorFocusAreaNotFound = 1031;
// "No local max difference found. Please try calibrating again."
inline constexpr int kErrorFocusNoLocalMaxDiff = 1198;
// "Camera focus consistency limit exceeded."
inline constexpr int kErrorFocusCameraLimit = 867;
// "Stitch area focus consistency limit exceeded."
inline constexpr int kErrorFocusStitchAreaLimit = 868;
// "Camera MTF limit exceeded."
inline constexpr int kErrorFocusMtfLimit = 932;

// The arithmetic mean; an empty list gives 0/0 (not a number).
double MeanOfValues(const std::vector<double>& values);

class CCheckFocus {
public:
    static constexpr int kMaxCameras = 8;
    static constexpr int kColours = 3;
    // Turning points per block of the local differences.
    static constexpr int kBlock = 60;
    // Entries a means table must hold: the MTF means of eight cameras end at
    // index 7 * 4 + 2 + 98.
    static constexpr int kMeansTableSize = 129;

    template <class T>
    using PerColour = std::array<std::vector<T>, kColours>;

    CCheckFocus();
    CCheckFocus(const CCheckFocus&) = delete;
    CCheckFocus& operator=(const CCheckFocus&) = delete;
    ~CCheckFocus();

    void ResetFailCounts();
    // The levels (936 without them) and fresh result tables for the
    // scanner's cameras.
    int Setup();
    // Black and white levels from the two reference pictures; 1031 for a
    // picture that is too small.
    int MeasureReferenceLevels();
    // The whole evaluation of the focus picture: 0, 1031 or 1198, or the
    // limit test's 867, 868 or 932.
    int ExtractData();

    bool IsCameraSideInsideFocusArea(int line, int camera, int side);
    void ExtractTurningPoints(int line, int camera, int colour);
    int Analyze();
    void CalculateLocalMaxDiffs(int camera, int colour);
    int CalculateCameraFocus(int camera, int colour);
    int CalculateStitchAreaFocus(int area, int colour);
    void CalculateMinCameraFocus();
    void CalculateMinStitchAreaFocus();
    void CalculateMinMtf();
    void FindLegalCisOrder();
    void GeneratePermutations(const std::string& prefix, int count);
    void ScorePermutations();
    int TestLimits();

    bool IsColorUsed(int colour) const { return !m_bOnlyGreen || colour == 1; }
    // False until Setup made the tables (a pass that never ran).
    bool HasResultTables() const { return m_bTablesMade; }
    int CameraCount() const { return static_cast<int>(m_CameraFocus.size()); }

    // Inputs, set by the owner.
    CScanner* m_ptrScanner = nullptr;
    // The camera count Setup takes without a scanner (pictures evaluated
    // on their own, as the fuzz target does); the scanner's count otherwise.
    int32_t m_iCamerasWithoutScanner = 0;
    CSheetInfo m_SheetInfo;
    int32_t m_iDetailLevel = 0;

    // Per camera (or stitch area): a colour failed its limit.
    bool m_bCameraFailed[kMaxCameras] = {};
    bool m_bStitchAreaFailed[kMaxCameras] = {};
    bool m_bMtfFailed[kMaxCameras] = {};

    CPicture m_pictureBlack;
    CPicture m_pictureWhite;
    CPicture m_pictureFocus;

    // The order search: every order of the camera letters, its score and
    // whether it kept every stitch ratio at or above the stitch-area limit.
    std::vector<std::string> m_OrderTexts;
    std::vector<int32_t> m_OrderScores;
    std::vector<bool> m_OrderOk;
    int32_t m_iOrderCount = 0;
    int32_t m_iOrderMax = 0;
    std::string m_strBestOrder;
    int32_t m_iBestScore = 0;
    int32_t m_iBestIndex = -1;
    bool m_bBestOk = false;

    double m_dLimitCamera = 0.0;
    double m_dLimitStitchArea = 0.0;
    double m_dLimitMtf = 0.45;

    // [camera][colour]; the turning points and local differences of the line
    // evaluated last, one value per evaluated line of the others.
    std::vector<PerColour<uint8_t>> m_TurningPoints;
    std::vector<PerColour<uint8_t>> m_LocalMaxDiffs;
    std::vector<PerColour<double>> m_CameraFocus;
    std::vector<PerColour<double>> m_StitchAreaFocus;  // one area fewer than cameras
    std::vector<PerColour<double>> m_Mtf;

    int32_t m_iCameraFailCount = 0;
    int32_t m_iStitchAreaFailCount = 0;
    // Not owned; kMeansTableSize entries when present.
    double* m_pMeansTable = nullptr;
    double m_dMinCameraFocus = -1.0;
    double m_dMinStitchAreaFocus = -1.0;
    double m_dMinMtf = -1.0;
    int32_t m_iMtfFailCount = 0;
    int32_t m_iDetailThreshold = 2;
    double m_WhiteLevel[kColours] = {-1.0, -1.0, -1.0};
    double m_BlackLevel[kColours] = {-1.0, -1.0, -1.0};
    bool m_bLimitTestRan = false;
    bool m_bOnlyGreen = false;
    bool m_bNoMotorMovement = false;

private:
    int ScannerCameras() const;
    bool Detail() const { return m_iDetailLevel >= m_iDetailThreshold; }
    // Row `line` of the focus picture with its usable width, or null.
    const uint8_t* FocusRow(int line, int& width, int& bytesPerPixel) const;
    bool m_bTablesMade = false;
};
