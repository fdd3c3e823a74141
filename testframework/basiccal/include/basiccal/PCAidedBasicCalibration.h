// CPCAidedBasicCalibration: the whole state of one PC-aided basic calibration
// of one open scanner. The calibration scans the calibration sheet, computes
// per-pixel light profiles on the PC and writes them and the reference
// values into the scanner. Its steps are member functions of this class; the
// object owns its line and profile buffers and the sub-objects it creates,
// and only points to the scanner and to the settings and result records of
// the task or dialog that created it.
//
// One object is used by one thread at a time; nothing here takes a lock.
// Result codes are 32-bit: 0, a result code of the suite or a scanner return
// code.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "environment/FileVersionInfo.h"
#include "errors/QlnResult.h"
#include "fidello/TaskParamRecords.h"
#include "pictures/Picture.h"
#include "colourstitchlens/SheetBarCode.h"
#include "task/SheetInfo.h"

class CScanner;
class CScan;
class CLensCorrection;
class CResults_BasicCalibration;
class CCISStartStopCalibration;
class CCisGainOffsetCalibration;
class CCisBinGainOffsetCalibration;
class CA2CalibrateFirstLine;
struct CalibrationRunSteps;
class CCISStartStopLineData;
class CContScan;

// The light profiles of one colour as the scanner keeps them, by kind: white
// reference, black reference, white background and the fourth kind.
struct ScannerLightProfiles {
    static constexpr int kKinds = 4;
    std::vector<uint8_t> Kind[kKinds];
};

// "1.2 beta 3" -> "1.2=beta 3"; a text without a blank stays as it is.
void ReplaceFirstBlank(std::string& text);

class CPCAidedBasicCalibration {
public:
    using StepTextCallback = void (*)(const char* text);

    static constexpr int kCameras = 8;
    static constexpr int kFolderSize = 260;
    // The plain failure value the calibration returns with its failure flag.
    static constexpr int kPlainFailure = 37168;
    // Camera A without pixels (the sense code of an invalid camera index).
    static constexpr int kNoCameraPixels = 9729;
    static constexpr int kNoMemory = -11;
    // End of medium (ASC/ASCQ 3B/09).
    static constexpr int kEndOfMedium = 0x3B09;
    static constexpr uint8_t kAreaWindowId = 0xE0;

    // programKind: 1 for the basic calibration item and the calibration-data
    // readers, 0 for the task and the colour check dialog.
    CPCAidedBasicCalibration(CScanner* scanner, int programKind);
    ~CPCAidedBasicCalibration();
    CPCAidedBasicCalibration(const CPCAidedBasicCalibration&) = delete;
    CPCAidedBasicCalibration& operator=(const CPCAidedBasicCalibration&) = delete;

    // ---- Object ----
    // Stops the present sub-objects (not the lens correction), sets the
    // failure flag and has the scanner dump its firmware trace.
    void Abort();
    void SetCalibrationFailed();
    bool HasFailed(bool alsoFailed = false) const;
    // Creates the lens correction object when there is none; true when it exists.
    bool EnsureLensCorrection();
    void ReleaseLensCorrection();
    void ReleaseCisGainOffsetCalibration();
    // The stop command of the scanner's internal basic calibration (SEND data
    // type 253 qualifier 33), only in scanner states 6 and 8; else 0.
    int AbortScannerCalibration();
    // A null callback is not stored.
    void SetStepTextCallback(StepTextCallback callback);
    void ShowStepText(const std::string& text) const;
    // The scanner width (inquiry page 0xC1, byte 28, 1/1200 inch) in inches.
    double GetScannerWidthInch() const;
    // Bit 31 of the 32-bit value at inquiry page 0xC6, byte 84.
    bool GetInquiryC6Byte84Bit31() const;

    // Buffer utilities: a negative count fails and leaves the target null.
    static bool AllocFilledInts(int32_t** out, int64_t n, int32_t value);
    static bool AllocFilledDoubles(double** out, int64_t n, double value);
    static bool AllocDoubles(double** out, int64_t n);
    template <typename T>
    static void FreeBuffer(T*& buffer)
    {
        delete[] buffer;
        buffer = nullptr;
    }

    // ---- Buffers ----
    // Frees the line and profile buffers, the scanner profiles' contents, the
    // colour texts, the sub-CIS list, the picture and the sub-objects. The line
    // counts and m_bScannerProfilesRead stay.
    void FreeBuffers();
    // Zeroes the level block of the current mode in the result record.
    void ClearLiveGainOffsetResults();
    // type: 2 gray, 3 colour. 0, 9729 (camera A without pixels) or -11.
    int SetUpBuffers(int type);
    // Inches; type 1 black-and-white, 2 gray, 3 colour, 4 48-bit colour.
    int SetUpScan(double x, double y, double width, double length, int type, int resolution);

