// The live stitch-and-alignment test (OSA): while the scanner scans the
// calibration sheet continuously, every step reads the newest picture, finds
// the sheet's lines at both ends of every camera and the K-plate lines at
// both scan ends, matches the lines of the three colours, turns their
// spacings into wire heights and computes each camera's vertical distance
// and each stitch area's stitch difference. The owners (the worker's
// stitch-and-alignment task, the OSA analysis of the camera adjustment
// plug-in, the camera alignment tool) make one object per run and read the
// results from its members.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "pictures/Picture.h"
#include "statistics/Statistics.h"

class CContScan;
struct C3X_Layout;

// The states of a camera in the OSA motor programme.
enum : int {
    OSA_CA_STATUS_IDLE = 0,
    OSA_CA_STATUS_MEASURE_START = 1,
    OSA_CA_STATUS_PARKED = 2,
    OSA_CA_STATUS_START_MOTOR = 3,
    OSA_CA_STATUS_MOTOR_RUNNING = 4,
    OSA_CA_STATUS_WAIT_1_SEC = 5,
    OSA_CA_STATUS_MEASURE = 6,
    OSA_CA_STATUS_MOTOR_STEP = 7,
    OSA_CA_STATUS_FAILED = 8,
    OSA_CA_STATUS_ENDED = 9,
    OSA_CA_STATUS_DONE = 10,
};

// One colour's dark lines at one camera end, in ascending position: per
// entry its centre, start edge and end edge (-1.0 in an empty slot).
class CColorLineList {
public:
    static constexpr int kCapacity = 100;
    CColorLineList();
    CColorLineList(const CColorLineList&) = delete;
    CColorLineList& operator=(const CColorLineList&) = delete;

    // Count 0, every slot empty.
    void Clear();
    // False, nothing written, when the list is full.
    bool Append(double centre, double start, double end);
    // Entries after i move one place down; the freed last slot is emptied
    // and the count falls by one. An index outside the filled entries
    // changes nothing.
    void RemoveAt(int i);
    // The centre of a filled entry; -1.0 for any other index.
    double Centre(int i) const { return i >= 0 && i < m_iLineCount ? m_Lines[static_cast<size_t>(i)][0] : -1.0; }

    std::unique_ptr<std::array<double, 3>[]> m_Lines;
    int32_t m_iLineCount = 0;
    int32_t m_iLineCapacity = kCapacity;
    double m_dSamplePos[2] = {};
    double m_dSampleHeight[2] = {};
    double m_dPitch = 0.0;
};

// The lines of one camera end (side 0 left, 1 right): the three colour lists
// (red, green, blue), the matched line triples (an index per colour, -1 for
// none) and what the analysis found there.
class CStitchLineSet {
public:
    static constexpr int kTripleCapacity = 100;
    CStitchLineSet();
    CStitchLineSet(const CStitchLineSet&) = delete;
    CStitchLineSet& operator=(const CStitchLineSet&) = delete;

    // The green and blue partners of red line `red` (each within 2 pixels,
    // searching from the start of the lists); true when both were found.
    bool FindPartners(int red, int& green, int& blue) const;
    bool FindPartnersFrom(int red, int greenStart, int blueStart, int& green, int& blue) const;

    std::unique_ptr<CColorLineList[]> m_Lists;
    std::unique_ptr<std::array<int32_t, 3>[]> m_Triples;
    int32_t m_iTripleCount = 0;
    int32_t m_iTripleCapacity = kTripleCapacity;
    double m_dWireInput[3] = {};
    double m_dWireHeight[3] = {};
    double m_dHeight = 0.0;
    int32_t m_iOffset[3] = {};
    int32_t m_iFirstLine = -1;
    int32_t m_iFirstLineFlag = -1;
    double m_dStitchMean = 0.0;
    double m_dSpacing1 = 0.0;
    double m_dInnerLine = 0.0;
    double m_dSpacing2 = 0.0;
    double m_dLinePos = 0.0;
    double m_dMeanWireHeight = 0.0;
    bool m_bWireOrder = true;
};

class COscilloscopeStitchAndAlignment {
public:
    COscilloscopeStitchAndAlignment();
    ~COscilloscopeStitchAndAlignment();
    COscilloscopeStitchAndAlignment(const COscilloscopeStitchAndAlignment&) = delete;
    COscilloscopeStitchAndAlignment& operator=(const COscilloscopeStitchAndAlignment&) = delete;

    // One step of the test: the newest picture read and analysed, a failed
    // step cleared within the retry limit, then one step of the camera
    // motor programme. The outcome is in the members.
    void DoTest(CContScan& contScan);
    // The next block of the continuous scan, with the empty-read watch.
    void DoScan(CContScan& contScan);
    // The first-call set-up of a run.
    void PrepareRun(CContScan& contScan);
    void SetWireModel();

    // The line steps of a picture, in the order a test step runs them.
    void FindCameraEndLines(CContScan& contScan);
    void DetectKPlates(CContScan& contScan);
    void MatchColourLines(CContScan& contScan);
    void AnalyzeLines(CContScan& contScan);
    void CalculateDistances(CContScan& contScan);

