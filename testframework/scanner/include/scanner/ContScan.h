// CContScan: an endless scan over the whole width of a scanner, handed out
// block by block for live line views, camera adjustment and the CIS
// calibrations. This header holds the object's state and the analysis of the
// blocks it holds: where each camera's usable pixels begin and end, the
// flat-field background, the CIS noise test, the camera-adjustment log and the
// oscilloscope and MTF data files.
//
// Camera ranges come from the scanner (the camera byte counts, the start and
// stop positions) and are never trusted beyond the block: every operation here
// reads and writes only inside the picture data and the line buffers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pictures/Picture.h"

class CScanner;
class CContScan;

// The window kinds of a continuous scan (those of CScanner::SetScanWindow).
enum class ScanModeType : int32_t {
    Gray = 2,
    RGB = 3,
    RGB16 = 4,
};

// The colours a caller works on.
enum : int32_t {
    QLN_COLOR_RED = 0,
    QLN_COLOR_GREEN = 1,
    QLN_COLOR_BLUE = 2,
    QLN_COLOR_RGB = 3,
    QLN_COLOR_GRAY = 4,
};

// Inserts value into the first count entries of values, kept largest first:
// the value goes before the first smaller one. values must hold count + 1.
void InsertSortedDescending(double* values, double value, int count);
// The values one after another, each right-aligned in five characters.
std::string FormatIntColumns(const int* values, int count);

// The OSA recorder of a continuous scan: records the first line of every
// block to an OSA file ("CameraCount" and "Camera A".."Camera H" text lines,
// then the lines one after another) and plays such a file back into the
// owner's block, frame by frame. Callers set the requests; the recorder
// clears them.
class CContScanOsa {
public:
    explicit CContScanOsa(CContScan* owner);
    CContScanOsa(const CContScanOsa&) = delete;
    CContScanOsa& operator=(const CContScanOsa&) = delete;

    void WriteOsaFile();
    void ReadOsaFile();
    // WriteOsaFile, then ReadOsaFile.
    void Update();

    bool m_bRecording = false;
    bool m_bStartRecording = false;
    bool m_bStopRecording = false;
    bool m_bPlaying = false;
    bool m_bOpenPlayback = false;
    bool m_bStopPlayback = false;
    bool m_bManualStep = false;
    bool m_bStepForward = false;
    bool m_bStepBack = false;
    CContScan* m_pOwner;
    std::string m_Folder;
    std::string m_RecordPath;
    std::string m_PlaybackBase;
    std::string m_PlaybackPath;
    int32_t m_iFrameCount = 0;
    int32_t m_iCurrentFrame = 0;
    int32_t m_iDataOffset = 0;

private:
    bool StartRecording();
    bool OpenPlayback();
};

// Reads an OSA file's text header from the file's current position up to and
// including the line that begins "Camera H"; dataOffset is the position after
// it. False for a line longer than kMaxOsaLine characters, a header without a
// "Camera H" line or one longer than kMaxOsaHeader bytes.
inline constexpr int kMaxOsaLine = 9999;
inline constexpr long kMaxOsaHeader = 256 * 1024;
bool ReadOsaHeader(std::FILE* file, long& dataOffset);

class CContScan {
public:
    // The scanner is the caller's, opened by it; it is not owned.
    explicit CContScan(CScanner* scanner);
    ~CContScan();
    CContScan(const CContScan&) = delete;
    CContScan& operator=(const CContScan&) = delete;

    // Frees the colour, marker, background, auxiliary and replay buffers.
    void FreeBuffers();

    // Sets a window over the scanner's whole width (ScanModeType as kind) and
    // starts the endless scan; 0 or the resolved result.
    int SetScanWindow(int kind);
    // Left, top, width and length in inches; -11 when the block cannot be
    // allocated (m_szError says why).
    int SetWindow(double left, double top, double width, double length, int kind, int resolution, int byte68);
    // The next block: zeroes the block, reads it and, with an OSA recorder,
    // records and plays back. End and beginning of medium and no medium are
    // success with no data.
    int ReadNext();
    int ReadBuffer();
    // Splits the block's first line into the colour buffers, with the
    // half-resolution, gain and channel options.
    void PrepareBuffers();

