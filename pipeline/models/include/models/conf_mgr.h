// CConfMgr: what a scanner model tells the image pipeline and the scanner
// library (stages, switches, sensor layouts, memory and stored-calibration
// sizes) and the simulated inquiry pages and reads of a scanner without
// hardware. Every model is a class derived from it (conf_mgr_models.h).
//
// Failures are thrown as plain message texts (const char*); nothing is logged.
#pragma once
#include <vector>

#include "models/conf_types.h"

namespace pipral {

// Number of the model in the catalogue; -1 for the family base classes.
enum class eModelId : int;

class CConfMgr {
public:
    CConfMgr();
    CConfMgr(const CConfMgr&) = default;
    CConfMgr& operator=(const CConfMgr&) = default;

    // Virtual operations in their slot order; the scanner library calls them
    // through the virtual table.
    virtual ~CConfMgr();
    virtual const char* GetFamilyName();
    virtual eConfShift GetConfigurationShift();
    virtual int GetCoarseDelay_100mm();
    virtual void GetApplicableCalculations(bool add[kNrCalcs]);
    virtual bool HasMissingGapPixels();
    virtual bool HasSegments();
    virtual bool HasLostPixels();
    virtual bool HasPipelineOffsets_Etc();
    virtual bool PixelMgtIsDoneInFW();
    virtual int GetNrCameraPerBoard();
    virtual bool HasUpsampledControlRAM();
    virtual bool SupportsSpecialFlash();
    virtual int GetNrSegments();
    virtual int GetNrSubSegments();
    virtual bool GetSegment(int dpi, eScanMode mode, int camera, int segment, tSegment* out);
    virtual bool GetCameraLayout(int dpi, int camera, tCameraLayout* out);
    virtual bool GetAreaLayout(int dpi, int camera, eAreaType area, int* first, int* last, int* count);
    virtual bool GetPixelsPerSubSegment(int dpi, int segment, int subSegment, int* pixels);
    virtual bool GetMissingGapPixels(int dpi, std::vector<tPixelRange>* ranges);
    virtual int GetStitchArea(int dpi);
    virtual int GetNrLasers();
    virtual int GetExpectedNrSF();
    virtual int GetExpectedSFSize(eDataType type, eSFVersion version);
    virtual void SetMaxRes(int dpi);
    virtual bool GetPatchAvailable(eAreaType area);
    virtual int GetCenterOffset();
    virtual eLGOType GetLGOType();
    virtual eLinearityType GetLinearityType();
    virtual eScannerType GetScannerType();
    virtual int GetSharedMemorySize(eMemoryMode mode);
    virtual bool SupportsKeepAlive();
    virtual eOddEvenPixels OddEvenPixelRearrangeNeeded(int dpi, eScanMode mode, int* gap);
    virtual int GetKPLateLeftToZeroOffset(int dpi);
    virtual bool HasExtendedThicknessSupport();
    virtual int GetThickStitchDefaultValue(int dpi);
    virtual double GetUnstitchedFactor();
    virtual eSide GetPaddingSide();
    virtual bool GetOddEvenPaddingRightToLeft();
    virtual void GetFilterPars(tFilterPars* out);
    virtual int GetGammaSlopeLimit();
    virtual void AdjustCFC(bool on, int depth);
    virtual void DisableLA();
    virtual void DisableLCM();
    virtual void SetBinning(unsigned char code);
    virtual int MatchDpiToPhysicalDpi(int dpi);
    virtual int MatchDpiToMarketingDpi(int dpi);
    virtual int GetRestrictedDpiX(int dpi);
    virtual int GetRestrictedDpiY(int dpi);
    virtual int ExtendScanHeight(int dpi);
    virtual bool SupportIndependentDPIxy();
    virtual void SetHideCtrlRamArtifacts(bool on);
    virtual bool GetHideCtrlRamArtifacts();
    virtual bool GetAreaToFix(int dpi, std::vector<tPixelRange>* ranges);
    virtual eSimulateScanner SIM_GetSimType();
    virtual void SIM_SetModeSupport(eModeSupport support);
    // Fills `length` bytes of `page` (never more) with the simulated page.
    virtual void SIM_InquiryPage(unsigned char* page, unsigned char length, unsigned char pageCode);
    // Answers a READ: `returned` never exceeds the bytes written; a call
    // whose answer does not fit `length` is refused with `returned` 0.
    virtual void SIM_ScanRead(unsigned char* data, int length, unsigned char dataType, unsigned short qualifier,
                              int* returned);
    virtual void SIM_ScanReadBuffer(unsigned char* data, unsigned char mode, unsigned char bufferId, uint32_t offset,
                                    uint32_t length);
    virtual void SIM_SetExpectedBytesPerLine(int index, int bytesPerLine);
    virtual void SetNrCam(int cameras);
    virtual eEHAorALESupportType EHAorALESupport();
    virtual bool Get600dpiIsAlways8bits();
    virtual bool Get1200dpiIsAlways16bits();
    virtual bool UseLiveAlignmentV2();
    virtual bool SupportsFlashFilesOnDisc();
    virtual bool WorkaroundSawToothIssue();
    virtual bool RequireSameSizesOverlap();
    virtual bool IsTableScanner();
    virtual bool GetHas16BitOutputSupport();
    virtual eStopStartAction GetStopStartAction();
    virtual int GetNrOfGarbageLinesAtStartOfScan();
    // Refused (with a message, nothing changed) for a model without CIS cameras.
    virtual void SetNeedsBCOForDriftCorrection(bool on);
    virtual bool HasBatchModeSupport();