    // ---- Files ----
    // The owner's result folder into m_szOutputFolder; a folder of 260
    // characters or more does not fit: false, logged, the folder unchanged.
    bool SetOutputFolder(const std::string& folder);
    // A file of the output folder: the folder, one separator, the name.
    std::string OutputPath(const std::string& name) const;
    // The default-values preset of a run without sheet identification: sets
    // m_bDefaultValues and sheet type 2, and puts the fallback references
    // (m_dWhiteRefRgbDefault, m_dBlackRefRgbDefault: the construction values
    // or the owner's sheet description) in place of the references in use and
    // of the bar-code ones a previous identification left, so the reference
    // values sent to the scanner are the defaults; both from-bar-code flags
    // are cleared.
    void UseDefaultValues();
    // The switch file of m_bRudadi: "Rudadi.On" in the suite's data folder.
    static std::filesystem::path RudadiSwitchFile();
    // Writes the picture as the next numbered step picture; returns its path
    // (empty when the path would not fit in 259 characters: nothing is
    // written then, the counter still advances).
    std::string SaveStepPicture(CPicture& picture, const char* stepName);
    void SaveTestLightProfile(const uint8_t* profile, int length, int kind, int colour, const char* prefix,
                              int resolution);
    void SavePictureAsConFile(const char* fileName, CPicture& picture);
    // Removes the result files of earlier calibrations; reports nothing.
    void DeleteCalibrationFiles();
    // The step picture path for a counter value (no file is touched).
    std::string StepPicturePath(int counter, const char* stepName, const CPicture& picture) const;
    static std::string LightProfileFileName(const char* prefix, int kind, int colour, int resolution);
    // The names DeleteCalibrationFiles removes below a folder text.
    static std::vector<std::string> CalibrationFileNames(const std::string& folder, bool programFolder);

    // ---- Scanner preparation ----
    // 0 on a gray scanner, else the code of the colour matrix write.
    int PrepareScannerForCalibration();

    // ---- Sheet identification ----
    // The kind reported for every identified sheet.
    static constexpr int32_t kCalibrationSheet2001 = 2;
    // Scans the sheet's upper strip, finds the label and sets the references
    // from it. 0 (also without a label), 0x3A00 without paper, -11 without
    // memory, -12 without camera pixel counts, else the scanner's sense code.
    // *sheetKind gets 2 on the successful paths.
    int IdentifySheet_New(int32_t* sheetKind);
    // Half the mean of the picture's received bytes into m_iGrayPivot.
    bool CalcGrayPivot();
    static uint8_t MeanGrayHalf(const CPicture& pic);
    // The four label corners from the expected top-left corner (x, y);
    // true when all four were found (those found so far stay in xs, ys).
    bool FindBarCodeCorners(int x, int y, int threshold, int xs[4], int ys[4]);
    // The start of the sheet's black area into m_dBlackAreaStart (inches).
    bool FindStartOfBlackArea();
    // Samples the 40 x 20 label cells between corners 0, 1 and 2 into
    // m_BarCode and decodes them; cells whose sampling block leaves the
    // picture get -1.
    bool ReadBarCodeCells(const int xs[4], const int ys[4]);
    // The triple in place; false only for a missing triple.
    bool ConvertToNativeColor(int generation, double* rgb);
    // The bar-line search over the columns of m_Pic; true with the corners of
    // the label. An unsuccessful column sees the picture as it was before.
    bool SearchBarLines(int xs[4], int ys[4]);
    // After the label was found: reads it, logs it, frees the picture and
    // sets the references.
    void ApplyBarCode(const int xs[4], const int ys[4], int32_t* sheetKind);
    // The white and black references from m_BarCode's L*a*b* values.
    void ApplyLabReferences();

