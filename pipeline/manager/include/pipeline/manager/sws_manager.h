// The pipeline manager: owns the software pipeline of one opened scanner.
// It keeps what the client tells it about the next scan (SET WINDOW, black
// and white points, enable lists, notifications, bit modes, paths), builds
// the processor chain (CSWS, or CSuperSWScanner with light cycles), and
// before every scan decides which stages run, adapts the window to the model
// and lays out the line mask that selects the camera pixels.
//
// Failures are raised through CLog::Error (CPipralError); SetWindowBuffer
// answers 9730 for a window it can not serve, without throwing. All
// operations come from the client's thread while no scan runs.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/im_par.h"
#include "data/line_mask.h"
#include "data/scanner_data_col.h"
#include "models/conf_mgr.h"
#include "pipeline/base/unit.h"
#include "pipeline/livestitch/stitch_filter.h"
#include "pipeline/base/utilities.h"
#include "pipeline/pipral.h"

class CSWS;
class CSuperSWScanner;
struct tBuffer;

// Bit mode: scan mode (image composition 2 grey, 5 colour) and bits per pixel.
struct tBitMode {
    int ScanMode;
    int NrBits;
    bool operator==(const tBitMode&) const = default;
};

struct tSpeedRequirement {
    int Dpi;
    int Speed_1200;
    bool Color;
};

// Live-stitch request of the client: 1 on, 2 off, 0 leave.
enum tLiveStitchMode : int { eLiveStitchLeave = 0, eLiveStitchOn = 1, eLiveStitchOff = 2 };

// Which side of the chain GetBytesPerCamera reads (1: output, else input).
enum eEnds : int { eInputEnd = 0, eOutputEnd = 1 };

// Result of a window the pipeline can not serve (asc 0x26, ascq 0x02).
inline constexpr int kSetWindowRefused = 9730;
inline constexpr int kNrNotifications = 10;

// The manager is the owner of the data sets it creates: their notifications
// (a new mode, matrices, linearity points ...) raise its flags.
class CSWS_Manager : public CUnit, public pipral::IDataNotify {
public:
    CSWS_Manager(uint64_t sharedMemorySize, const char* name, pipral::IScannerDataCol* scannerData,
                 pipral::CLineMask* lineMask, eMemoryMode memoryMode, pipral::CConfMgr* confMgr,
                 bool applyFirstMode);
    ~CSWS_Manager() override;
    CSWS_Manager(const CSWS_Manager&) = delete;
    CSWS_Manager& operator=(const CSWS_Manager&) = delete;

    // ---- building and running the chain ----
    void Init(bool input16Bit, bool calc16Bit, int calcMode, bool output16Bit, int* scanCounter);
    void CheckForFunctionality();
    // selector: handed to the chain's SetMaxNrLines; oddEven: eOddEvenPixels.
    int SetupForScan(int selector, int oddEven);
    using CUnit::SetupForScan;
    int QuickSetupForScan() override;
    int SetOddEvenPixels(int type, unsigned char* list, int length) override;
    void Start() override;
    bool Stop();
    bool IsIdle();
    tBuffer* AllocateWriteBuffer() override;
    void SubmitWriteBuffer() override;
    // The chain's read side (reader: pipe index of a split pipeline).
    tBuffer* AllocateReadBuffer(int reader) override;
    tBuffer* AllocateWriteBufferWithin(uint32_t timeoutMs) override;
    tBuffer* AllocateReadBufferWithin(int reader, uint32_t timeoutMs) override;
    void SubmitReadBuffer(int bytesRead, int reader);
    using CUnit::SubmitReadBuffer;

    // ---- notifications and read-outs ----
    // Sets the flag with that index (0 .. 9); served at the next SetupForScan.
    void Notify(int item);
    // The data model's notifications: the same flags as the facade's.
    void Notify(pipral::eNotification item) override { Notify(static_cast<int>(item)); }
    bool GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline() const;
    uint8_t GetExposuresPerLine() const { return m_exposuresPerLine; }
    int GetNrLinesLostInConversion() const { return m_NrLinesAdded; }
    void GetCurrentScanParameters(pipral::CImPar& out) const;
    const pipral::CImPar& ScanParameters() const { return m_ScanParameters; }