    // Copies the serial number up to its terminator, at most 12 characters.
    void SetSerialNumber(const char* text);
    const char* GetSerialNumber() const;
    // A scanner that delivers gray itself needs no colour-to-gray stage.
    void SetGraySupport(bool graySupport);

    // Catalogue number of the model, or -1 for a family base class.
    int ModelIndex() const { return m_ModelIndex; }
    // Number of cameras: the model's until SetNrCam; 0 for a family base class.
    int GetNrCam() const { return m_NrCam; }

protected:
    // Sets every field to the catalogue values of the model.
    void ApplyModel(eModelId model);
    void SetFamilyName(const char* name);
    // Camera layout as the sum of the segments (gray and colour must agree).
    bool SumSegments(int dpi, int camera, tCameraLayout* out);

    char m_FamilyName[32];
    eConfShift m_ConfShift;
    int m_CoarseDelay;
    bool m_Add[kNrCalcs];
    bool m_UpsampledControlRAM;
    bool m_MissingGapPixels;
    bool m_LostPixels;
    bool m_PipelineOffsets;
    bool m_PixelMgtInFW;
    int m_NrCameraPerBoard;
    bool m_SpecialFlash;
    int m_NrSegments;
    int m_NrSubSegments;
    int m_MaxRes;
    int m_CenterOffset;
    bool m_PatchAvailable[kNrAreaTypes];
    eSimulateScanner m_SimNumber;
    unsigned char m_NrCam;
    unsigned char m_Binning;
    int m_OpticalResolution;
    unsigned char m_SimPageC4;
    eModeSupport m_SimModeSupport;
    int m_PixelsPerCamera;
    double m_ScanWidthC6;
    double m_ScanWidthC1;
    char m_SimC1Byte66;
    unsigned char m_SimC1Byte127;
    double m_MemoryFactor;
    int m_SimBytesPerLine;
    int m_WorkerThreads;
    unsigned char m_SimInquiryBytes[8];
    eLGOType m_LGOType;
    eScannerType m_ScannerType;
    bool m_ExtendedThickness;
    double m_ThickStitchMm;
    tFilterPars m_FilterPars;
    int m_GammaSlopeLimit;
    double m_UnstitchedFactor;
    bool m_IndependentDpiXY;
    bool m_HideCtrlRamArtifacts;
    bool m_KeepAlive;
    eEHAorALESupportType m_EHAorALE;
    bool m_600dpiAlways8bits;
    bool m_1200dpiAlways16bits;
    bool m_OddEvenPaddingRightToLeft;
    bool m_FlashFilesOnDisc;
    bool m_SawToothWorkaround;
    bool m_SameSizesOverlap;
    bool m_16BitOutput;
    eStopStartAction m_StopStartAction;
    int m_GarbageLines;
    bool m_NeedsBCOForDrift;
    bool m_BatchMode;

private:
    int m_ModelIndex = -1;
};

// Does nothing; the scanner library calls it between scans.
void CheckHeap();

// Source of the number of practical processors (the pipeline's processor
// rule); the worker threads of a manager are that number minus 1, at most 32,
// taken at construction. Null restores the built-in rule (logical processors,
// times 3 when there is more than one).
using PracticalProcessorsFn = int (*)();
void SetPracticalProcessorsSource(PracticalProcessorsFn source);

}  // namespace pipral
