// CScanner: the one object through which a test program opens, identifies,
// moves, scans and calibrates one scanner. Every library call goes through the
// binding (binding/ScanFwd.h); the calibration objects of libCalport live
// inside the object and work on its scanner handle.
//
// Result codes: every operation keeps the result of its last library call in
// m_ErrorNo; a CHECK CONDITION (2) is replaced by the scanner's sense code
// unless an operation says otherwise. Waits sleep and measure on the platform
// clock (platform/clock.h), so tests run them at once on a manual clock.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calport/CAdjust.h"
#include "calport/CColorMatrix.h"
#include "calport/CDiagnostics.h"
#include "calport/CGainOffset.h"
#include "calport/CGhost.h"
#include "calport/CInquiryPages.h"
#include "calport/CLinearity.h"
#include "calport/CScannerInterface.h"
#include "calport/CWorkingCalibration.h"
#include "calport/CalportRecords.h"

namespace scannerimpl {
struct GeometryCache;
}

struct RegisteredScanner {
    int id = 0;
    int reserved = 0;
    std::string name;
    int hardwareType = 0;
};

// The usage statistics record (READ data type 130).
struct UsageStatistics {
    int32_t iNumberOfScans = 0;
    int32_t iNumberOfScansWithExtendedThickness = 0;
    int32_t iTotalLengthOfScannedDocuments_Inch = 0;
    int32_t iTotalLengthDocumentsMovement_Inch = 0;
    int32_t iTotalTime_MotorCurrent_Sec = 0;
    int32_t iTotalTime_LightOn_Sec = 0;
    int32_t iTotalTime_PowerUp_Sec = 0;
    int32_t iTotalTime_PowerDown_Sec = 0;
    int32_t iNumber_OfErrors = 0;
    int16_t iNumber_WritsToFlash = 0;
    int16_t iNumber_Calibrations = 0;
    char txtLastCalibrationTimeStamp[33] = {};
    int32_t iNumber_DocumentLoads = 0;
    int32_t iNumber_ColdBoots = 0;
    int32_t iNumber_WarmBoots = 0;
    int32_t iNumber_Boots = 0;
    char txtBornOnDate[33] = {};
    int32_t iOOB_Time_left = 0;
    // Areas 00-14, 15-19, 20-24 ... 65-69, 70-100.
    int16_t iTemperature_Area[13] = {};
    int32_t iSelftest_temperature_accumulated = 0;
    int16_t iNo_of_Selftest_temperature_adds = 0;
};

// Paper status codes of status byte 1.
enum PaperStatus : int {
    QLN_PS_NOT_PRESENT = 0x00,
    QLN_PS_EJECTED = 0x10,
    QLN_PS_INSERTED = 0x11,
    QLN_PS_UNKNOWN = 0x12,
    QLN_PS_JAMMED = 0x13,
    QLN_PS_LID_OPEN = 0x14,
    QLN_PS_LOADING = 0x20,
    QLN_PS_MOVING = 0x21,
    QLN_PS_POSITIONING = 0x22,
    QLN_PS_EJECTING = 0x23,
    QLN_PS_SCANNING = 0x24,
    QLN_PS_BASIC_CALIBRATING = 0x25,
    QLN_PS_READY = 0x30,
    QLN_PS_READY_BUT_MOVED = 0x31,
    QLN_PS_READY_AT_END = 0x32,
};

// The waits' time-out result ("ERROR_TIME_OUT_ON_REQUEST").
inline constexpr int kErrorTimeOutOnRequest = 40963;
// The bound of the waits that have none of their own, in seconds.
inline constexpr int kStandardWaitSeconds = 90;
// DrainScanData reads at most this many 4 MiB blocks.
inline constexpr int kDrainMaxBlocks = 256;

// The calculation list of buffer 225, in its order on the wire.
struct AddList {
    enum Entry : int { eSSTC, eBPI, eLGO, eRS, eCORR, eUnused, eLS, eBCO, eLIN, eCSC, ePGO, kCount };
    bool entry[kCount] = {};
};

// The sense code of an invalid field in the parameter list (0x2601): a camera
// index beyond the eight cameras A-H.
inline constexpr int kCameraIndexTooBig = 9729;