    // Replay from data loaded by LoadReplayFile: the next stored line into
    // the block. Only what the replay data hold is copied.
    bool ReplayNext();
    // Loads the data part of a data file (header with DataPointer) as replay
    // data; false when the file cannot be read or held.
    bool LoadReplayFile(const std::string& path);

    void ClearMarkers();
    // One byte at 0 <= position < marker length; nothing elsewhere.
    void SetMarker(int position, uint8_t value);
    void SetLength(double inches) { m_dLengthInches = inches; }
    void SetByte68(int value) { m_iByte68 = value; }
    void SelectBlueOrGray();
    int GetBlueOrGray();
    int GetGreenOrGray();
    // 2 becomes the scanner's last sense code; 0x3A00-0x3AFF (no medium) 0.
    void ResolveResult(int& code);
    // Stops the scan; loads the paper again except on types 3, 8 and 9 (1).
    int StopScan();
    int RefeedAndLoad();
    void CreateOsa();
    // Bytes of 255 at both ends of each camera's channels become 0.
    void ClearBorderRuns();
    // Zeroes the line buffers outside each camera's start and stop.
    void BlankOutsideStartStop();
    // 0 red, 1 and 3 green, 2 blue, else null.
    uint8_t* GetColorBuffer(int colour);
    // (Re)makes the three colour buffers and the marker buffer for a line of
    // `pixels` pixels.
    void AllocateLineBuffers(int pixels);

    // Each camera's first and last usable pixel of the block, into
    // m_iFirstPixel / m_iLastPixel; false when camera A has no pixels or a
    // camera's line holds only zero bytes.
    bool CIS_ReadStartStop();

    // Flat-field background over the block's first line.
    void AddBackgroundLine();
    void ApplyBackground();
    void ResetBackground();
    void FreeBackground();
    void FilterBackground();

    // False when one of the block's lines shows CIS noise.
    bool BufferWithoutCISNoise();

    // The camera-adjustment log "Lensguide/_Lensguide.con" in the program's
    // folder: null when it cannot be written.
    std::FILE* StartLogging();
    void LogLine();
    // The log's path (the program's folder + "Lensguide/_Lensguide.con");
    // false when the program's folder is not known.
    static bool LogFilePath(std::string& path);

    // Data files of the block; false when the file could not be written
    // (the oscilloscope file is only written when the picture holds data).
    bool WriteConFile(const std::string& path, bool writeId, const std::string& id, int mag1, int mag2, int mag3,
                      int centre1, int centre2, int centre3, const char* extraText);
    bool WriteMtfFile(const std::string& path, bool writeId, const std::string& id, int mag1, int mag2, int mag3,
                      int centre1, int centre2, int centre3, const uint8_t* line1, const uint8_t* line2,
                      const uint8_t* line3, const uint8_t* line4, const uint8_t* line5, int32_t value1,
                      int32_t value2, int32_t value3, const uint8_t* block56, const uint8_t* block7,
                      const char* extraText);