    // ---- Light profiles from pictures ----
    // Column means of an area scan in hundredths of a level (*scale = 100),
    // -1 where a column holds no usable byte (255, and 0 with skipZeros);
    // the profile has room for m_iAreaBufferLength x channels elements.
    // 0, or the result code of error 306 for an unusable picture.
    int CalcLightProfile(bool skipZeros, CPicture& picture, int32_t* profile, int32_t* scale);
    // Byte sums of every element column over all lines; *lineCount gets the
    // picture's line count.
    void SumColumns(const CPicture& picture, int32_t* sums, int32_t* lineCount);
    // Maps an area-buffer pixel to its camera (m_iCameraPixels) and tells
    // whether it lies strictly between that camera's start and stop.
    bool CheckPixelInStartStop(int pixel, const int32_t* starts, const int32_t* stops, int32_t& inside,
                               int32_t& outside, std::string& text);
    // The measured black profile, smoothed per camera by local straight-line
    // fits, plus the fine structure of a scan without light; in place.
    // 0, or the result codes of errors 306 and 912.
    int CalcCombinedLightProfile(CPicture& noLight, int32_t* profile, const int32_t* scale);
    // Paints the fixed test pattern of bad pixel columns (when switched on).
    int AddSimulatedBadPixels(CPicture& picture);
    // Keeps each column's densest band of dark levels; the rest becomes 255.
    int BlackLightProfileScanRemoveScratches(CPicture& picture);
    // Adds m_Pic line by line into sums (m_iWidth x bytes per pixel
    // elements), replacing pixels that stand out from their neighbours.
    void DustReduction_AddBuffer(int32_t* sums);
    // Keeps each column's densest band of bright levels (window width w);
    // the rest becomes 0.
    int WhiteLightProfileScanRemoveScratches(CPicture& picture, uint8_t width);
    // Sets element column e to v in every line (inside the buffer only).
    void FillPictureColumn(CPicture& picture, int32_t column, uint8_t value);

    // ---- Light profile clean-up (profiles of sums, negative = missing) ----
    // 0, or the result code of error 306 for a picture that does not fit the
    // profile or a divisor of 0 or below (nothing changed then).
    int LightProfileAddMissingValues(CPicture& picture, int32_t* profile, const int32_t* divisor);
    int LightProfileRemoveColoredStribes(CPicture& picture, int32_t* profile, const int32_t* divisor);
    int LightProfileRemoveLevelStribes(CPicture& picture, int32_t* profile, const int32_t* divisor);

    // ---- Reference profile checks and filters (8-bit profiles) ----
    // The level profile of `length` bytes, cameras m_iScannerProfilePixels[0]
    // apart; true when a pixel rose above its camera's median + limit.
    bool ReducedIntensityCheck(const uint8_t* profile, int length);
    // The same with each camera's start and stop already read.
    bool ReducedIntensityCheck(const uint8_t* profile, int length, const int32_t* starts, const int32_t* stops,
                               int cameras);
    // Replaces pixels more than `limit` from the median of `width` pixels.
    void MedianFilter(uint8_t* profile, int length, int limit, int width);
    void MedianFilter(uint8_t* profile, int length, int limit, int width, const int32_t* starts, const int32_t* stops,
                      int cameras);
    // True when more than `limit` bytes are 0 or more than `limit` are 255.
    bool CheckClippedPixels(const uint8_t* profile, int length, int limit);
    // Mean of m_iLowPassFiltrationWidth elements of the same colour, divided
    // by divisor; returns the colour offset used (0 without colour).
    int LowPassToDoubles(bool colour, int colourOffset, double* out, const int32_t* profile, int count,
                         int32_t divisor);

    // ---- Light profiles and patch values kept in the scanner ----
    // Colour codes of the scanner commands: red 0, green 1, blue 2, gray 4.
    static constexpr int kNoSuchProfile = 0x2C00;
    static constexpr int kProfileBuffer = 58;
    static constexpr int kPatchBuffer = 151;
    static constexpr int kPatchRecordBytes = 288;
    static constexpr int kPatchBytesPerCamera = 36;
    // Label, pixel counts, buffers, then every profile of the scanner; the
    // code of the last read made (0x2C00 counts as 0), or the pixel-count
    // read's code. Failures of earlier reads stay in the failure flag and text.
    int ReadProfilesFromScanner();
    // Frees the buffers, reads the pixel counts and sizes the profile
    // vectors (colour total + 1000, gray total) with zeros; the colour
    // matrices of a colour scanner are read too. 0.
    int SetUpScannerProfileBuffers();
    // One kind (0-3) of one colour code into dest (the total profile length).
    // 0, 0x2C00 when the scanner has no such profile, or the scanner's code.
    int ReadScannerProfile(int kind, int colour, uint8_t* dest);
    // Fills the profile vectors from the files of an earlier run; missing,
    // empty or short files leave a vector as the set-up left it.
    void LoadScannerProfilesFromFiles(const char* prefix, int resolution);
    // The patch record of the current resolution into m_PatchValues, the
    // results and the start/stop calibration's checks; 0 or the code, also
    // in m_iErrorNo.
    int ReadAndCheckPatchValues();
    // Sum of m_iScannerProfilePixels (negative counts count as 0).
    int32_t ScannerProfileLength() const;
    // Start of camera n's part in a profile.
    int32_t ScannerProfileStart(int camera) const;