class CScanner {
    // A scan into a picture sets the stored window field by field.
    friend class CScan;

public:
    CScanner();
    CScanner(const CScanner&) = delete;
    CScanner& operator=(const CScanner&) = delete;

    // Virtual slots, in declaration order: plug-ins built against this class
    // call through the table, so the order must not change (the destructor
    // stands fourth).
    virtual int ReadCisStartStop(int* starts, int* stops);
    virtual int ReadStartStop(bool second, int* start, int* stop);
    virtual int ReadCameraPixelRanges(int* firsts, int* lasts, int count);
    // Closes nothing: the owner closes the scanner and the library first.
    virtual ~CScanner();
    virtual int GetStitchValues(int values[7]);
    virtual std::string GetScannerName();
    virtual int GetGeneration();
    virtual int GetScannerType();
    virtual bool IsColorScanner();
    virtual int GetCameraCount();
    virtual int GetDpiModeCount();
    virtual int GetScannerFamily();
    virtual int GetResolution();
    virtual int BackupCalibration(const char* name);
    virtual int RestoreCalibration(const char* name, bool removeBackup);
    virtual int RemoveCalibrationBackup(const char* name);

    // Lifecycle and error state.
    int OpenLibrary();
    int OpenLibraryDirect();
    int OpenScanner(int scannerId, bool bApplyDataProcessing);
    int CloseScanner(bool bCloseLibrary);
    int CloseLibrary();
    int RegisterAllScanners();
    int GetRegisteredScannerCount();
    const std::vector<RegisteredScanner>& RegisteredScanners() const { return m_scanners; }
    int RescanScsiBus();
    void ResetScannerList();
    void ClearInquiryPages();
    void AttachHandle(int hScanner);
    // The ghost-sensor object over this wrapper's handle (the real sensors).
    CGhost& Ghost() { return m_Ghost; }
    bool IsOpen() const;
    int ReserveScanner(bool bCheckNesting);
    int ReleaseScanner(bool bCheckNesting);
    static bool IsScannerReserved();
    int GetErrorNo() const { return m_ErrorNo; }
    int GetRealError();
    void GetRealError(int& result);
    // Whether a command's result says the scanner's connection is gone: the
    // library's lost connection, or a check condition whose ASC is a socket's
    // (its real error is then the library's lost connection). Waits end on it
    // at once: nothing the scanner could answer will come.
    bool IsConnectionLost(int result);
    // What a calibration step ends with after one of its paper waits: the
    // user's cancel (the wait's own, or one asked for while it ran), the
    // library's lost connection when the scanner is gone, else 0 (the wait's
    // other answers are the step's to judge). A step ends at once on a
    // non-zero value, so the run's restore begins without another command.
    int PaperWaitStop(int waitResult);
    // Called as each paper wait begins (tests place a scanner's loss or a
    // cancel at one wait of a step through it).
    std::function<void()> m_onPaperWait;
    int GetLastAsc();
    int ChangeUsbMode(bool flag, uint8_t qualifier);
    int GetHandle() const { return m_hScanner; }
    bool IsLibraryOpened() const { return m_bLibraryOpened; }
    bool IsScannerOpened() const { return m_bScannerOpened; }