    // ---- enable lists ----
    void AddCalculations(const bool list[32]);
    void SetPermanent(const eEnableCalc list[32]);
    void GetPermanent(eEnableCalc list[32]) const;
    void SetVolatile(const eEnableCalc list[32]);
    void GetVolatile(eEnableCalc list[32]) const;
    const bool* GetAddList() const { return m_AddList; }
    const bool* GetFunctionalList() const { return m_FunctionalList; }
    const bool* GetActivatedList() const { return m_ActivatedList; }

    // ---- modes ----
    void SetUseMode(int opticalResolution);
    int GetUseMode() const;
    bool ApplyMode(int resolution);
    bool ApplyModeByIndex(int index);
    int GetCurrentModeIndex();
    void RememberMode();
    void ReSetMode();
    // Mode choice for a horizontal resolution (per scan or the fixed mode).
    void ChooseModeForDpiX(int dpiX);
    bool SetUseLiveAlignmentV2(bool version2);

    // ---- bit modes and speed ----
    void AddBitModeAvailable(tBitMode mode);
    // The available entry must exist and a to-use entry of that scan mode;
    // false otherwise.
    bool WriteBitModeToUse(tBitMode mode);
    // Bits of the to-use entry of mode->ScanMode; false when none.
    bool ReadBitModeToUse(tBitMode* mode) const;
    const std::vector<tBitMode>& BitModesToUse() const { return m_BitModesToUse; }
    const std::vector<tBitMode>& BitModesAvailable() const { return m_BitModesAvailable; }
    void AddSpeedRequirement(int dpi, int speed1200, bool color);
    int GetSpeedRequirement(bool color, int dpi) const;

    // ---- 48-bit TIFF output ----
    void SetFilePath48BitTiff(const wchar_t* path);
    void SetFilePath48BitTiff_ICC(const wchar_t* path);
    void SetFilePath48BitTiff_UseBigTiff(bool big) { m_FilePath48BitTiff_UseBigTiff = big; }
    bool GetFilePath48BitTiff_UseBigTiff() const { return m_FilePath48BitTiff_UseBigTiff; }
    const wchar_t* GetFilePath48BitTiff() const { return m_FilePath48BitTiff; }
    const wchar_t* GetFilePath48BitTiff_ICC() const { return m_FilePath48BitTiff_ICC; }

    // ---- scanner data, line mask, chain ----
    pipral::IScannerDataCol* GetScannerRef();
    pipral::CLineMask* GetLineMaskRef() { return m_pLineMask; }
    bool ScannerDataGiven() const { return m_bScannerDataGiven; }
    bool LineMaskGiven() const { return m_bLineMaskGiven; }
    CSWS* GetVAD() const { return m_pVAD.get(); }
    CSuperSWScanner* GetSuperVAD() const;
    bool IsInited() const { return m_bInited; }
    int GetNrProcessors() const { return m_NrProcessors; }
    int GetNrCameras() const { return m_NrCameras; }
    eMemoryMode GetMemoryMode() const { return m_MemoryMode; }
    const char* GetName() const { return m_Name; }
    pipral::CConfMgr* GetConfMgr() const { return m_pConfMgr; }

    // ---- performance test and scan-settings line ----
    void DoPerformanceTest(bool parallel);
    // The settings of this scan as one CSV row, appended to `text` (which the
    // caller starts with "scanScan, "); never longer than 2000 characters.
    void AppendScanSettings(std::string& text, int dataType);

    // ---- window adaptation, black and white points ----
    int SetWindowBuffer(unsigned char* buffer, int length);
    void SetBWPointBuffer(const unsigned char* buffer, int length);
    bool CheckScanParametersWithScanner();
    bool HasNeutralBWPoints() const { return m_bHasNeutralBWPoints; }