    // ---- Light profiles, patch values and references to the scanner ----
    // Uploads one kind and colour code, camera by camera (buffer 58); the
    // table may be changed in place. 0 or the failing transfer's code.
    int WriteProfilesToScanner(int kind, int colour, uint8_t* profile);
    // Family group 2: margins and the cameras' unused pixels take the mean.
    void FillUnusedProfilePixels(uint8_t* profile);
    int WritePatchValues();
    // SEND 253/38 (values only) or 253/36 (with the internal calibration).
    int SendReferenceValues(bool valuesOnly);
    static void ResizeProfileRecord(ScannerLightProfiles& record, int n);
    // The marking positions of a text (numbers closed by a non-digit; a
    // number of more than 18 digits is ignored).
    static std::vector<int64_t> MarkingPositions(const std::string& text);

    // ---- Black and white area reading ----
    // Reads the running area scan into the area line sums, then stops the
    // scan: the read's code when non-zero, else the stop's.
    int Read_BW_Area();
    // The reading itself: 0 (also after a cancel, a read past the end and a
    // low white level), the scanner's code of a failed read, the result code
    // of error 306 for a read that stayed empty too long, or m_iErrorNo after
    // a black patch failure.
    int ReadBWAreaLines();
    // True when the line (length bytes) is dark in its start and end windows.
    bool LineIsBlack(const uint8_t* line, int length);
    // Mean level of every camera's black patch in the picture (not on CIS
    // scanners): 0, the result code of error 990 at the first camera that is
    // too bright, or that of error 980 when a camera's area was outside.
    int CheckBlackPatches(CPicture& picture);
    // Lines summed per area (H) and lines skipped behind the black edge (S)
    // of the current resolution.
    int BWAreaLinesToSum() const;
    int BWAreaLinesToSkip() const;
    // Longest wait for data of the area reading (platform clock).
    static constexpr uint32_t kEmptyReadLimitMs = 30000;

    // ---- Black and white area scan, light profile area scan, methods 1 and 2 ----
    // Fills the black and white area line sums of the current resolution:
    // m_iBlackWhiteAreaPasses scans, the white sums keeping per element the
    // largest sum scaled to the first pass's line count, the sheet cycled
    // after each pass. 0 or the code of the failing step.
    int ScanBlackWhiteArea();
    // One scan: the method choice (LightProfileMethod; a negative value is
    // chosen by the scanner family and written into the settings), then
    // method 1, method 2 or the direct colour and gray passes.
    int ScanBlackWhiteArea_Impl();
    // One strip of the full scanner width, 1 inch above `centreInch` to 1 inch
    // below it (0.5 inch above 600 dpi: the strip is 1 inch long), into
    // `picture`; with the settings' LoadPath the strip saved by an earlier run
    // is read instead. colourMode 3 colour, 2 gray. 0, the failing step's
    // code, or the result code of error 306 for a picture that did not load.
    int ScanLightProfileArea(CPicture& picture, std::string name, bool isWhite, int colourMode, double centreInch);
    // The picture-based ways of filling the area line sums: strips of the
    // white and black patches, cleaned and turned into column profiles.
    int ScanAndCalcLightProfilesMethod1();
    int ScanAndCalcLightProfilesMethod2();
    // A scan without white lines is repeated once per call of the run:
    // m_bInWhiteLineRetry while the repetition runs, m_bWhiteLineRetried
    // once it was made.
    bool m_bInWhiteLineRetry = false;
    bool m_bWhiteLineRetried = false;
    // The warning, the failure flag cleared, debug files on, and the one
    // repetition of ScanBlackWhiteArea (none inside the repetition).
    void RetryWithoutWhiteLines(const char* warning);
    // The frame and chains shared by methods 1 and 2.
    int ScanAndCalcLightProfiles(int method);

    // ---- Light profiles from the area line sums ----
    // Offset, level and background level profiles of every colour from the
    // area sums, sent to the scanner: 0, the failing upload's code, -10
    // without memory, or the result code of error 305 (saturated offsets,
    // also in m_iErrorNo) or 306 (a missing buffer, or white and black
    // references less than one level apart).
    int SaveBuffersAsLightProfiles();

    // ---- Flash ----
    int SaveCalibrationValuesToFLASH();
    int SaveCalibrationToFlashFromDialog();

    // ---- Gain/offset log ----
    // The scanner's gains and offsets into the log and "Primetune.ago".
    void SaveGainOffsetLog();