    // Identity.
    char* GetScannerNameCopy();
    std::string GetScannerNameWithConnection();
    int GetModelText(char* text);
    int GetModelName(int position, char* text);
    int GetModelByte1();
    int ReadBuffer145Byte1();
    int ReadBuffer145Entry(int index, void* destination);
    int WriteBuffer145(const void* data);
    int ReadSerialNumber(char* text);
    std::string GetSerialNumber();
    // The ICC file template of inquiry page 192: 20 characters at byte 198
    // (layout 213 and above) or 159 (174 to 212); empty below 174.
    std::string GetIccFileTemplate();
    int WriteSerialNumber(const char* text, int k);
    std::string GetFirmwareBuildText();
    std::string GetFirmwareRevisionText();
    int GetFirmwareBuild();
    int GetFirmwareRevision();
    int GetFirmwarePixelOffset(int kind);
    int ReadUsageStatistics(UsageStatistics* record);
    int ReadStatistics(void* buffer, int* received);
    int GetLampOnTimeSeconds(int* seconds);
    int GetBornOnDate(char* text);
    int GetScannerWidthInches();
    double GetPage196Byte56();
    int GetHardwareType();
    int GetColourModeConstant();
    bool IsType7Or8();
    bool IsType3Or8Or9();
    bool IsFamily11();
    bool IsFamily15or16();
    bool IsFamily28To30();
    bool IsFamily39();
    bool IsFamily5();
    bool IsFamily53To55();
    bool IsFamilyGroup0();
    bool IsMerrowOrZendra();
    bool IsFamilyGroup2();
    bool IsCanonVorbel_CIS();
    bool IsLastCamera(int camera);
    bool IsPipralScanner();
    bool IsModelKindNotR();
    bool UsesPcAidedCalibration();
    bool IsScannerNameUnknown();
    bool IsOemOrUnknownName();

    // DPI modes.
    int GetDpiOfMode(int mode);
    int GetHighestDpi();
    int FindDpiModeIndex(int dpi, int* index);
    int GetCurrentDpiModeIndex(int* index);
    int ReadDpiMode(int* dpi);
    int GetDpiModeIndex();
    int WriteDpiMode(int dpi);
    // Forgets the resolution WriteDpiMode selected: GetResolution reads the
    // inquiry page again.
    void ForgetSelectedResolution() { m_SelectedResolution = -1; }
    int CIS_SelectModeForDPI(int dpi);
    int CIS_SelectNearestModeForDPI(int dpi, int* chosen);

    // Status.
    int ReadStatus(uint8_t* buffer, int& received, int length);
    int GetScannerState(int& state);
    int GetScannerStateByte();
    int GetPaperStatus();
    int GetPaperStatusByte() { return GetPaperStatus(); }
    bool GetPaperStatusAndPosition(int& status, int& position);
    std::string GetPaperStatusText();
    static std::string PaperStatusName(int status);
    bool IsPaperPresent();
    bool IsNoPaper();
    // Paper status 0: no sheet in the scanner.
    bool IsPaperMissing();
    bool CanPaperBeLoaded();
    bool IsExtendedThicknessMode();
    bool IsScannerInSelfTestMode(int handle);
    uint32_t GetTimeSinceAdjust();
    int GetTimeSinceAdjustRaw(int* value);
    int GetStatusValue13(int* value);
    int GetWarmUpValue(int* value);
    int GetAdjustedAndStitched(bool* adjusted, bool* stitched);
    int GetDiagnosticErrorFromStatus();
    bool IsAdjustedAndStitched();
    bool IsStatusFlag0Set();
    bool EvaluateStatusFlags();
    int ReadGuideSensors(bool& upper, bool& roller, bool& lower);
    bool CheckDocumentForLength(int maxInches, int* readyOnly, int kindMask, int& kind);
    bool HasPaperTransport();

    // Paper.
    int LoadPaper(bool noWait);
    int LoadPaperAndWait();
    int EnsurePaperLoaded();
    int MovePaperToWindow();
    int PositionPaper(int position);
    void PositionObjectFunction3(int value);
    int UnloadPaper();
    int UnloadPaperFull();
    int UnloadPaperAndWait(int seconds);
    int RefeedPaper(bool wait);
    int SendRefeedCommand(bool wait);
    int TestUnitReady();
    int SetPositionInches(double inches, bool useBuffer);
    int GetPositionInches(double& inches);
    int Q8_PaperReady(int seconds, bool reportNoPaper);
    int WaitUntilPaperReady();
    int WaitForPaperSettled(int seconds);
    int PaperAtEnd(int seconds);
    int WaitForScannerState();
    int SendTextCommand(const char* text, int milliseconds);
    int PaperBackward(bool on);
    int PaperForward(bool on);
    void LampOn();
    void IgnoreMediumNotPresent(int& result);

