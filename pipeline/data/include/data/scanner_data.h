// One scanner-data set: everything the pipeline must know about the attached
// scanner, per light cycle. The pipeline driver calls the operations of
// IScannerData by their position in the table of virtual functions, so their
// order is fixed; new operations go after the last one.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/mode_data.h"

namespace pipral {

using QlnResult = int32_t;

// Values are spelled out and start at 1, so a zeroed integer matches none of these items. The
// enumeration is unscoped: its names land directly in the namespace pipral, where another eMode or
// eAreas would clash, and a value turns into an int without a cast.
enum eNotification : int {
    eCSCMatrix = 1, eAreas = 2, eMode = 3, eRandomStitchLimits = 4, eCameraCoarseDelay = 5,
    eCameraFineDelay = 6, eStitchValues = 7, eLinearityPoints = 8, eDummyPatchRef = 9,
};

// Receives the data model's notifications (the pipeline manager).
class IDataNotify {
public:
    virtual ~IDataNotify() = default;
    // The call carries only the kind of item, with no camera, mode or new value, so a receiver
    // that needs the data has to read it back from the data set.
    virtual void Notify(eNotification item) = 0;
};

// A caller that goes by slot gets no help from the compiler: removing, inserting or swapping a
// function makes it run a neighbour with the wrong arguments. Changing the parameters or return
// type of an existing function is just as harmful, even when its position stays the same.
class IScannerData {
public:
    virtual bool ApplyMode(int opticalResolution) = 0;
    virtual int GetCameraLiveStitch(int iCamNr) = 0;
    virtual int GetCameraLiveStitchAtDpi(int iCamNr, int dpi) = 0;
    // The result travels through a std::vector reference, so caller and implementation must be
    // built with the same standard library and compatible settings. A different vector layout on
    // one side would corrupt memory even though the slot is right.
    virtual void GetPixelsToAdd(int iCamNr, std::vector<tPixelRange>& out) = 0;
    virtual void GetPixelsToRemove(int iCamNr, std::vector<tPixelRange>& out) = 0;
    // The question is asked per area and not per camera, which matches the single flag per area
    // that CScannerData keeps in m_bPatchAvailable.
    virtual bool GetPatchAvailable(eAreaType area) = 0;
    virtual bool IsPatchCalibrated(eAreaType area) = 0;
    // An array parameter is really a plain pointer, so the bound is not checked. The caller has to
    // provide room for kNrAreaTypes entries itself.
    virtual void GetListOfAreas(int iCamNr, eAreaType out[kNrAreaTypes]) = 0;
    virtual void GetLogicalArea(int iCamNr, eAreaType area, int* start, int* end) = 0;
    virtual void GetStitchLimits(int iCamNr, int* left, int* right) = 0;
    // A layout is addressed by camera, scan mode and segment together. The five outputs come in
    // the same order as the inputs of SetSegmentLayout, and since they are all int pointers,
    // swapping two of them still compiles.
    virtual void GetSegmentLayout(int iCamNr, int iScanMode, int iSgNr, int* SgTotalPixels, int* Ref, int* DummyStart,
                                  int* ImagePixels, int* DummyEnd) = 0;
    virtual int GetNrSegments(int iCamNr) = 0;
    virtual int GetNrTotalPixels(int iCamNr) = 0;
    virtual int GetMinDpiX() = 0;
    virtual int GetMinDpiY() = 0;
    virtual int GetLostPixels(int iScanMode, int end) = 0;
    virtual void SetColorsPerPixel(int colors) = 0;
    virtual int GetMinScanWidth() = 0;
    virtual int GetRestrictedDpiX() = 0;
    virtual bool HasLineDelay() = 0;
    virtual int GetPatchPreLinesDistance() = 0;
    virtual int GetMaxLineDelay() = 0;
    virtual int GetMaxCamDelayForCurrentMode() = 0;
    virtual bool GetCalibratePreLinesPatches() = 0;
    virtual bool IsCSCIdentity(int colorSpace) = 0;
    virtual bool HasMissingGapPixels() = 0;
    virtual void SetRestrictedDpiX(int dpi) = 0;
    virtual uint8_t GetMaximumExposuresPerLine() = 0;
    // The count is one byte, so a larger number is cut down at the call: 256 arrives as 0 and 257
    // as 1. Check the range before converting an int to this parameter.
    virtual void SetMaximumExposuresPerLine(uint8_t n) = 0;
    virtual int GetNrCam() = 0;
    virtual int GetNrLasers() = 0;
    virtual int GetNrModes() = 0;
    virtual int GetAppliedMode() = 0;
    virtual void SetPatchAvailable(eAreaType area, bool available) = 0;
    virtual int GetLGOType() = 0;
    virtual int SetLGOType(int type) = 0;
    virtual int GetLinearityType() = 0;
    virtual int SetLinearityType(int type) = 0;
    // The resolution and the position of a mode are separate arguments, both of type int. Swapping
    // them compiles, so check the order at each call.
    virtual bool AddMode(int index, int opticalResolution, uint8_t binning) = 0;
    virtual void SetPixelShiftOffset(int offset) = 0;
    virtual int GetNrRealPixels(int iCamNr) = 0;
    virtual int GetOpticalResolution() = 0;
    // Both spans go in as start and length, while GetLogicalArea and GetPhysicalArea hand them
    // back as start and end. Output of those getters therefore cannot be passed straight in: the
    // length must first be worked out from the two positions.
    virtual void SetAreaLayout(int iCamNr, eAreaType area, int StrtPhys, int LenPhys, int StrtLog, int LenLog) = 0;
    virtual QlnResult SetShielding(bool shield) = 0;
    virtual int GetDummyPatchRef(int iCamNr, eAreaType area, int colour) = 0;
    virtual void GetOrgPhysicalArea(int iCamNr, eAreaType area, int* start, int* end) = 0;
    virtual int GetModeByIndex(int index) = 0;
    virtual void SetCameraDelay_100mm(int delay) = 0;
    virtual void SetCameraCoarseDelay(int iCamNr, int delay) = 0;
    virtual eModeSupport GetModeSupport() = 0;
    virtual int GetSumOfTotalPixels() = 0;
    virtual int GetRealOpticalResolution() = 0;
    virtual int SetScannerType(int type) = 0;
    virtual void SetCenterLoad(bool centerLoad) = 0;
    virtual void SetCenterOffset_1200(int offset) = 0;
    virtual void SetNrModes(int n) = 0;
    virtual void SetNrCam(int n) = 0;
    virtual void SetNrLasers(int n) = 0;
    virtual void SetPhysicalWidth(int width) = 0;
    virtual void SetOrgScanWidth(int width) = 0;
    virtual void SetMinScanWidth(int width) = 0;
    virtual void SetAllowedScanWidth(int width) = 0;
    virtual int GetPhysicalWidth() = 0;
    virtual int GetOrgScanWidth() = 0;
    // The pointer says nothing about how many factors it leads to; nrFactors is the only statement
    // of the length, so it must not exceed what the caller's array really holds.
    virtual void SetLocalXScalingFactors(int iCamNr, int nrFactors, const tLocalFactor* factors) = 0;
    virtual void GetLocalXScalingFactors(int iCamNr, int nrFactors, tLocalFactor* out) = 0;
    // The flag bCalibrationValues is part of the address of a curve, next to camera and colour.
    // Code that reads back what it stored with SetLinearity must pass the same flag in both calls.
    virtual void GetLinearity(int iCamNr, int colour, bool bCalibrationValues, tLinearity* out) = 0;
    virtual void SetLinearity(int iCamNr, int colour, bool bCalibrationValues, const tLinearity* lin) = 0;
    virtual bool HasActiveGrayMatchingValues() = 0;
    virtual bool HasCalibratedGrayMatchingValues() = 0;
    virtual void ResetLocalXScalingFactors() = 0;
    virtual void SetLineDelay(int iCamNr, int colour, int delay) = 0;
    virtual void SetPatchPreLinesDistance(int distance) = 0;
    virtual void SetDpiModeDependentYScalingSupport(bool support) = 0;
    virtual void SetMinDpiX(int dpi) = 0;
    virtual void SetMaxDpiX(int dpi) = 0;
    virtual void SetMinDpiY(int dpi) = 0;
    virtual void SetMaxDpiY(int dpi) = 0;
    virtual void SetModeSupport(eModeSupport support) = 0;
    virtual void SetLostPixels(int iScanMode, int end, int NrLostPixels) = 0;
    virtual int GetYScalGUI() = 0;
    virtual int GetXScalGUI() = 0;
    // Although this is a setter, it takes no pixel buffer, and both nrPixels and bUncalibrated are
    // pointers through which the callee can write. Pass addresses of real variables and do not
    // assume that they are unchanged afterwards.
    virtual void SetPixelOffset(int iCamNr, int colour, int* nrPixels, bool bMSB, bool* bUncalibrated) = 0;
    virtual void SetMissingGapPixels(int iCamNr, tMissingGapPixels gaps) = 0;
    virtual void SetCameraBoundaryHiddenStitchValue(int iStitchSetNr, int iBoundaryNr, int value) = 0;
    virtual void SetSlopeLimit(int limit) = 0;
    virtual QlnResult SetCameraLayout(int iCamNr, int NrDummyStartPixels, int NrRealPixels, int NrDummyEndPixels,
                                      int NrTotalPixels) = 0;
    virtual void SetNrSegments(int iCamNr, int n) = 0;
    virtual void SetSegmentLayout(int iCamNr, int iScanMode, int iSgNr, int SgTotalPixels, int Ref, int DummyStart,
                                  int ImagePixels, int DummyEnd) = 0;
    virtual void DoUpdateAreasForStitchValues(bool update) = 0;
    virtual int GetNrDummyStartPixels(int iCamNr) = 0;
    // The value is addressed by stitch set and boundary. ActivateCurrentStitchValues takes no set
    // number, so storing a value and making the current set active are separate operations in this
    // interface.
    virtual void SetCameraBoundaryStitchValue(int iStitchSetNr, int iBoundaryNr, int value) = 0;
    virtual QlnResult ActivateCurrentStitchValues() = 0;
    virtual int SetStitchLimits(int iCamNr, int StitchLimitLeft, int StitchLimitRight) = 0;
    virtual void SetMaxLineDelay(int delay) = 0;
    virtual int GetAppliedModeIndex() = 0;
    virtual bool BasicPatchesCalibrated() = 0;
    // The returned pointer is not const, so a caller can write through it as well as read. The
    // bytes carry no length of their own, which is why the count has its own pointer parameter,
    // and bMSB has to match the byte order in which the caller handles the values.
    virtual uint8_t* GetPixelGain(int iCamNr, int colour, int* nrPixels, bool bMSB) = 0;
    virtual uint8_t* GetPixelOffset(int iCamNr, int colour, int* nrPixels, bool bMSB) = 0;
    virtual void SetPixelGain(int iCamNr, int colour, int* nrPixels, bool bMSB, bool* bUncalibrated) = 0;
    virtual void SetCameraFineDelay(int iCamNr, int delay) = 0;
    // Overloads of one name make the slot order depend on the compiler: the Itanium ABI follows
    // the declarations, while the Microsoft ABI groups overloads and reverses them. Keep this pair
    // together. A further overload of an existing name, even if declared last, would join its
    // group under the Microsoft ABI and shift the slots behind it.
    virtual void GetCamDelay(int iCamNr, int ReqDpiY, int* pChosenRes, double* pDelay) = 0;
    virtual void GetCamDelay(int iCamNr, int* pCoarseDelay, int* pFineDelay) = 0;
    virtual bool GetGrayToneMatchMode() = 0;
    // This overload addresses one camera, while the next one has no camera argument. Reading back
    // through GetCSC does need a camera number.
    virtual void SetCSC(int colorSpace, int iCamNr, const tCSC* csc) = 0;
    virtual void SetCSC(int colorSpace, const tCSC* csc) = 0;
    // The bound of nine is not enforced, because the parameter is a plain int16_t pointer. The
    // caller must supply nine elements, 18 bytes in all.
    virtual void GetCSC(int colorSpace, int iCamNr, int16_t out[9]) = 0;
    virtual void GetOrgLogicalArea(int iCamNr, eAreaType area, int* start, int* end) = 0;
    virtual void GetCameraBoundaryStitchValue(int iStitchSetNr, int iBoundaryNr, int* value) = 0;
    virtual void GetPhysicalArea(int iCamNr, eAreaType area, int* start, int* end) = 0;
    virtual void SetPatchBlackAreaDistance(int iCamNr, eAreaType area, int value) = 0;
    virtual int GetPatchBlackAreaDistance(int iCamNr, eAreaType area) = 0;
    // The parameter is an int, while CenterOffsetFitsLine takes an int64_t, so a wide value from
    // outside can be checked before it is narrowed. Doing it the other way round would defeat the
    // check: with a 32-bit int, 4294967297 narrows to 1 and would look like a small offset.
    virtual void SetCenterOffsetCalibration(int offset) = 0;
    virtual int GetCenterOffsetCalibration() = 0;
    virtual void SetGrayToneMatchMode(bool on) = 0;
    virtual void SetKPlatePosition(int side, int StrtPhys, int LenPhys) = 0;
    virtual void GetKPlatePosition(int side, int* start, int* length) = 0;
    virtual void SetKPlateIntensities(int side, int32_t v0, int32_t v1, int32_t v2, int32_t v3) = 0;
    virtual void GetKPlateIntensities(int side, int32_t* v0, int32_t* v1, int32_t* v2, int32_t* v3) = 0;
    virtual void SetCCDBlackPosition(int iCamNr, int StrtPhys, int LenPhys) = 0;
    virtual void GetCCDBlackPosition(int iCamNr, int* start, int* length) = 0;
    virtual void SetCCDBlackLevels(int iCamNr, int32_t v0, int32_t v1, int32_t v2, int32_t v3) = 0;
    virtual void GetCCDBlackLevels(int iCamNr, int32_t* v0, int32_t* v1, int32_t* v2, int32_t* v3) = 0;
    // The first parameter has to stay even though its name calls it ignored, because callers that
    // go by slot also pass the arguments by position. Without it, the output pointer would be
    // taken from the wrong place.
    virtual void GetNrLocalXScalingFactors(int ignored, int* out) = 0;
    virtual void SetGlobalXScalCalibFactor(int value) = 0;
    virtual void SetGlobalYScalCalibFactor(int value) = 0;
    virtual void ApplyEHA(bool on) = 0;
    virtual bool GetDpiModeDependentYScalingSupport() = 0;
    virtual void SetDpiModeYScalCalib(int index, int value) = 0;
    virtual int GetGlobalYScalCalibFactor() = 0;
    virtual int GetGlobalXScalCalibFactor() = 0;
    virtual bool IsEHAApplied() = 0;
    virtual int GetDpiModeYScalCalib(int index) = 0;
    virtual void SetYScalGUI(int value) = 0;
    virtual void SetXScalGUI(int value) = 0;
    virtual int ResetLiveStitch() = 0;
    // The value goes in as a double, but GetCameraLiveStitch returns an int, so a fraction cannot
    // be read back that way. With 2.5 stored, for example, that getter can at best answer with a
    // whole number.
    virtual void SetCameraLiveStitch(int iCamNr, double LiveStitch) = 0;
    virtual int ResetLiveAlignment() = 0;
    // The index counts boundaries and not cameras, unlike that of SetCameraLiveStitch. A boundary
    // lies between two neighbouring cameras, so the two numberings must not be mixed.
    virtual void SetBoundaryLiveAlignment(int iBoundary, double LiveAlignmentDelay) = 0;
    virtual double GetBoundaryLiveAlignment(int iBoundary) = 0;
    // Both arrays are plain pointers to the compiler, so four readable values must stand behind
    // each. Black comes before white here and in the getter, and a swap compiles without a
    // warning.
    virtual void SetBlackWhiteRefValues(const int32_t black[4], const int32_t white[4]) = 0;
    virtual void GetBlackWhiteRefValues(int32_t black[4], int32_t white[4]) = 0;
    virtual bool GetHasMatchingCalc() = 0;
    virtual void SetHasMatchingCalc(bool has) = 0;
    virtual void SetFilterPars(const tFilterPars* pars) = 0;
    virtual bool GetExtThicknessSupport() = 0;
    virtual void SetExtThicknessSupport(bool support) = 0;
    virtual void SetYScalingRange(int min, int max) = 0;
    virtual int GetGlobalREVUFactor() = 0;
    virtual void GetCameraLayout(int iCamNr, int* NrDummyStartPixels, int* NrRealPixels, int* NrDummyEndPixels,
                                 int* NrTotalPixels) = 0;
    virtual bool GetIgnoreLiveValues() = 0;
    virtual int GetYScal() = 0;
    virtual int GetEffectiveOffsetAddition_1200(eSide side) = 0;
    virtual int GetMaxOpticalResolution() = 0;
    virtual int GetCameraDelay_100mm() = 0;
    virtual void SetIgnoreLiveValues(bool ignore) = 0;
    virtual QlnResult UseStitchSet(int iStitchSetNr) = 0;
    virtual void SetNrLocalXScalingFactors(int n) = 0;
    virtual int GetCurrentStitchSet() = 0;
    virtual int GetAllowedScanWidth() = 0;
    virtual uint8_t GetBinningModes(int dpi) = 0;
    virtual bool HasMode(int opticalResolution) = 0;
    virtual int GetModeResolutionAtLeast(int dpi) = 0;
    virtual int GetMaxDpiX() = 0;
    virtual int GetMaxDpiY() = 0;
    virtual void SetOffsetAddition_1200(eSide side, int value) = 0;
    // The argument is the position of a mode, while ApplyMode takes an optical resolution. Both
    // are int, so a call with 600 compiles in either case but means resolution 600 in one and mode
    // number 600 in the other. GetAppliedModeIndex and GetAppliedMode differ in the same way.
    virtual bool ApplyModeByIndex(int index) = 0;
    // This has the same shape as IDataNotify::Notify but is a separate function, because the two
    // interfaces are unrelated. A data set therefore cannot be passed where an IDataNotify is
    // expected.
    virtual void Notify(eNotification item) = 0;
    virtual void GetFilterPars(tFilterPars* out) = 0;
    virtual void SetCalibratePreLinesPatches(bool on) = 0;
    virtual bool UsesPatchLGO() = 0;
    virtual QlnResult SetDefaultsForAllModes(int dataType) = 0;
    virtual QlnResult SetDefaults(int modeIndex, int dataType) = 0;
    virtual void SetDummyPatchRef(int iCamNr, eAreaType area, int colour, int value) = 0;
    // No size is passed with the buffer, so the caller must know how many bytes are written and
    // provide them. SetLightCycleModeData reads its block in the same way, without a length to
    // check against.
    virtual QlnResult GetLightCycleModeData(uint8_t* out) = 0;
    virtual QlnResult SetLightCycleModeData(const uint8_t* data, uint8_t lightCycleMode,
                                            uint8_t currentLampPosition) = 0;
    virtual void SetLaserCycle(int iLaserCycle, uint8_t lightCycleMode, uint8_t currentLampPosition) = 0;
    virtual void SetLiveStitchLaserOnly(bool on) = 0;
    virtual const bool* GetLiveStitchLaserOnlyRef() = 0;
    virtual void SetFastMode(bool on) = 0;
    // The destructor stands here and not at the top, because at the top it would push back all the
    // fixed operations. It also affects what follows: the Itanium ABI gives a virtual destructor
    // two slots and the Microsoft ABI one, so the index of SetAllCycles differs between them.
    virtual ~IScannerData() = default;
    // Added after the fixed slots: the scan uses every light cycle at once.
    virtual void SetAllCycles(bool allCycles) = 0;
    // Added after the fixed slots: the lists of pixels to add and to remove
    // of every camera of every mode computed again from what the modes hold
    // now (areas changed since the last computation leave them stale).
    virtual void RecalculateMissingAndAbundantPixels() = 0;
};

// Objects of this class cannot be copied in practice, since the modes are held through
// std::unique_ptr. Share the one instance by pointer or reference.
class CScannerData : public IScannerData {
public:
    // Both arguments may be left out and are then null. The constructor is explicit, so a bare
    // IDataNotify pointer is not silently turned into a whole data set where one is expected.
    explicit CScannerData(IDataNotify* manager = nullptr, CDataLog* log = nullptr);
    ~CScannerData() override;