    // One height per colour from the two wire models into the set's
    // m_dWireHeight; a and b (three each) receive both models' values, the
    // ones the chosen case did not take negated. Returns the case (0 to 5),
    // -1 when none fits (the heights are then not written).
    int ChooseWireHeights(double red, double green, double blue, double* a, double* b, CStitchLineSet& set);
    // Brings three heights into one wire period.
    void WrapWireHeights(double& x, double& y, double& z) const;
    // Removes the lines [first, end) of a colour that have no partner one
    // line pitch away (forward or backward) among the reference entries.
    void RemoveUnpairedLines(CContScan& contScan, CStitchLineSet& set, int colour, int first, int end, int refFirst,
                             int refEnd, bool forward);

    // The camera motor programmes: one camera after the other with timed
    // runs, or all together through the stepped targets.
    void UpdateCameraStates(CContScan& contScan);
    void UpdateCameraStatesStepped(CContScan& contScan);
    // The stepped programme's next target: a higher one allows only reverse
    // runs, a lower one only forward runs.
    void SetTarget(double target);
    // Two triples of wire readings into wire heights; false, nothing
    // written, when the first triple holds a negative value, else whether
    // both triples agree with themselves.
    bool ResolveWireHeights(double a, double b, double c, double d, double e, double f, double* inputsA,
                            double* heightsA, double* inputsB, double* heightsB) const;
    // 3 when every camera 0 .. n - 1 is FAILED, ENDED or DONE, else 2.
    int GetRunState(int n) const;
    // The 10-character label of a state in the status line (below 0 the
    // label of 0, above 11 that of 11).
    static const char* StateText(int state, bool stepped);

    // The process-wide counters (empty reads in a row, the pictures stored
    // by the two motor programmes) back to 0, for tests.
    static void ResetProcessCounters();
    static int EmptyReadsInARow();

    // Line analysis.
    CStitchLineSet m_LineSets[8][2];
    double m_dKPlateDiff[2] = {};
    double m_dCameraDistance[8] = {};
    double m_dStitchDiff[8] = {};
    bool m_bStitchDiffValid[8] = {};
    double m_dLiveWireA[3] = {};
    double m_dLiveWireB[3] = {};
    double m_dLinePitch = 0.0;
    double m_dLineTolerance = 3.0;
    double m_dWirePeriod = 8.2;
    double m_dWirePeriodPixels = -1.0;
    double m_dWireSlopeA = 1.0;
    double m_dWireOffsetA = -0.45;
    double m_dWireSlopeB = -1.0;
    double m_dWireOffsetB = 8.65;
    std::unique_ptr<C3X_Layout> m_ptrLayout;

    // Camera motion.
    int32_t m_CameraState[8] = {};
    CMovingAverage m_CameraAverage[9];
    bool m_bAlignCamera[8] = {};
    bool m_bMotorRunning[8] = {};
    bool m_bStartDirection[8] = {};
    int32_t m_iOvershootCount[8] = {};
    int32_t m_iMeasureCount[8] = {};
    uint32_t m_dwTimeStamp[8] = {};
    double m_dWWW_Limit[8] = {};
    double m_dWWW_Margin = 10.0;
    bool m_bWWW_TimerStarted = false;
    bool m_bWWW_LimitInit = false;
    uint32_t m_dwWWW_StartTick = 0;
    bool m_bWrongDirection[8] = {};
    double m_dTarget = 3.0;
    double m_TargetStopLimit = 0.03;
    bool m_ForwardAllowed[8];
    bool m_ReverseAllowed[8];
    int32_t m_iStep = 16;
    bool m_bMeasureOnly = false;
    bool m_bFinalStepOnly = false;
    bool m_bCheckAlignDiffPre = true;
    double m_dAlignDiff_Pre[7];
    uint32_t m_dwStartTick = 0;
    uint32_t m_dwLastUpdateTime = 0;

    // Run control and results.
    int32_t m_ErrorNo = 0;
    int32_t m_iRetryCount = 0;
    int32_t m_iRetryLimit = -1;
    int32_t m_iLogLevel = -1;
    bool m_bWarmedUp = false;
    CPicture m_ReferencePicture;
    static constexpr int kMaxStoredPictures = 1000;
    CPicture* m_pStoredPictures[kMaxStoredPictures] = {};
    int32_t m_iStoredPictureCount = 0;
    // The stored pictures together stay within this many bytes.
    static constexpr int64_t kStoredPictureBytes = int64_t{256} << 20;
    CValueStatistics m_KPlateStatistics;
    bool m_bKPlateStatistics = false;
    // Statistics of each camera pair's running vertical distance (pixels;
    // entry i for the pair of cameras i - 1 and i). The object only holds
    // them: a display adds the distance of each analysed picture while
    // `m_bCollectPairStatistics` is set, up to 50 values per pair.
    static constexpr int kPairStatisticsValues = 50;
    CValueStatistics m_PairStatistics[8];
    bool m_bCollectPairStatistics = false;

private:
    // A deep copy of the picture for the stored list, within its limits.
    void StorePicture(const CPicture& picture);
    // The common opening of both programmes; false when the call ends there.
    bool OpenProgramme(CContScan& contScan, bool stepped);
    bool m_bStoreLimitLogged = false;
    // The layout of the run (made by PrepareRun); camera count clamped to 0..8.
    int CameraCount() const;
    void AnalyzeSide(CContScan& contScan, int camera, int side, double dpi);
};