    // Scan window and scan commands.
    int SetScanWindow(int kind, int resolution, int x, int y, int width, int length, uint8_t threshold,
                      int value52, int ignored1, int ignored2, int ignored3, int value56, uint8_t byte68);
    void SetWindowArea(int x, int y, int width, int length);
    // The process-wide window counter SetWindowArea adds to a window's y
    // back at 0, as a fresh process starts: for tests that run many scanners
    // one after the other in one process.
    static void ResetWindowCounter();
    void SetWindowResolution(int resolution);
    int SendSetWindowCommand();
    int SendGammaCurve(double gamma, int brightness, int contrast);
    int SetRGBLevels(int r, int g, int b, int r2, int g2, int b2, bool waitForPaper);
    int SetRGBLevelsRaw(int r, int g, int b, int r2, int g2, int b2);
    int SetScanOptions9And19(uint8_t value9, unsigned int value19);
    int SendScanCommand(uint8_t windowId);
    int StopScan();
    int ResetScanSystem();
    void DrainScanData();
    int ReadImageData(void* buffer, int length, int& received);

    // Waits after reboot, black level and firmware trace.
    int WaitForModeReadyAfterReboot(int seconds);
    int WaitForScannerReadyAfterReboot(int seconds, bool noSafeModeCheck);
    int WaitForScannerReadyAfterModelChange(int seconds);
    bool ColdRebootIfInSafeMode();
    int WaitWhileState10();
    int WaitForScannerStateRead(int* state, int milliseconds);
    int ReadAndLogBlackLevelStatus();
    int ReadBlackLevelValues(short* values, int length);
    int SetIgnoreBlackLevelErrors(bool ignoreErrors, bool ignoreBlackLevel);
    int DumpFirmwareTrace();

    // The stored window, for callers that build on it.
    int WindowY() const { return m_YOffset; }
    int WindowYResolution() const { return m_YResolution; }
    int ScanCount() const { return m_ScanCount; }

    CInquiryPages& InquiryPages() { return m_InquiryPages; }
    CDiagnostics& Diagnostics() { return m_Diagnostics; }
    CAdjust& Adjust() { return m_Adjust; }
    CScaling& Scaling() { return m_Scaling; }
    CEdgeAdjust& EdgeAdjust() { return m_EdgeAdjust; }
    // The colour matrices; what Remember keeps stays with this object.
    CColorMatrix& ColorMatrix() { return m_ColorMatrix; }

    // Where a data file of this scanner goes: the fixed data folder of its
    // generation and last chassis ("<fixed path><chassis>/") when asked for and
    // switched on, else the given folder (empty: the program's folder); then
    // the sub folder (may be null), and baseName + "." + extension as the file
    // name, made unique in the folder when asked. The fixed-path file is the
    // one beside the program, or the one the search finds. False only when
    // the program's folder is needed and not known.
    bool MakeDataFileLocation(const std::string& extension, const std::string& baseName, std::string& fileName,
                              std::string& folder, const char* subFolder, bool makeUnique,
                              bool fixedPathFileFromProgramFolder, bool useFixedPath);

    // ---- Remembered settings, flash label and setting buffers ----
    // Remember and restore. The whole set fails with error 1034 (remember) or
    // 1035 (restore); the single restores return the bare number 1035.
    int RememberSettings();
    int RestoreRememberedSettings();
    int RememberPosition();
    int RestorePosition(bool useBuffer);
    int RememberBuffer9And2();
    int RestoreBuffer9And2();
    int RememberCorrectionTableByte();
    int RestoreCorrectionTableByte();
    void RememberEdgeAdjustAndSetNeutral();
    void ClearRememberedEdgeAdjust();
    int RestoreAfterCalibrateBasic();

    // Flash: the label is at most 32 characters.
    int StoreToFlash(const char* label);
    int CommitToFlash();
    int ReadFlashLabel(char text[32]);
    int RewriteFlashLabel();