    // ---- The run: low-pass switch and support queries (CalibrationRun.cpp) ----
    // Stores the switch; the width is made odd (width + 1 when even), and is
    // 1 while the switch is off.
    void SetLowPassFiltration(bool on, int32_t width);
    // Inquiry page 0xC1 byte 68 of 1 or 2: the old basic calibration exists.
    bool SupportsOldBasicCalibration() const;
    // The scanner is calibrated by the PC-aided calibration.
    bool IsSupported() const;
    // Not owned; null: the run chains the object's own steps.
    const CalibrationRunSteps* m_pRunSteps = nullptr;
    // Owned: the empty line data the start/stop object works on where the
    // scanner keeps patch values instead (page 0xC6 byte 84 negative).
    std::unique_ptr<CCISStartStopLineData> m_pEmptyStartStopLineData;

    // ---- Step: internal basic calibration and colour matrix restore ----
    // The analogue gain/offset of the basic calibration: the bin calibration
    // on families 11, 15 and 16, the PC's CIS calibration on other CIS
    // scanners, else the scanner's own calibration on the sheet's white
    // area. 0, a scanner return or sense code, 0x3A85 from the positioning,
    // m_iErrorNo on the bin path, or 37168 with the failure flag (the PC's
    // calibration failed, the scanner reported diagnostic errors, or its
    // calibration did not end within kInternalCalibrationLimitMs).
    int DoInternalBasicCalibration();
    // Writes m_ColorMatrixBackup back on colour scanners; 0 on gray ones.
    int RestoreColorMatrix();
    // Longest wait for the scanner's own calibration (platform clock).
    static constexpr uint32_t kInternalCalibrationLimitMs = 600000;

    // ---- Live gain/offset calibration (DoLiveGainOffsetCalibration) ----
    // Blocks of this many bytes or fewer are neither analysed nor checked
    // for the echo of a gain/offset write.
    static constexpr int kLiveBlockMinBytes = 1000;
    static constexpr int kLiveEchoChecks = 100;
    static constexpr int kLiveLoopsDefault = 5000;
    // The analogue gain and offset of every camera while the scanner streams
    // the sheet's white patch, gray then colour (colour only on scanners
    // without a gray channel): 0, a scanner or step code, the code of a
    // cancel, or 37168 when the loop limit or the echo wait ran out;
    // m_iErrorNo holds the failing step's code.
    int DoLiveGainOffsetCalibration();
    // Reads blocks until one shows the low byte of `sequence` where the
    // scanner echoes a gain/offset write: 0, or 37168 with m_iErrorNo set
    // when the 100th check fails. A block of 1000 bytes or fewer waits
    // 100 ms (platform clock) and counts as a failed check.
    int WaitForGainOffsetEcho(CContScan& scan, int sequence);
    // The byte of a block that holds the echo: 28 (gray) or 84 (RGB), at
    // 1200 dpi 57 or 169.
    static int GainOffsetEchoOffset(bool rgb, int resolution);
    // The live loop's limit: MaxLiveGainOffsetCalibrationLoops, 5000 when not
    // positive or without settings.
    int LiveGainOffsetLoopLimit() const;

    // ---- Black level check and K-plate detection (src/BlackLevelCheck.cpp) ----
    // The black level result block of the scanner's own analogue calibration.
    static constexpr int kBlackLevelBlockBytes = 512;
    static constexpr int kBlackLevelHeadBytes = 24;
    // Values that fit in the block behind its head (4 bytes each).
    static constexpr int kBlackLevelMaxValues = (kBlackLevelBlockBytes - kBlackLevelHeadBytes) / 4;
    // Reads the block and compares every value it holds with the task's
    // limits: 0 (also without a block), the read's code, or 1257's code.
    // Camera and colour counts come from the scanner; only the values that
    // lie inside the block are compared.
    int CheckBlackLevels();
    // The same over a block already read (the first `length` bytes valid).
    int CheckBlackLevelBlock(const uint8_t* block, int length);
    // Positions the sheet at its black patch and finds the K-plates in a
    // continuous scan: a full detection at the highest calibrated resolution,
    // else the kept result scaled to the current one. 0, a scanner code of the
    // preparation, or the last window result; the verdict of the analysis is
    // left in m_iErrorNo and m_bCalibrationFailed.
    int Detect_K_Plate();
    // True when the current resolution is the one the full detection runs at.
    bool IsFullKPlateDetection();
    // 1/1200 inch: the middle of the sheet's black patch, else 13 inches.
    int KPlatePaperPosition() const;

