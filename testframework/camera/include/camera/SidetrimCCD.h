// The light path analysis of A2 CCD scanners: from every line of a
// continuous scan it cuts the front strip (the right-hand end of the line)
// and the rear strip (near the left-hand end), normalises them, finds the
// K-plate's first and second dark line in each colour, repairs missing
// colours and turns the lines into colour offsets, the scan-line tilt of both
// strips, the centre offset between them and the bow of the blue line.
//
// New scanners are those of generation 10 and above, older ones those of
// generation 9 and below; without a scanner the object counts as older.
// One thread uses an object at a time.
#pragma once
#include <array>
#include <atomic>
#include <thread>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/Picture.h"
#include "scanner/ContScan.h"
#include "scanner/Scan.h"
#include "statistics/Statistics.h"

class CScanner;
namespace qln::worker {
struct A2LightPathParamRecord;
}

// The six results of the light path analysis, in this order.
struct A2LightPathResults {
    double BlueDifference = 0.0;
    double BlueMean = 0.0;
    double FrontTilt = 0.0;
    double RearTilt = 0.0;
    double FrontMiddleOffset = 0.0;
    double RearMiddleOffset = 0.0;
};

// The edges found in one strip for one colour, one entry per strip line.
// The arrays grow but never shrink.
class CA2EdgeData {
public:
    std::vector<double> m_dFirstLeft;
    std::vector<double> m_dFirstRight;
    std::vector<double> m_dSecondLeft;
    std::vector<double> m_dSecondRight;
    std::vector<uint8_t> m_ptrDataValid;
    std::vector<uint8_t> m_DerivedFrom;
    std::vector<uint8_t> m_Doubtful;
    std::vector<double> m_dFirstCentre;
    std::vector<double> m_dSecondCentre;
    int32_t m_iCount = 0;

    // Nothing for 0 or fewer lines or no more than are allocated; else every
    // array is made anew with n entries: positions and centres -1, flags 0.
    void Alloc(int32_t lines);
    void Free();
    // |first right edge - second left edge| of the line above the distance;
    // false for a line outside the arrays.
    bool IsWiderThan(int32_t line, double distance) const;
    // Positions -1, centres -1, flags 0 for one line inside the arrays.
    void ResetLine(int32_t line);
};

// Per colour (red, green, blue): the valid flags and the offsets of a strip's
// lines. Each array has its own capacity (its size).
struct CA2OffsetSet {
    std::array<std::vector<uint8_t>, 3> m_Valid;
    std::array<std::vector<double>, 3> m_dOffset;
};

class CSidetrimCCD {
public:
    enum Side : int { kFront = 0, kRear = 1 };
    static constexpr uint8_t kMarked = 127;
    static constexpr uint8_t kBright = 214;

    CSidetrimCCD();
    ~CSidetrimCCD();
    CSidetrimCCD(const CSidetrimCCD&) = delete;
    CSidetrimCCD& operator=(const CSidetrimCCD&) = delete;