    // Setting buffers and data types.
    int SetLightCurrents(const uint8_t* data, int selector);
    int SetLightLevels(const uint8_t* data, int selector);
    int SetPanchromaticLightCurrents(const uint8_t* data, int selector);
    int SetPanchromaticLightLevels(const uint8_t* data, int selector);
    int Send_PanChromatic_LevelValuesToScanner(const uint8_t* data, int selector);
    int Send_PanChromatic_ValuesToScanner(const uint8_t* data, int selector);
    int SetPanchromaticLevelsFromLightCurrents(int colour, bool restore);
    // Drops the process-wide copy of the light currents that the call above
    // keeps for its restore, so the next colour takes buffer 24 afresh (a
    // restore before that writes nothing).
    static void ForgetSavedLightCurrents();
    int GetLightCurrents(uint8_t* data);
    int GetLightLevels(uint8_t* data);
    int ReadBuffer25(uint8_t* data);
    int GetBuffer25Value(int camera, int colour, bool refresh);
    int GetLineOffsetInches(double& inches);
    int SetLineOffsetInches(double inches);
    int SetEnableGrayToneMatchValues(bool enable);
    // Three gray tones of gray tone match values: page 193 byte 87 bit 1
    // (gray tone match supported) and byte 94 above 2.
    bool Support_GrayToneMatch_3Graytones();
    int ReadBuffer61Flag(bool* on);
    int WriteBuffer62FromPage198();
    int WriteBuffer233();
    int ReadBuffer233(char a[7], char b[7]);
    int WriteScanOption0(uint8_t value);
    int WriteScanOption28(uint8_t value);
    int WriteScanOption29(uint8_t value);
    int ReadScanOption28(bool* value);
    int WriteScanOptionText(const char* text);
    int WriteBuffer241();
    int WriteAndVerifyBuffer246(uint8_t value);
    int ReadBuffer246(int* a, int* b);
    int ReadSubCisValues(int& valuesPerBlock, int* values, int capacity);
    bool GetBuffer13Flag();
    int SetBuffer13Flag(bool on);
    bool GetSwitch129();
    int ClearSwitch129();
    int SetSwitch129();
    int SendDataType133Q6(uint8_t value);
    int SendDataType134(uint8_t value);
    int ReadDataType134Flag(bool* value);
    int SendCalibrateCarriagePosition();
    int SendDataType138(uint32_t value);
    int ReadDataType138(uint8_t* data);
    int Send253Q5();
    int Send253Q16();
    int Send253Q49();
    int Send253Q50();
    int SendDataType253Qualifier18();
    int ReadDataType253Qualifier30();
    int SetBuffer2Item10Off();
    void SetBuffer2Item10On();
    int WriteBuffer9(uint8_t value);
    int ClearBuffer58();
    int WriteTextToLog(const char* text);

    // ---- Stitching, alignment and lens correction ----
    // Stitch values between neighbouring cameras (buffer 1): the byte form,
    // and on pipeline scanners with a wide range the word form. A value out
    // of range is clamped (or moved by one range width) and the write is
    // followed by the result -100.
    int GetStitchValues3(int& a, int& b, int& c);
    int GetExtraStitchValues(int& a, int& b, int& c);
    int SetStitchValues(const int* values);
    int SetStitchValues3(int a, int b, int c);
    int SetExtraStitchValues(int a, int b, int c);
    // The values AB, BC and CD (each already the stitch value plus 8) into
    // bytes 15-17 of the 20-byte stitch record, the rest as read; the first
    // error of the read and the write.
    int WriteStitchValuesPlus8(int ab, int bc, int cd);
    // Window x (1/1200 inch) of the stitch points AB, BC and CD: 1, 2 and 3
    // x the scanner's width (page 193 bytes 28-31) / its camera count; 0 for
    // a point the scanner's cameras do not make (and for all without cameras).
    void GetStitchPositions(int& ab, int& bc, int& cd);
    int GetStitchRanges(int count, int* first, int* last);
    int GetTotalLineWidth(int* width);
    int AutoStitchAndRestoreStitchValues(int option);
    // Worker-thread bodies over {result, running, scanner}: the starter marks
    // the record running and polls IsThreadRunning from its own thread.
    static void AutoStitchThreadBody(ScannerThreadParameter* parameter);
    static void AdjustAndStitchThreadBody(ScannerThreadParameter* parameter);
    static void MarkThreadRunning(ScannerThreadParameter& parameter);
    static bool IsThreadRunning(ScannerThreadParameter& parameter);