    // The folder that stands in for the program's folder ("/" at its end).
    static std::string ProgramFolder();

    // ---- Lens correction, light current, light level and carriage position steps ----
    // The lens correction's ruler scan and measurement framed by the
    // stitching steps (CLensCorrection::RunWithStitch when null); replaceable
    // so that a test can script it.
    using LensRun = QlnResult (*)(CLensCorrection& lens);
    // Creates the lens correction object on first use, gives it the sheet
    // and runs its scan where the scanner supports lens correction (page
    // 0xC1 byte 86 bit 0); the paper-handling-off flag is cleared for it and
    // set again afterwards. 0.
    int UseLensCorrection();
    // 0, or the code of a failed selection of the mode nearest 600 dpi; the
    // lens run's own result stays in the lens correction object.
    int DoLensCorrection_Scan();
    // The light current calibration of the CIS scanner; its result, also in
    // m_iErrorNo.
    int DoLightCurrentCalibration();
    // The light level calibration on the sheet's white patch (10 inches
    // without one): m_iErrorNo, or 0x3A85 when the paper positioning
    // answered it.
    int DoLightLevelCalibration();
    // The scanner's own carriage position calibration (SEND 137/7); waits
    // while the paper status shows loading, at most kCarriageLoadingLimitMs.
    // Reports no error.
    void CalibrateA2CarriagePosition();
    // The sense code that ends the light level step (ASC/ASCQ 3A/85).
    static constexpr int kPositioningRefused = 0x3A85;
    // Paper status of a scanner that still calibrates its carriage.
    static constexpr int kPaperLoading = 32;
    // Longest wait for the carriage calibration (platform clock).
    static constexpr uint32_t kCarriageLoadingLimitMs = 120000;
    LensRun m_pfnLensRun = nullptr;

    // ---- Links and owned sub-objects ----
    // Owned: the CIS start/stop calibration of the run.
    CCISStartStopCalibration* m_pStartStopCalibration = nullptr;
    // Owned; created on demand.
    CLensCorrection* m_pLensCorrection = nullptr;
    // Owned: the A2 first-line calibration, deleted through its virtual
    // destructor.
    CA2CalibrateFirstLine* m_pFirstLineCalibration = nullptr;
    // Not owned.
    CResults_BasicCalibration* m_ptrResults = nullptr;
    qln::worker::CalibrateBasicParameters* m_ptrSettings = nullptr;
    CScanner* m_ptrScanner = nullptr;
    // Red, green, blue, gray.
    ScannerLightProfiles m_ScannerProfiles[4];
    char m_szOutputFolder[kFolderSize] = {};

    uint8_t m_bReducedIntensityFailed[kCameras] = {};
    uint8_t m_bReducedIntensityFailedDpi[4][kCameras] = {};
    uint8_t m_ReducedIntensityMaxExcess[4][kCameras] = {};
    uint8_t m_MarkingValue[4] = {};

    int32_t m_iScannerProfilePixels[kCameras] = {};
    std::string m_sProfileColorText[4];
    double m_dLimitWhitePatchLeft[2] = {50.0, 255.0};
    double m_dLimitWhitePatchRight[2] = {50.0, 255.0};
    double m_dLimitBlackPatchRight[2] = {0.0, 255.0};
    double m_dWhiteRefRgb[3] = {219.0, 218.0, 208.0};
    double m_dWhiteRefGray = 218.0;
    double m_dBlackRefRgb[3] = {8.0, 8.0, 8.0};
    double m_dBlackRefGray = 8.0;
    double m_dWhiteRefRgbBarCode[3] = {};
    double m_dBlackRefRgbBarCode[3] = {};
    double m_dWhiteRefRgbDefault[3] = {};
    double m_dBlackRefRgbDefault[3] = {};
    CPicture m_Pic;
    CSheetInfo m_SheetInfo;
    CSheetBarCode m_BarCode;
    int32_t m_iErrorNo = 0;
    int32_t m_iSheetType = 0;