    // ---- line mask and control RAM ----
    void InitLineMask();
    void ReinitLineMask();
    void CalcLineMaskAllRealPixels();
    void CalcLineMaskStitchedUnstitched();
    int GetPaddingPixels(int side) const { return side == 0 ? m_PaddingLeft : m_PaddingRight; }
    // Allocates the two per-camera arrays once (the facade's first
    // CalcControlRAMBuffer); later calls keep them.
    void AllocatePerCameraArrays(int nrCameras);
    int* GetControlRAMBytesPerCamera() { return m_pControlRAMBytesPerCamera.empty() ? nullptr : m_pControlRAMBytesPerCamera.data(); }
    int GetNrPerCameraEntries() const { return static_cast<int>(m_pControlRAMBytesPerCamera.size()); }
    // The facade's CalcControlRAMBuffer: the line mask writes the buffer, then
    // padding correction, lost-pixel correction (when lostPixels), the dump
    // and the burst report.
    void CalcControlRAMBuffer(int nrCam, int* pOffset, int* pLength, unsigned char* buffer, int bufferLength,
                              bool upsampled, bool lostPixels, bool cameraPairs, int oddEven, int oddEvenGap,
                              int bytesPerSample, unsigned char* oddEvenBits);
    void CorrectControlRAMForPadding(unsigned char* buffer, int length, bool pairedBits, int oddEven);
    void CorrectControlRAMForLostPixels(unsigned char* buffer, int length, bool pairedBits);
    void LogBurstReport();
    // Bytes per camera of the chain's output (ends 1) or input; count gets the
    // number of cameras. Null before the per-camera arrays exist.
    int* GetBytesPerCamera(int ends, int* count);

    // ---- client settings stored for the chain and the set-up ----
    void SetLightCycleSupport(uint8_t several, uint8_t count);
    void SetScanPhysicalWidthAndDpiAllowed(bool allowed);
    bool IsScanPhysicalWidthAndDpiAllowed() const { return m_bScanPhysicalWidthAndDpiAllowed; }
    void SetBufferSize(int bytes) { m_BufferSize = bytes; }
    int GetBufferSize() const { return m_BufferSize; }
    void SetSetWindowSizes(int minimum, int maximum);
    void GetSetWindowSizes(int& minimum, int& maximum) const;
    void StitchedImageRequested(bool on) { m_bStitchedImageRequested = on; }
    bool GetStitchedImageRequested() const { return m_bStitchedImageRequested; }
    void AllRealPixelsRequested(bool on) { m_bAllRealPixelsRequested = on; }
    bool GetAllRealPixelsRequested() const { return m_bAllRealPixelsRequested; }
    void SetShowNonImagePixels(bool on) { m_bShowNonImagePixels = on; }
    bool GetShowNonImagePixels() const { return m_bShowNonImagePixels; }
    void ScanBrailleBottomTurnOfTop() { m_bBrailleBottom = true; }
    void ScanBrailleTopTurnOfBottom() { m_bBrailleTop = true; }
    void SetLiveStitchMode(int request) { m_LiveStitchRequest = request; }
    void IsConverting(bool on) { m_bConverting = on; }
    bool GetConverting() const { return m_bConverting; }
    void SetMaxScanBufferLength(uint8_t length) { m_MaxScanBufferLength = length; }
    uint8_t GetMaxScanBufferLength() const { return m_MaxScanBufferLength; }
    uint8_t GetLightOffSelection() const { return m_LightOffSelection; }
    bool GetNotificationFlag(int item) const;

private:
    [[noreturn]] void Raise(int line, const std::string& message);
    pipral::IScannerData* Data0();
    void ComputeActivatedList(int oddEven);
    // The colour space conversion is of use for this scan: the colour space's
    // matrix of the current mode is no identity, or a colour scan asks for a
    // saturation other than 0 and 100.
    bool ColorSpaceConversionFunctional();
    void ServeNotification(int item);
    void AdvanceFileNumber();
    int CheckWidthAndResolutionLimits(int dpiX, int dpiY, int width);
    int CheckImageCompositionAndBitMode(int composition, int bitsPerPixel);
    int ChooseBitDepth(int composition, int outputBits, int* inputBits);
    int PixelSelection(int widthPix, int offsetPix, int opticalResolution);
    void SelectPatchPixels();
    void CountPaddingPixels();
    void ReportRequestedPixels(int selected, int requested);
    void ClipAgainstOtherAreas(int cam, int* start, int* end, bool* inTheWay);
    bool OverlapStageActive() const;