    // Vertical CIS alignment (buffer 34, one signed byte per stitch area).
    int ReadBuffer34(uint8_t values[8]);
    int SetCISAlignment(const uint8_t deltas[8], bool addToCurrent, bool noAccumulation);
    // Whole lines per stitch area A/B ... G/H; an alignment the scanner could
    // not take is not written and gives the bare 1036.
    int SetCISAlignment(const double values[7], bool addToCurrent);

    // Lens correction (data type 131): 16 areas per camera of a factor
    // (100000 = none) and a position. -10: not supported, -11: nothing kept.
    bool IsLensCorrectionSupported();
    int ReadLensCorrection();
    int RestoreLensCorrection();
    int WriteLensCorrection(int count, int* factors, const int* positions);
    int SendFlatLensCorrection(int count);
    int SetNeutralLensCorrection();
    int GetLensCorrectionAreaCount(int& count);
    // Fills no more areas than the vectors hold.
    int GetLensCorrectionAreaCount(int& count, std::vector<int>& factors, std::vector<int>& positions);
    int GetLensCorrectionAreasPerCamera();
    void LogLensCorrection(const std::vector<int>& factors, const std::vector<int>& positions);
    const std::vector<int>& LensCorrectionFactors() const { return m_LensCorrectionFactors; }
    const std::vector<int>& LensCorrectionPositions() const { return m_LensCorrectionPositions; }
    // On a pipeline scanner it waits for the paper first; a cancel or a lost
    // scanner there ends it with that result before anything is selected.
    int SelectCorrectionTable(int index);
    int GetCorrectionTableFlag(bool& selected);
    int RememberCorrectionTable();
    int ReselectCorrectionTable();
    int Get_UseLostPixelMask(bool& use);
    int Set_UseLostPixelMask(bool use);
    bool UseStaticStartStop();
    // Camera geometry and patch areas. Camera indices run 0-7 (A-H); an index
    // of 8 or more, or a scanner that claims more than eight cameras where an
    // eight-entry table is filled, gives kCameraIndexTooBig.
    int ReadCameraStartStop(int camera, int* start, int* stop, bool secondArea);
    int ReadCameraStartStopRaw(void* data, int length, bool secondArea);
    int WriteCameraStartStopRaw(const void* data, int length);
    int WriteCameraStartStop(const int* starts, const int* stops, int count);
    int AddCameraStartOffsets(int count, const int* in, int* out);
    int GetCameraStartPixel(int camera);
    int GetCameraStopPixel(int camera);
    int GetCisStart(int camera);
    int GetCisStop(int camera);
    int ReadStartStopItem23(int* starts, int* stops);
    int WriteStartStop(bool second, int start, int stop);
    int ReadScanOption13(int* value);
    int ReadScanOption14(int question, int* answer);
    int ReadPatchAreas(int* whiteStart, int* whiteStop, int* blackStart, int* blackStop, int* white2Start,
                       int* white2Stop, double* white1, double* white2, double* white3, double* white4, double* black1,
                       double* black2, double* black3, double* black4, double* second1, double* second2,
                       double* second3, double* second4, int n);
    int WritePatchAreas(const int* whiteStart, const int* whiteStop, const int* blackStart, const int* blackStop,
                        const int* white2Start, const int* white2Stop, const double* white1, const double* white2,
                        const double* white3, const double* white4, const double* black1, const double* black2,
                        const double* black3, const double* black4, const double* second1, const double* second2,
                        const double* second3, const double* second4, int n);
    int ReadPatchAreasRaw(void* data, int length);
    int WritePatchAreasRaw(const void* data, int length);
    int GetPatchArea(int camera, int* whiteStart, int* whiteStop, int* blackStart, int* blackStop, int* white2Start,
                     int* white2Stop);
    int ReadPatchValues(bool right, double* value1, double* value2, double* value3, double* value4);
    int WritePatchValues(bool right, double value1, double value2, double value3, double value4);
    int ReadPatchValuesPerCamera(double* value1, double* value2, double* value3, double* value4);
    int WritePatchValuesPerCamera(const double* value1, const double* value2, const double* value3,
                                  const double* value4);
    bool HasSecondWhitePatch();
    bool HasScanOption22();
    int GetCameraPixelCounts(int* c0, int* c1, int* c2, int* c3, int* c4, int* c5, int* c6, int* c7);
    int GetCameraPixelCountsArray(int counts[8]);
    // The scanner's cameras and light profile lengths for the backup of its
    // working calibration values (no camera: none are taken).
    CWorkingCalibration::Layout WorkingCalibrationLayout();
    int GetCameraPixelCountsSecondForm(int* c0, int* c1, int* c2, int* c3, int* c4, int* c5, int* c6, int* c7);
    int ReadCameraPixelCountsFromInquiry(int* c0, int* c1, int* c2, int* c3);
    int GetCameraPixels_8(int* counts, int maximum);
    int GetLpfDisplacement(int camera, int colour, int* value);
    int ReadBuffer232(int* value);
    void GetCameraBoundaries(int* b1, int* b2, int* b3);
    bool HasDummyCamera();
    double GetCameraSlotCount();
    // The factor of the pixel offsets the lateral chromatic aberration
    // measures: 1.0 with the CIS flag (page 193 byte 124), else 5.0 for a
    // scanner with a dummy camera and 4.0 for the others.
    double GetPixelScaleFactor();
    bool IsOuterCameraSide(int camera, int side);
    // *line receives the scanned line (delete[] by the caller); positions
    // holds three entries, one per border of the first four cameras.
    int FindDarkGapsAtCameraBorders(unsigned char** line, int* received, int* positions);
    bool CheckAlignmentDelays(const signed char* delays, int count);
    // A scanner opened on a handle does not inherit what an earlier one on
    // the same handle left in the geometry caches.
    static void ForgetGeometryCaches(int handle);