    // ---- Switches ----
    bool m_bUseMarkings = false;
    bool m_bSaveSheetPictures = true;
    bool m_bPartialCalibration = false;
    bool m_bLensCorrectionDone = false;
    bool m_bSaveErrorFiles = false;
    bool m_bBlackWhiteRefSent = false;
    bool m_bAddWhiteLinesPerBlock = false;
    bool m_bDustReduction = false;
    bool m_bReducedIntensityCheckFailed = false;
    bool m_bSecondWhitePatchPresent = false;
    // Set from the dialog thread while a step runs (Abort).
    std::atomic<bool> m_bAbort{false};
    bool m_bCalibrationFailed = false;
    bool m_bUseReducedIntensityCheck = true;
    bool m_bUseReducedIntensityCheck_SaveDontFail = true;
    bool m_bMedian_Use = false;
    bool m_bCISLightLevel_StdDev_Use = true;
    bool m_bIgnoreSaturatedPixels = false;
    // The share of a colour's visible pixels (percent) whose offset the
    // register range clips before the light profile step fails.
    double m_dLimitOffsetProfileClippedPercent = 1.0;
    bool m_bScannerProfilesRead = false;
    bool m_bUseNativeColor = true;
    bool m_bShortSheetScan = false;
    bool m_bBlackWithLightOff = false;
    bool m_bLensCorrectionAfterStitch = false;
    bool m_bBuffer13Flag = false;
    bool m_bWhiteRefFromBarCode = false;
    bool m_bBlackRefFromBarCode = false;
    bool m_bUseOffsetOffset = true;
    bool m_bIterativeCalibration = true;
    bool m_bSheetIdentified = false;
    // The run was started without a sheet identification, on the default
    // references (UseDefaultValues); the dialogs set it together with sheet
    // type 2. No step reads it besides the preset.
    bool m_bDefaultValues = false;
    // The service switch of the 593 dialog's hidden run: set when the switch
    // file "Rudadi.On" lies in the suite's data folder at the start of a run
    // (RudadiSwitchFile). Kept for the run's owner; no step of the
    // calibration reads it.
    bool m_bRudadi = false;

    // ---- Values, limits and owned helpers ----
    int32_t m_iDpiModeIndex = 0;
    int32_t m_iMedian_Limit = 5;
    int32_t m_iMedian_Width = 51;
    int32_t m_iCISLightLevel_StdDevLimit_Count = 100;
    int32_t m_iDustDistance = 6;
    double m_dDustLimit = 0.5;
    double m_dReducedIntensityCheck_Limit = 6.0;
    double m_dCISLightLevel_StdDevLimit = 0.2;
    double m_dA2FirstLineOffset_inch = -1001.0;
    double m_dKPlateBlackMaxVal = 50.0;
    double m_dBlackAreaStart = 0.0;
    bool m_bLensCorrectionMode = false;
    // Owned.
    CScan* m_pScan = nullptr;
    // Owned; made by the internal basic calibration.
    CCisGainOffsetCalibration* m_pCisGainOffsetCalibration = nullptr;
    // Owned; lives only while the bin internal calibration runs.
    CCisBinGainOffsetCalibration* m_pCisBinGainOffset = nullptr;
    // Owned line and profile buffers (null until the buffer set-up).
    uint8_t* m_pProfileHigh = nullptr;
    uint8_t* m_pProfileLow = nullptr;
    int32_t* m_pBlackAreaBuffer_RGB = nullptr;
    int32_t* m_pWhiteAreaBuffer_RGB = nullptr;
    int32_t* m_pBlackAreaBuffer_GRAY = nullptr;
    int32_t* m_pWhiteAreaBuffer_GRAY = nullptr;
    int32_t* m_pBackGroundBuffer_RGB = nullptr;
    int32_t* m_pBackGroundBuffer_GRAY = nullptr;
    // Red, green, blue, gray.
    double* m_pdOffsetProfile[4] = {};
    double* m_pdLevelProfile[4] = {};
    double* m_pdBackgroundLevelProfile[4] = {};
    // Red, green, blue; made when first needed.
    double* m_pdFilteredBlack[3] = {};
    char m_szFlashLabel[32] = {};
    char m_szErrorText[1000] = {};
    char m_szMessage[300] = {};
    uint8_t m_ColorMatrix0[18] = {};
    uint8_t m_ColorMatrix1[18] = {};
    uint8_t m_ColorMatrixBackup[54] = {};
    uint8_t m_PatchValues[3][288] = {};
    int16_t m_GainTable[32] = {};
    int16_t m_OffsetTable[32] = {};
    int32_t m_iCameraPixels[kCameras] = {};
    double m_dOffsetFactor[4] = {};
    CProgramInfo m_ProgramInfo;
    StepTextCallback m_pfnStepText = nullptr;
    // 2: the sheet identification scan (window 0); else the area scans (0xE0).
    int32_t m_iScanMode = 0;
    std::vector<uint16_t> m_SubCisPixels;
    std::string m_sStepSaveValuesToFlash = "Save Values to FLASH";
    std::string m_sStepScanBlackWhiteArea = "Scan Black White Area";
    std::string m_sStepGainOffset = "Gain/Offset";
    std::string m_sStepBWReceived = "BW Received";
    std::string m_sStepScanLine = "ScanLine";
    std::string m_sStepStoreLightProfiles = "Store Light Profiles";
    std::string m_sStepRestoreColorMatrix = "Restore Color Matrix";
    std::string m_sStepDone = "Done";
    std::string m_sStepReadProfilesFromScanner = "Read Profiles From Scanner";
    bool m_bFamily11Calculation2Off = false;
    bool m_bSoftwareInternalCalibration = true;
    bool m_bExtendedOffsetRange = false;
    bool m_b16BitGain = false;
    bool m_bLowPassFiltration = false;
    bool m_bUploadWithoutDisplacement = false;
    bool m_bAreaScanBlackWhite = true;
    bool m_bSheetScanActive = false;
    uint8_t m_iGrayPivot = 0;
    int32_t m_iBlackWhiteAreaPasses = 1;
    int32_t m_iLowPassFiltrationWidth = 1;
    int32_t m_iCountLine_Black_RGB = 0;
    int32_t m_iCountLine_White_RGB = 0;
    int32_t m_iCountLine_Black_GRAY = 0;
    int32_t m_iCountLine_White_GRAY = 0;
    int32_t m_iCountLine_BackGround_RGB = 0;
    int32_t m_iCountLine_BackGround_GRAY = 0;
    int32_t m_iSubCisCount = -1;
    int32_t m_iScanLevel = 100;
    int32_t m_iUploadProfileLength = 0;
    int32_t m_iAreaBufferLength = 0;
    int32_t m_iFirstCameraPixels = 0;
    int32_t m_iLinePixels = 0;
    double m_dPictureStart_inch = 0.0;
    std::string m_sProfileName;
    std::string m_sPicturePrefix;
    int32_t m_iStepPictureCounter = 0;
    bool m_bWhiteProfile = false;
    // Camera means of the coloured-stripe step.
    double m_dStripeMeans[3] = {};
    bool m_bSaveDebugFiles = false;

private:
    // CIS white profiles before their upload: the median filter and the
    // reduced-intensity check with their switches.
    void RunCisWhiteProfileChecks(uint8_t* profile);
    // Allocates every area buffer and profile array of length L (all zero);
    // false, with everything freed again, when memory runs out.
    bool AllocateAreaBuffers(int32_t length);
    void FreeAreaBuffers();
    // Logs the set-up failure text and replaces a CHECK CONDITION by the
    // scanner's last ASC/ASCQ.
    int ScanFailure(int code) const;
};