    // The order of the overrides has no effect on the slots, which IScannerData fixes. The word
    // override makes the build fail when a signature drifts from the interface, so keep it on each
    // of them. A new virtual function declared only in this class would sit behind the inherited
    // slots and move whenever the interface grows.
    bool ApplyMode(int opticalResolution) override;
    int GetCameraLiveStitch(int iCamNr) override;
    int GetCameraLiveStitchAtDpi(int iCamNr, int dpi) override;
    void GetPixelsToAdd(int iCamNr, std::vector<tPixelRange>& out) override;
    void GetPixelsToRemove(int iCamNr, std::vector<tPixelRange>& out) override;
    bool GetPatchAvailable(eAreaType area) override;
    bool IsPatchCalibrated(eAreaType area) override;
    void GetListOfAreas(int iCamNr, eAreaType out[kNrAreaTypes]) override;
    void GetLogicalArea(int iCamNr, eAreaType area, int* start, int* end) override;
    void GetStitchLimits(int iCamNr, int* left, int* right) override;
    void GetSegmentLayout(int iCamNr, int iScanMode, int iSgNr, int* SgTotalPixels, int* Ref, int* DummyStart,
                          int* ImagePixels, int* DummyEnd) override;
    int GetNrSegments(int iCamNr) override;
    int GetNrTotalPixels(int iCamNr) override;
    int GetMinDpiX() override;
    int GetMinDpiY() override;
    int GetLostPixels(int iScanMode, int end) override;
    void SetColorsPerPixel(int colors) override;
    int GetMinScanWidth() override;
    int GetRestrictedDpiX() override;
    bool HasLineDelay() override;
    int GetPatchPreLinesDistance() override;
    int GetMaxLineDelay() override;
    int GetMaxCamDelayForCurrentMode() override;
    bool GetCalibratePreLinesPatches() override;
    bool IsCSCIdentity(int colorSpace) override;
    bool HasMissingGapPixels() override;
    void SetRestrictedDpiX(int dpi) override;
    uint8_t GetMaximumExposuresPerLine() override;
    void SetMaximumExposuresPerLine(uint8_t n) override;
    int GetNrCam() override;
    int GetNrLasers() override;
    int GetNrModes() override;
    int GetAppliedMode() override;
    void SetPatchAvailable(eAreaType area, bool available) override;
    int GetLGOType() override;
    int SetLGOType(int type) override;
    int GetLinearityType() override;
    int SetLinearityType(int type) override;
    bool AddMode(int index, int opticalResolution, uint8_t binning) override;
    void SetPixelShiftOffset(int offset) override;
    int GetNrRealPixels(int iCamNr) override;
    int GetOpticalResolution() override;
    void SetAreaLayout(int iCamNr, eAreaType area, int StrtPhys, int LenPhys, int StrtLog, int LenLog) override;
    QlnResult SetShielding(bool shield) override;
    int GetDummyPatchRef(int iCamNr, eAreaType area, int colour) override;
    void GetOrgPhysicalArea(int iCamNr, eAreaType area, int* start, int* end) override;
    int GetModeByIndex(int index) override;
    void SetCameraDelay_100mm(int delay) override;
    void SetCameraCoarseDelay(int iCamNr, int delay) override;
    eModeSupport GetModeSupport() override;
    int GetSumOfTotalPixels() override;
    int GetRealOpticalResolution() override;
    int SetScannerType(int type) override;
    void SetCenterLoad(bool centerLoad) override;
    void SetCenterOffset_1200(int offset) override;
    void SetNrModes(int n) override;
    void SetNrCam(int n) override;
    void SetNrLasers(int n) override;
    void SetPhysicalWidth(int width) override;
    void SetOrgScanWidth(int width) override;
    void SetMinScanWidth(int width) override;
    void SetAllowedScanWidth(int width) override;
    int GetPhysicalWidth() override;
    int GetOrgScanWidth() override;
    void SetLocalXScalingFactors(int iCamNr, int nrFactors, const tLocalFactor* factors) override;
    void GetLocalXScalingFactors(int iCamNr, int nrFactors, tLocalFactor* out) override;
    void GetLinearity(int iCamNr, int colour, bool bCalibrationValues, tLinearity* out) override;
    void SetLinearity(int iCamNr, int colour, bool bCalibrationValues, const tLinearity* lin) override;
    bool HasActiveGrayMatchingValues() override;
    bool HasCalibratedGrayMatchingValues() override;
    void ResetLocalXScalingFactors() override;
    void SetLineDelay(int iCamNr, int colour, int delay) override;
    void SetPatchPreLinesDistance(int distance) override;
    void SetDpiModeDependentYScalingSupport(bool support) override;
    void SetMinDpiX(int dpi) override;
    void SetMaxDpiX(int dpi) override;
    void SetMinDpiY(int dpi) override;
    void SetMaxDpiY(int dpi) override;
    void SetModeSupport(eModeSupport support) override;
    void SetLostPixels(int iScanMode, int end, int NrLostPixels) override;
    int GetYScalGUI() override;
    int GetXScalGUI() override;
    void SetPixelOffset(int iCamNr, int colour, int* nrPixels, bool bMSB, bool* bUncalibrated) override;
    void SetMissingGapPixels(int iCamNr, tMissingGapPixels gaps) override;
    void SetCameraBoundaryHiddenStitchValue(int iStitchSetNr, int iBoundaryNr, int value) override;
    void SetSlopeLimit(int limit) override;
    QlnResult SetCameraLayout(int iCamNr, int NrDummyStartPixels, int NrRealPixels, int NrDummyEndPixels,
                              int NrTotalPixels) override;
    void SetNrSegments(int iCamNr, int n) override;
    void SetSegmentLayout(int iCamNr, int iScanMode, int iSgNr, int SgTotalPixels, int Ref, int DummyStart,
                          int ImagePixels, int DummyEnd) override;
    void DoUpdateAreasForStitchValues(bool update) override;
    int GetNrDummyStartPixels(int iCamNr) override;
    void SetCameraBoundaryStitchValue(int iStitchSetNr, int iBoundaryNr, int value) override;
    QlnResult ActivateCurrentStitchValues() override;
    int SetStitchLimits(int iCamNr, int StitchLimitLeft, int StitchLimitRight) override;
    void SetMaxLineDelay(int delay) override;
    int GetAppliedModeIndex() override;
    bool BasicPatchesCalibrated() override;
    uint8_t* GetPixelGain(int iCamNr, int colour, int* nrPixels, bool bMSB) override;
    uint8_t* GetPixelOffset(int iCamNr, int colour, int* nrPixels, bool bMSB) override;
    void SetPixelGain(int iCamNr, int colour, int* nrPixels, bool bMSB, bool* bUncalibrated) override;
    void SetCameraFineDelay(int iCamNr, int delay) override;
    void GetCamDelay(int iCamNr, int ReqDpiY, int* pChosenRes, double* pDelay) override;
    void GetCamDelay(int iCamNr, int* pCoarseDelay, int* pFineDelay) override;
    bool GetGrayToneMatchMode() override;
    void SetCSC(int colorSpace, int iCamNr, const tCSC* csc) override;
    void SetCSC(int colorSpace, const tCSC* csc) override;
    void GetCSC(int colorSpace, int iCamNr, int16_t out[9]) override;
    void GetOrgLogicalArea(int iCamNr, eAreaType area, int* start, int* end) override;
    void GetCameraBoundaryStitchValue(int iStitchSetNr, int iBoundaryNr, int* value) override;
    void GetPhysicalArea(int iCamNr, eAreaType area, int* start, int* end) override;
    void SetPatchBlackAreaDistance(int iCamNr, eAreaType area, int value) override;
    int GetPatchBlackAreaDistance(int iCamNr, eAreaType area) override;
    void SetCenterOffsetCalibration(int offset) override;
    int GetCenterOffsetCalibration() override;
    void SetGrayToneMatchMode(bool on) override;
    void SetKPlatePosition(int side, int StrtPhys, int LenPhys) override;
    void GetKPlatePosition(int side, int* start, int* length) override;
    void SetKPlateIntensities(int side, int32_t v0, int32_t v1, int32_t v2, int32_t v3) override;
    void GetKPlateIntensities(int side, int32_t* v0, int32_t* v1, int32_t* v2, int32_t* v3) override;
    void SetCCDBlackPosition(int iCamNr, int StrtPhys, int LenPhys) override;
    void GetCCDBlackPosition(int iCamNr, int* start, int* length) override;
    void SetCCDBlackLevels(int iCamNr, int32_t v0, int32_t v1, int32_t v2, int32_t v3) override;
    void GetCCDBlackLevels(int iCamNr, int32_t* v0, int32_t* v1, int32_t* v2, int32_t* v3) override;
    void GetNrLocalXScalingFactors(int ignored, int* out) override;
    void SetGlobalXScalCalibFactor(int value) override;
    void SetGlobalYScalCalibFactor(int value) override;
    void ApplyEHA(bool on) override;
    bool GetDpiModeDependentYScalingSupport() override;
    void SetDpiModeYScalCalib(int index, int value) override;
    int GetGlobalYScalCalibFactor() override;
    int GetGlobalXScalCalibFactor() override;
    bool IsEHAApplied() override;
    int GetDpiModeYScalCalib(int index) override;
    void SetYScalGUI(int value) override;
    void SetXScalGUI(int value) override;
    int ResetLiveStitch() override;
    void SetCameraLiveStitch(int iCamNr, double LiveStitch) override;
    int ResetLiveAlignment() override;
    void SetBoundaryLiveAlignment(int iBoundary, double LiveAlignmentDelay) override;
    double GetBoundaryLiveAlignment(int iBoundary) override;
    void SetBlackWhiteRefValues(const int32_t black[4], const int32_t white[4]) override;
    void GetBlackWhiteRefValues(int32_t black[4], int32_t white[4]) override;
    bool GetHasMatchingCalc() override;
    void SetHasMatchingCalc(bool has) override;
    void SetFilterPars(const tFilterPars* pars) override;
    bool GetExtThicknessSupport() override;
    void SetExtThicknessSupport(bool support) override;
    void SetYScalingRange(int min, int max) override;
    int GetGlobalREVUFactor() override;
    void GetCameraLayout(int iCamNr, int* NrDummyStartPixels, int* NrRealPixels, int* NrDummyEndPixels,
                         int* NrTotalPixels) override;
    bool GetIgnoreLiveValues() override;
    int GetYScal() override;
    int GetEffectiveOffsetAddition_1200(eSide side) override;
    int GetMaxOpticalResolution() override;
    int GetCameraDelay_100mm() override;
    void SetIgnoreLiveValues(bool ignore) override;
    QlnResult UseStitchSet(int iStitchSetNr) override;
    void SetNrLocalXScalingFactors(int n) override;
    int GetCurrentStitchSet() override;
    int GetAllowedScanWidth() override;
    uint8_t GetBinningModes(int dpi) override;
    bool HasMode(int opticalResolution) override;
    int GetModeResolutionAtLeast(int dpi) override;
    int GetMaxDpiX() override;
    int GetMaxDpiY() override;
    void SetOffsetAddition_1200(eSide side, int value) override;
    bool ApplyModeByIndex(int index) override;
    void Notify(eNotification item) override;
    void GetFilterPars(tFilterPars* out) override;
    void SetCalibratePreLinesPatches(bool on) override;
    bool UsesPatchLGO() override;
    QlnResult SetDefaultsForAllModes(int dataType) override;
    QlnResult SetDefaults(int modeIndex, int dataType) override;
    void SetDummyPatchRef(int iCamNr, eAreaType area, int colour, int value) override;
    QlnResult GetLightCycleModeData(uint8_t* out) override;
    QlnResult SetLightCycleModeData(const uint8_t* data, uint8_t lightCycleMode, uint8_t currentLampPosition) override;
    void SetLaserCycle(int iLaserCycle, uint8_t lightCycleMode, uint8_t currentLampPosition) override;
    void SetLiveStitchLaserOnly(bool on) override;
    const bool* GetLiveStitchLaserOnlyRef() override;
    void SetFastMode(bool on) override;
    void SetAllCycles(bool allCycles) override;
    void RecalculateMissingAndAbundantPixels() override;