    // Gain and offset transfer (buffer 56). The short tables of the plain
    // forms hold 256 values each.
    int SendGainOffset(CGainOffset* values, int sequenceNumber);
    int ReadGainOffset(CGainOffset* values);
    int ReadGainOffset24(short* gains, short* offsets);
    int ReadGainOffset32(short* gains, short* offsets);
    int ReadGainOffset(short* gains, short* offsets, int* count);
    int ReadGainOffsetAll(short* gains, short* offsets);
    int ReadGainOffsetFull(short* gains, short* offsets, int* count);
    int WriteGainOffset32(const short* gains, const short* offsets);
    int WriteGainOffsetFile(const char* path);

    // Calculation list (buffer 225) and scan options 0 and 9. A list is
    // written once per InitCalculations (or enable-all operation); a second
    // write throws the error text.
    void InitCalculations(AddList* list);
    int EnableCalculations(const AddList* list, const std::string& caller);
    int GetEnabledCalculations(AddList* list);
    int EnableAllCalculations(bool on);
    void EnableAllCalculations_LeavingProgram();
    int EnableAllCalculations_LeavingProgram(bool on);
    int WriteScanOption9(unsigned char value);
    int ReadScanOption9(bool* value);
    int ReadScanOption0(bool* value);

    // ---- Camera motors (SEND data type 248) and diagnostic captures ----
    // Motor states: 0 last command failed, 1 running forward, 2 running
    // backward, 3 stopped, 17 / 18 moved forward / backward by a distance.
    // A camera outside 0-7 (A-H) gives kCameraIndexTooBig before anything is
    // sent or stored; a single move beyond 1000 gives -1.
    int StartCameraMotorForward(int camera);
    int StartCameraMotorBackward(int camera);
    int StopCameraMotor(int camera);
    int StopAllCameraMotors();
    int MoveCameraMotor(int camera, int distance);
    int MoveCameraMotorForward(int camera, int distance);
    int MoveCameraMotorBackward(int camera, int distance);
    // Repeats the run command of every running motor on each call made more
    // than one second after the first call; true when it sent one.
    bool RefreshCameraMotors();
    int GetCameraMotorState(int camera) const;
    // Milliseconds since this object was made, 31 bits (the clock of the
    // analyses' stability tracking).
    uint32_t GetMsClock() const;

private:
    int SendCameraMotor(int qualifier, const uint8_t* data, int length);
    int SetCameraMotorState(int camera, int qualifier);
    int MoveCameraMotorInSteps(int camera, int distance);
    // Milliseconds after construction of the first refresh; -1 before it.
    int64_t m_MotorFirstRefresh = -1;

private:
    int WriteItem235(const uint8_t* area, int length);
    int CameraCountForTable();
    int ReadSecondItemFlag(int item, bool* flag);
    // The table of 24 or 32 values the inquiry page announces, read with
    // the given form of the 32-value read.
    int ReadGainOffsetTable(short* gains, short* offsets, int* count, int (CScanner::*read32)(short*, short*));
    // One camera's start or stop from a process-wide geometry table; the
    // table is read again (by `fill`, given the camera count) when the
    // resolution or the scanner changed since it was filled.
    int GeometryTableEntry(int camera, scannerimpl::GeometryCache& table, bool stop,
                           const std::function<void(int cameras)>& fill);

private:
    int Rule(int result);
    int StatusRead(uint8_t* buffer, int length, int& received);
    // The status fix-ups of the readers that feed other code.
    int FixedStatusRead(uint8_t* buffer, int length, int& received);
    int ReadItem235(uint8_t* area, int item, int length);
    int ModeBit(int mode);
    int ModeResolution(int bit);
    int ReadBuffer14(uint8_t* area);
    int PaperWaitTimeout(uint64_t start);