// One repetition of the scan set-up after an end of medium at the scan
// command: on at start, off while the repetition runs.
bool& SetUpScanRepeatAllowed();

// The process-wide tick count at the start of the last sheet identification
// scan (platform clock, milliseconds).
void MarkSheetIdentificationStart();
uint32_t SheetIdentificationStartTick();
// The dust reduction's tests run in their best SIMD form where the processor
// has it (on by default); off: the plain form.
void SetDustReductionSimd(bool allowed);
// The form of the dust reduction for tests and benchmarks: 0 plain, 1 SSE2,
// 2 SSE4.1; false, nothing changed, when the processor lacks it.
bool SetDustReductionForm(int form);
// Sum of the bytes; allowSimd chooses the SSE2 form where the processor has it.
uint64_t SumPictureBytes(const uint8_t* data, size_t length, bool allowSimd);
// The process-wide counter of the area reading's debug picture names: the
// value before the increment.
int NextAreaPictureNumber();
// Adds `lines` lines of `lineLength` bytes to sums of `elements` int32 values
// (the first min(lineLength, elements) bytes of each line).
void AddLinesToSums(int32_t* sums, int64_t elements, const uint8_t* data, int64_t lines, int64_t lineLength);

// The K-plate result that a full detection keeps for the other resolutions
// of the same and later runs (process-wide, shared by every calibration
// object): the first left line's centre, the four K-plate positions, the
// resolution they were measured at and the scanner (handle) they belong to;
// another scanner does not reuse them. A reference of 0 or below: none kept.
struct KeptKPlateResult {
    double reference = 0.0;
    int32_t startCameraA = 0;
    int32_t stopCameraA = 0;
    int32_t startEndCamera = 0;
    int32_t stopEndCamera = 0;
    int32_t resolution = 0;
    int32_t scannerHandle = -1;
};
KeptKPlateResult GetKeptKPlateResult();
void KeepKPlateResult(const KeptKPlateResult& result);
// Forgets the kept result (tests).
void ResetKeptKPlateResult();