    // Direct members for the stages and the pipeline manager.
    int GetTotalNrPhysicalPixels();
    // These members are not virtual, so they take no slot and may be added, moved or removed
    // without disturbing callers that go by position. They can be reached only through the
    // concrete class, not through IScannerData.
    int GetPixelShiftOffset();
    void GetResultingCamDelay(int iCamNr, double* out);
    bool HasCameraDelay();
    void GetLineDelay(int iCamNr, int colour, int* out);
    int GetSlopeLimit();
    int GetMaxNrRandomStitchPixels();
    int GetMinOpticalResolution();
    int GetMaxTotalPixels();
    int GetMaxNrPixels(int iCamNr);
    void GetMaxLineDelay(int iCamNr, int* out);
    bool UsesKPlateLGO();
    // The pointer leads to the member itself, so a holder sees later changes without asking again.
    // It must not be used after this object is destroyed, and the access has no synchronisation: a
    // change made by another thread needs protection from outside.
    const int* GetLaserCycleRef() const { return &m_iLaserCycle; }
    const bool* GetFastModeRef() const { return &m_bFastMode; }
    // This is a copy taken at the moment of the call, unlike GetFastModeRef, which lets the holder
    // follow the flag. Code that must react to later changes should not store this result.
    bool GetFastMode() const { return m_bFastMode; }
    bool GetAllCycles() const { return m_bAllCycles; }
    // The result is 0.0 until a factor has been stored in m_XScal, so code that divides by it must
    // make sure that the scaling has been set first.
    double GetXScal() const { return m_XScal; }
    // A result of 255 is the starting value of the member, meaning that no light cycle mode has
    // been stored yet, unless 255 itself was passed in. The lamp position starts the same way.
    uint8_t GetLightCycleMode() const { return m_lightCycleMode; }
    uint8_t GetCurrentLampPosition() const { return m_currentLampPosition; }
    int GetLaserCycle() const { return m_iLaserCycle; }
    // A reference cannot express that there is no mode, while m_AppliedModeIndex starts at -1.
    // Apply a mode before relying on the result. The object is held by a std::unique_ptr, so the
    // reference survives growth of m_Modes but not the replacement or removal of that mode.
    CModeData& CurrentMode();
    CModeData& Mode(int index);

private:
    // The return type is that of the callable itself, so one wrapper serves operations that return
    // void, a value or a reference. The definition must be visible wherever the template is used
    // with a new callable, and each lambda has its own type.
    template <typename F>
    auto Wrap(const char* name, F&& f) -> decltype(f());
    // Having neither arguments nor a result, this works purely on the state of the object. Inputs
    // therefore have to be stored in the members before the call, or it works from the old ones.
    void UpdateXScaling();
    void UpdateYScaling();
    void LightCycleDump(const char* caller);
    // The boundary comes back by reference, so an assignment through it changes the stored entry.
    // LiveStitchValue returns a plain number instead and suits code that only reads.
    tStitchBoundary& LiveBoundary(int boundary);
    double LiveStitchValue(int boundary);