    // Fields in the order of the object; test code and the dialogs read and
    // set them directly.
    bool m_bHalvePending = false;
    bool m_bHalfResolution = false;
    std::unique_ptr<CContScanOsa> m_pOsa;
    bool m_bReplayMode = false;
    std::unique_ptr<uint8_t[]> m_pReplayData;
    int32_t m_iReplayLength = -1;
    int32_t m_iReplayIndex = 0;
    bool m_bClearBorderRuns = false;
    std::FILE* m_LogFile = nullptr;
    int32_t m_iLoggedLines = 0;
    int32_t m_iLinesToLog = 20;
    bool m_bQuiet = false;
    bool m_bLoggingActive = false;
    bool m_bCorrected = false;
    int32_t m_iLastReadMs = 0;
    bool m_bSkipDpiModeOnce = false;
    int32_t m_iByte68 = 255;
    int32_t m_iResolutionOverride = -1;
    double m_dLengthInches = 0.0;
    double m_dTopInches = 0.0;
    CScanner* m_ptrScanner;
    CPicture m_Pic;
    int32_t m_eColor = QLN_COLOR_GREEN;
    int32_t m_iSelectedCamera = 0;
    // The side of the selected camera the tool looks at (0 left, 1 right).
    int32_t m_iSelectedSide = 0;
    std::unique_ptr<uint8_t[]> m_pRed;
    std::unique_ptr<uint8_t[]> m_pGreen;
    std::unique_ptr<uint8_t[]> m_pBlue;
    bool m_bGamma22 = false;
    bool m_bLightOffRow1 = false;
    bool m_bLightOffRow2 = false;
    bool m_bFourfoldGain = false;
    bool m_bBlankOutsideStartStop = false;
    std::unique_ptr<uint8_t[]> m_pAux1;
    std::unique_ptr<uint8_t[]> m_pAux2;
    bool m_bSwapRedGreen = false;
    bool m_bSwapBlueGreen = false;
    bool m_bSwapRedBlue = false;
    bool m_bShiftRedRight = false;
    bool m_bShiftGreenRight = false;
    bool m_bShiftBlueRight = false;
    bool m_bShiftRedLeft = false;
    bool m_bShiftGreenLeft = false;
    bool m_bShiftBlueLeft = false;
    std::unique_ptr<uint8_t[]> m_bufferMarker;
    int32_t m_iMarkerLength = 0;
    int32_t m_iLineLength = 0;
    int32_t m_iLastPixel[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_iFirstPixel[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_iBackgroundCount = -1;
    int32_t m_iBackgroundLines = 20;
    std::unique_ptr<double[]> m_ptrBackground;
    int32_t m_iBackgroundSize = -1;
    bool m_bCustomWindowId = false;
    uint8_t m_WindowId = 0xFD;
    char m_szError[256] = {};

    // Written by the camera adjustment analysis of the line
    // (CCameraAdjustmentData) and read by the views and the wizard: the line
    // was analysed; the colour ratio check ran (valid flag), its green/red and
    // green/blue index lines of the line's length, the red/green and blue/green
    // faults per camera and the per-camera flags that no window held a red
    // pixel of 51 or more (red) or a blue pixel above 50 (blue).
    bool m_bAnalysed = false;
    bool m_bVerticalPositionValid = false;
    std::vector<uint8_t> m_RatioRedLine;
    std::vector<uint8_t> m_RatioBlueLine;
    bool m_bVerticalPosition_Is_Bad_Red[8] = {};
    bool m_bVerticalPosition_Is_Bad_Blue[8] = {};
    bool m_bAllUnder50_Red[8] = {};
    bool m_bAllUnder50_Blue[8] = {};

    // Kept for the A2 oscilloscope: its "Use Pixel Mask" choice, both lights
    // switched off together, and the paper-status mask of its SWU
    // assistance (0xFD00, 0xFD01, 0xE101; what it selects is the scanner's).
    bool m_bUsePixelMask = false;
    bool m_bBothLightsOff = false;
    int32_t m_iStatusMask = 0;

private:
    // The bytes the background works on: the first line, all channels.
    int BackgroundValueCount() const;
    // Bytes of the block's first line that the picture buffer holds.
    int64_t HeldLineBytes() const;
    void ResetMarkerBuffer(int length);
    void CopyReplayLine();
    void CloseLog();
};

// The CIS noise rule on one line: for every camera of `cameras` the first
// and the last inch (the picture's resolution), sampled at every fourth
// pixel at byte `channel` of a pixel of `bytesPerPixel`; a range whose
// samples all equal a value other than 0 and 255 is noise (the text is
// logged, false). Nothing outside the line's bytes is read.
bool LineWithoutCISNoise(const CPicture& cameras, const uint8_t* line, int64_t lineBytes, int bytesPerPixel,
                         int channel, const char* logText);

class CContScanPicture {
public:
    // Scans `lines` lines of the scanner's whole width into picture (type 2
    // RGB, else grey) with a continuous scan, skipping blocks with CIS noise;
    // ends with the read's failure, a cancel (error 120) or, after
    // kMaxReadsWithoutLines reads in a row that add nothing, error 993.
    static int ScanPicture(CScanner* scanner, CPicture& picture, int lines, int type);
    static constexpr int kMaxReadsWithoutLines = 1000;
    // False when one of the picture's lines shows CIS noise.
    static bool BufferWithoutCISNoise(const CPicture& picture);
};