    // Members in the order of the class's layout; the flags that test code
    // sets are public.
    int m_CameraMotorState[8];

public:
    bool m_bPaperHandlingOff;

private:
    int m_SelectedResolution;

public:
    bool m_bFixedFeedResolution;
    bool m_bYResolutionOverridePending;
    int m_YResolutionOverride;

private:
    StoredVariables m_StoredVariables;

public:
    bool m_bReportNoPaper;

private:
    std::vector<RegisteredScanner> m_scanners;

public:
    bool m_bUse_CIS_LightOff;
    bool m_bUse_CIS_LightOff_Row2;
    bool m_bCheckLightOffRows;

private:
    int m_WindowKind;
    int m_XResolution;
    int m_YResolution;
    int m_XOffset;
    int m_YOffset;
    int m_Width;
    int m_Length;
    uint8_t m_Threshold;
    int m_WindowValue52;
    int m_WindowValue56;
    uint8_t m_WindowByte68;
    bool m_bWindowColourFlag;
    uint8_t m_WindowByte82;
    int m_ErrorNo;
    int m_hScanner;
    bool m_bLibraryOpened;
    bool m_bScannerOpened;
    int m_ScanCount;
    int m_BlackLevelLoggedScanCount;

public:
    bool m_bNoFirmwareTrace;
    // The run's temporary folder, with its closing slash; the run sets it
    // before the first task (tasks keep their progress file and backups there).
    std::string m_TempFolder;

private:
    CScannerInterface m_ScannerInterface;
    CInquiryPages m_InquiryPages;
    CGhost m_Ghost;
    CDiagnostics m_Diagnostics;
    CAdjust m_Adjust;
    CEdgeAdjust m_EdgeAdjust;
    CColorMatrix m_ColorMatrix;
    CScaling m_Scaling;
    CLinearity m_Linearity;
    bool m_bCorrectionTableSelected;
    std::vector<int> m_LensCorrectionFactors;
    std::vector<int> m_LensCorrectionPositions;
    uint64_t m_MotorClockStart;
    bool m_bCalculationsInitialised;

public:
    // Set by the software oscilloscope when it closes: the first always, the
    // second when the 32-bit value of inquiry page 192 at byte 191 has its
    // top bit set (or, when it cannot be read, on family 11). Nothing in
    // this object reads them.
    bool m_bOscilloscopeClosed = false;
    bool m_bOscilloscopeClosedSecond = false;
};

bool IsBit2Set(int value);
int ObjectPositionOnHandle(int handle, int function, int position);
void PauseOneMinute();

// Numeric helpers of the gain/offset measurements: halves round away from
// zero; the sample means take data[first], data[first + step] ... up to index
// last and give 0 without a sample.
int RoundToInt(double x);
double AverageOfSamples(const unsigned char* data, int first, int last, int step);
double UpperHalfMean(const unsigned char* data, int first, int last, int step);