    int m_NrCam = 0;
    int m_NrLasers = 0;
    // This count is kept apart from m_Modes.size(), so the two can differ. A loop over the modes
    // must stay within the vector and not rely on the count alone.
    int m_NrModes = 0;
    // The starting value -1 is not a valid position. Used directly as a vector index it turns into
    // the largest size_t, far beyond the end, so test for a negative value before indexing.
    int m_AppliedModeIndex = -1;
    int m_CameraDelay_100mm = 0;
    bool m_CalibratePreLinesPatches = false;
    // Starts at -1, so zero remains usable as a real cycle number and can be told apart from a
    // cycle that has not been set.
    int m_iLaserCycle = -1;
    uint8_t m_lightCycleMode = 255;
    uint8_t m_currentLampPosition = 255;
    bool m_bLiveStitchLaserOnly = false;
    bool m_bFastMode = false;
    bool m_bAllCycles = false;
    // A raw pointer without a default here, so the constructor has to set it; the same holds for
    // m_pLog. It may be null, because the constructor's argument defaults to null, and the type
    // expresses no ownership.
    IDataNotify* m_pManager;
    // Each mode lives in its own allocation, so growing the vector moves only the pointers and
    // references to the modes stay valid. An entry can itself be null, for example after a resize,
    // until a mode is placed in it.
    std::vector<std::unique_ptr<CModeData>> m_Modes;
    int m_RestrictedDpiX = 0;
    uint8_t m_MaximumExposuresPerLine = 0;
    // The calibration and GUI inputs are kept apart from the results m_XScal and m_YScal. A new
    // input can thus be combined with the unchanged other one, without first undoing an earlier
    // calculation.
    int m_XScalCalibOrg = 0;
    int m_YScalCalibOrg = 0;
    // Valid positions are 0 to 2. The accessors take a plain int, so a mode index of 3 or more has
    // no entry here.
    int m_DpiModeYScalCalib[3] = {0, 0, 0};
    int m_XScalGUIOrg = 0;
    int m_YScalGUIOrg = 0;
    // Element 0 is the lower and element 1 the upper bound, as the starting values show. The
    // starting range is symmetric, so a scaling value of 0 lies inside it.
    int m_YScalingRange[2] = {-10000, 10000};
    // The X factor is a double while the Y value beside it is an int, so the two are not
    // interchangeable and a fraction assigned to m_YScal is cut off.
    double m_XScal = 0.0;
    int m_YScal = 0;
    // The flags go by the numeric value of eAreaType: areas 0 and 2 start as available and the
    // others as not available. Reordering that enumeration would silently give the defaults to
    // other areas. A kNrAreaTypes below seven stops the build, while a larger one leaves the extra
    // areas false.
    bool m_bPatchAvailable[kNrAreaTypes] = {true, false, true, false, false, false, false};
    int m_PatchPreLinesDistance = 0;
    bool m_DpiModeDependentYScalingSupport = false;
    bool m_HasMatchingCalc = false;
    bool m_ExtThicknessSupport = false;
    // The empty braces matter: without them, plain number members of the structure could start
    // with indeterminate values, and reading the filter parameters before they are set would be
    // undefined.
    tFilterPars m_FilterPars{};
    CDataLog* m_pLog;
};

// Whether a centre offset calibration (in 1200 dpi pixels) stays within the
// whole line of the cameras at the applied mode: the fitting of the scan
// width adds it to pixel positions, so a value from outside must be checked
// before it reaches the data set.
bool CenterOffsetFitsLine(IScannerData& d, int64_t value1200);

}  // namespace pipral