    int32_t* m_ptrResultCode = nullptr;
    const qln::worker::A2LightPathParamRecord* m_ptrLightPathSettings = nullptr;
    A2LightPathResults* m_ptrResults = nullptr;
    // Slopes of the first-inch, middle and end fits of the blue edge, then
    // their intercepts.
    double m_dBlueEdgeFit[6] = {0, 0, 0, 0, 0, 0};
    // Rear middle, front middle, rear end, front end.
    double m_dBow[4] = {-1e9, -1e9, -1e9, -1e9};
    uint8_t m_bLoadFile = 0;
    uint8_t m_bCheckFirstLineWidths = 0;
    uint8_t m_bBusy = 0;
    CContScan m_ContScan{nullptr};
    uint8_t m_bLoaded = 0;
    int32_t m_iStoredValue = -1;
    int64_t m_llStoredNumber = 0;
    std::vector<char> m_szFileName;
    uint8_t m_bLoadRequested = 0;
    uint8_t m_bSaveRequested = 0;
    // The light path dialog's limits under their landed names: the mirror
    // carriage tilt limit, the scan-line tilt limit, the upper and lower
    // scan-line deviation limits and the K-plate range in pixels.
    double m_dUnused = 10.0;
    double m_dAllowedBlueDifference = 5.0;
    double m_dUpperLimit = 10.0;
    double m_dLowerLimit = -10.0;
    int32_t m_iKPlateRange = 0;
    // The light path dialog's run: the stop request (the measuring loop and
    // the exit set and read it on the dialog's thread), the scan-line loop
    // running, the mirror carriage result shown in the scan-line view, the
    // line the mirror carriage view shows, and what the hand-over gave the
    // scan-line object: 0.8 times the mirror carriage tilts as markers
    // (front, rear) and the tilts themselves.
    uint8_t m_bStop = 0;
    uint8_t m_bMeasuring = 0;
    uint8_t m_bMirrorCarriageShown = 0;
    int32_t m_iCurrentLine = 0;
    double m_dMirrorCarriageMarker[2] = {0.0, 0.0};
    double m_dMirrorCarriageTilt[2] = {-1e9, -1e9};
    // Whether the last evaluation fitted a tilt to the front and the rear
    // strip.
    uint8_t m_bTiltFitted[2] = {0, 0};
    CMovingAverage m_DifferenceAverage;
    CMovingAverage m_Set0BlueAverage;
    CMovingAverage m_Set1BlueAverage;
    double m_dSet0Mean = -1001.0;
    double m_dSet1Mean = -1001.0;
    double m_dReference0 = -1001.0;
    double m_dReference1 = -1001.0;
    uint8_t m_bFlag = 0;
    // The reference line of the scan-line plot (its left and right end in
    // pixels) and whether it is shown with the averages' distance from the
    // reference values; off until a host sets it.
    double m_dReferenceLine0 = 0.0;
    double m_dReferenceLine1 = 0.0;
    uint8_t m_bShowReference = 0;
    CA2OffsetSet m_OffsetSet[2];
    // Rear slope, front slope, rear intercept, front intercept, rear tilt,
    // front tilt.
    double m_dTiltFit[6] = {0, 0, 0, 0, 0, 0};
    CA2EdgeData m_A2_Data__Right[3];
    CA2EdgeData m_A2_Data__Left[3];
    CPicture m_RearStrip;
    CPicture m_FrontStrip;
    CPicture m_PrevRearStrip;
    CPicture m_PrevFrontStrip;
    std::vector<uint8_t> m_KPlateProfile[2];  // rear, front
    int32_t m_iProfileResolution = -1;
    int32_t m_iFrontStartColumn = 0;
    int32_t m_iRearStartColumn = 0;
    int32_t m_iLastInputWidth = 0;
    // -10000000 (none) until a live evaluation computes it: a result file
    // holds none.
    double m_dCentreOffset = -10000000.0;
    uint8_t m_bRecordRequested = 0;
    uint8_t m_bRecordOpen = 0;
    int32_t m_iRecordsWritten = 0;
    int32_t m_iRecordLimit = 1000;
    FILE* m_RecordFile = nullptr;
    uint8_t m_bReplayRequested = 0;
    uint8_t m_bReplayOpen = 0;
    int32_t m_iReplayIndex = 0;
    int32_t m_iReplayRecords = 0;
    FILE* m_ReplayFile = nullptr;
    // The record replayed last, shown again past the file's end.
    std::vector<uint8_t> m_LastReplayed;
    int32_t m_iValue = 0;
    int32_t m_iScanSpeed = 100;
    uint8_t m_bLoadMode = 0;
    std::string m_sLightPathFolder;
    std::string m_sLightPathNameRear;
    std::string m_sLightPathNameFront;
    std::string m_sSavedName1;
    std::string m_sSavedName2;
    CScanner* m_pScanner = nullptr;
    CPicture m_Pic;
    CScan m_Scan;
    // Front red, green, blue, rear red, green, blue.
    double m_dPrevCentre[6] = {-1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    uint8_t m_bTracking = 0;
    std::array<std::vector<double>, 3> m_dSign[2];
    // Counted by the A2 oscilloscope, not by the analysis: the pictures it
    // analysed and those without both K-plate positions (its SWU display's
    // level is their difference).
    int32_t m_iAnalysedPictures = 0;
    int32_t m_iPicturesWithoutKPlates = 0;

    // The live analysis of one picture; always 0. Nothing without data.
    int32_t AnalysePicture(CContScan& scan);
    // Reads the next block of the member scan and analyses it.
    int32_t MeasureOnce();

    void AddLines(CPicture& input);
    void NormalizeLines(CPicture& strip, int side);
    void SetSearchLimits();
    // The line search of the scanner's kind (new scanners: FindKPlateLines).
    void FindLineEdges();
    void FindKPlateLines();
    int32_t FindKPlateEdge(int side, const CPicture& strip);
    void RepairFrontColour(int32_t line, int colour, int donor);
    void RepairRearColour(int32_t line, int colour, int donor);
    // The colour-order flags of one line: bit 0 blue negative, bit 1 blue and
    // green negative, bit 2 green and red negative.
    int CompareFrontColours(int32_t line) const;
    int CompareRearColours(int32_t line) const;
    // The evaluation of the scanner's kind; the centre offset.
    double CalcLineCentres();
    double CalcLineOffsets();
    void AllocOffsetSets(int colour);

    int32_t IsWithinLimits() const;
    bool IsCentred() const { return m_dCentreOffset > -5.0 && m_dCentreOffset < 5.0; }
    double GetCentreLimit() const { return 5.0; }
    int32_t GetMaxScanSpeed(int32_t& speed) const
    {
        speed = 100;
        return 100;
    }
    void UpdateMeans();
    void SetReferenceValues(double first, double second);

    static bool IsMarked(uint8_t value) { return value == kMarked; }
    static void MakeNegative(double& value)
    {
        if (value > 0)
            value = -value;
    }
    static void MakePositive(double& value)
    {
        if (value < 0)
            value = -value;
    }

    // The "KPlateRangePixels is " line is written once per process; tests
    // start over with this.
    static void ResetKPlateRangeLogForTesting();

    // The light path scan of the whole sheet (or the strips from files in
    // load mode) into the strips, stored as TIFF files.
    void ScanStreaming();
    // Sets the preset error 1100 into the result code, scans and evaluates;
    // the centre offset.
    double ScanAndEvaluate();
    // The mirror carriage measurement: the preset error 1100 into the result
    // code, the light path scan, the line search and the evaluation, then
    // the judgement (EvaluateMirrorCarriage) into the result code; returns
    // that code.
    int32_t MeasureMirrorCarriage();
    // 1100 when the last evaluation fitted no tilt to both strips; 1101 when
    // either tilt lies beyond the mirror carriage tilt limit; else 0.
    int32_t EvaluateMirrorCarriage() const;
    static constexpr int32_t kNotWithinLimits = static_cast<int32_t>(0x8437044D);
    // The hand-over of a mirror carriage measurement to this scan-line
    // object: its averages recomputed, the markers at 0.8 times the other
    // object's tilts, the tilts copied and the result marked as shown.
    void TakeMirrorCarriageResult(const CSidetrimCCD& carriage);
    // The light path folder's strips (front and rear, raw and normalised)
    // that exist, in that order.
    std::vector<std::string> LightPathPictures();
    // Brings the sheet to 12 inches and sets up the continuous scan.
    int32_t PrepareScanner();
    void MoveSheetTo(double inches);
    int32_t ScanAdjustPicture();
    int32_t ScanNarrowStrip();
    QlnResult LoadAdjustPicture();
    // Paper-status polls of the sheet moves and repeats of the older
    // scanners' paper set-up before they give up.
    static constexpr int kMaxPaperPolls = 90;
    static constexpr int kMaxPaperSetUps = 10;
    static constexpr int32_t kPresetError = static_cast<int32_t>(0x8437044C);

    // Result files (lines ended by a line feed alone). The readers set the
    // loaded flag to their result.
    void WriteScanLinePositioningFile(const char* path, int32_t count, const char* const* headers) const;
    void WriteCarriageAdjustmentFile(const char* path, int32_t count, const char* const* headers) const;
    bool ReadScanLinePositioningFile(const char* path);
    bool ReadCarriageAdjustmentFile(const char* path);
    static constexpr int64_t kMaxResultFileBytes = 16 << 20;

    // Recording and replay of live lines in the centre data file.
    void StartRecording(const CPicture& picture);
    void RecordLine(const CPicture& picture);
    void CloseRecordFile();
    int32_t OpenPlaybackFile(CPicture& picture);
    void PlaybackLine(CPicture& picture);
    void ClosePlaybackFile();
    std::string GetCentreDataPath() const;

    // The scan speed in percent, 0-100, also kept in the legacy ini.
    void SetScanSpeed(int32_t percent);
    bool SetLoadFile(const char* name);
    void SetSaveFile(const char* name, int32_t value, int64_t number);

    // The suite's private temporary folder + "_A2_AdustLightPath/", made on
    // first use; empty when it cannot be had safely.
    std::string GetLightPathFolder();
    void DeleteTempFiles();
    void CopyLightPathFilesOnError();
    // The folder of the centre data file, "_SidetrimCCD.tif" and the
    // temporary files: the suite's data folder unless set (tests).
    std::string m_sDataFolder;
    std::string DataFolder() const;

    bool IsNewScanner() const;
    // Which offset set a strip feeds.
    int SetOfSide(int side) const;

private:
    void AllocStrip(CPicture& strip, int resolution);
    bool AppendCut(CPicture& strip, const CPicture& input, int32_t lines, int32_t startColumn);
    void FindOlderLines();
    void FindOlderFront(int colour, double distance);
    void FindOlderRear(int colour, double distance);
    void RepairLines();
    void FindNewStripLines(int side);
    void EvaluateNewStrip(int side);
    // toResults: also into the host's results (new scanners' live use).
    void FitNewTilt(int side, bool toResults = true);
    void FitBlueBow(int side);
    void GrowOffsetSets(size_t lines);
    bool OpenRecordFile(const CPicture& picture);
    void WaitWhilePositioning();
    class BlockJoiner {
    public:
        void Take(CPicture& block, CSidetrimCCD& owner);

    private:
        std::vector<uint8_t> m_Carry;
        CPicture m_Joined;
    };
    int SendPaperSetUp();
    CA2EdgeData* DataOf(int side) { return side == kFront ? m_A2_Data__Right : m_A2_Data__Left; }
    const CA2EdgeData* DataOf(int side) const { return side == kFront ? m_A2_Data__Right : m_A2_Data__Left; }
    CPicture& StripOf(int side) { return side == kFront ? m_FrontStrip : m_RearStrip; }

    int32_t m_iFrontSearchStart = 100;
    int32_t m_iFrontSearchEnd = 399;
    int32_t m_iRearSearchStart = 0;
    int32_t m_iRearSearchEnd = 300;
};

// The record handed to the worker thread of a long light path operation. The
// thread writes the result and clears the running flag as its last step; the
// starter reads the result only after that and leaves the object alone while
// the flag is set.
class CSidetrimCCDJob {
public:
    int32_t m_iResult = 0;
    std::atomic<int32_t> m_iRunning{0};
    int32_t m_hScanner = -1;
    CScanner* m_pScanner = nullptr;
    CSidetrimCCD* m_pSidetrim = nullptr;

    int32_t RunScanAndEvaluate();
    int32_t RunPrepare();
    int32_t RunMirrorCarriage();

    // Clears the record, sets the running flag and starts the operation on
    // its own thread; Join waits for it.
    enum class Operation { ScanAndEvaluate, Prepare, MirrorCarriage };
    bool Start(Operation operation, CSidetrimCCD* object);
    bool IsRunning() const { return m_iRunning.load() != 0; }
    void Join();
    ~CSidetrimCCDJob() { Join(); }

private:
    std::thread m_thread;
};