    int m_NrProcessors;
    bool m_bInput16Bit = false;
    bool m_bCalc16Bit = false;
    int m_CalcMode = 0;
    int m_BufferSize = -1;
    std::unique_ptr<CSWS> m_pVAD;
    pipral::IScannerDataCol* m_pScannerDataCol;
    std::unique_ptr<pipral::CScannerDataCol> m_ownScannerDataCol;
    pipral::CConfMgr* m_pConfMgr;
    bool m_bScannerDataGiven;
    bool m_bLineMaskGiven;
    int m_RememberedModeIndex = -1;
    uint8_t m_LightCycleSupport[2] = {0, 0};
    bool m_bScanPhysicalWidthAndDpiAllowed = false;
    uint64_t m_SharedMemorySize;
    char m_Name[32] = {};
    eMemoryMode m_MemoryMode;
    pipral::CLineMask* m_pLineMask;
    std::unique_ptr<pipral::CLineMask> m_ownLineMask;
    std::unique_ptr<pipral::CDataLog> m_dataLog;
    bool m_bStitchedImageRequested = true;
    bool m_bAllRealPixelsRequested = false;
    bool m_bShowNonImagePixels = false;
    bool m_AddList[32] = {};
    bool m_FunctionalList[32] = {};
    eEnableCalc m_CalcPermanentEnableList[32];
    eEnableCalc m_CalcVolatileEnableList[32];
    bool m_ActivatedList[32] = {};
    bool m_bBlurredStitching = false;
    pipral::CImPar m_ScanParameters;
    int m_factor8BitOutput = 1;
    int m_requestedColorsPerPixel = -1;
    int m_setWindowSpeed = 255;
    int m_NrLinesAdded = 0;
    std::vector<int> m_pControlRAMBytesPerCamera;
    std::vector<int> m_pBytesPerCamera;
    int m_NrCameras = 0;
    int m_ModeToUse = -1;
    bool m_bInited = false;
    std::vector<tBitMode> m_BitModesToUse{{2, 0}, {5, 0}};
    std::vector<tBitMode> m_BitModesAvailable;
    int m_MinSetWindowSize = 0;
    int m_MaxSetWindowSize = 0;
    std::vector<tSpeedRequirement> m_SpeedRequirements;
    wchar_t m_FilePath48BitTiff[400] = {};
    wchar_t m_FilePath48BitTiff_ICC[400] = {};
    bool m_FilePath48BitTiff_UseBigTiff = false;
    bool m_bHasNeutralBWPoints = true;
    bool m_bBrailleBottom = false;
    bool m_bBrailleTop = false;
    uint8_t m_LightOffSelection = 0;
    bool m_Notifications[kNrNotifications] = {};
    bool m_bConverting = false;
    bool m_bApplyFirstMode;
    uint8_t m_MaxScanBufferLength = 0;
    // The pipes' meeting place of the live stitching stages: the chain's run
    // record, which those stages take as their exchange.
    std::unique_ptr<LiveStitch::tLiveStitchExchange> m_LiveStitchExchange;
    int m_LiveStitchRequest = 0;
    uint8_t m_exposuresPerLine = 1;
    uint32_t m_LightCycleMask = 0;
    int m_PaddingLeft = 0;
    int m_PaddingRight = 0;
    struct tSetupRecord {
        int IdxStart, IdxEnd, Left, Right;
    };
    std::vector<tSetupRecord> m_SetupRecords;
};
