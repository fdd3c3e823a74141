// The collection of scanner-data sets, one per light cycle: what the scanner
// library's pipeline driver sees of the data model. Setters are repeated on
// every set in order. The order of the virtual operations is fixed.
#pragma once
#include <memory>
#include <vector>

#include "data/scanner_data.h"

namespace pipral {

// Holds no state of its own; callers reach the implementation through the virtual table, where an
// operation is found by its position. Inserting, removing or reordering a declaration shifts the
// slots behind it, and a caller built against the earlier layout would then run the wrong
// operation. A changed parameter list breaks such callers as well.
class IScannerDataCol {
public:
    virtual int GetNrScannerData() = 0;
    // The caller borrows the pointer. The sets belong to the collection through unique_ptr, so the
    // caller must not delete it or use it after the collection is gone.
    virtual IScannerData* GetScannerData(int index) = 0;
    virtual void SetNrModes(int n) = 0;
    virtual void SetRestrictedDpiX(int dpi) = 0;
    virtual void SetMaximumExposuresPerLine(uint8_t n) = 0;
    virtual void SetColorsPerPixel(int colors) = 0;
    // Takes an index where ApplyMode takes an optical resolution. Both are plain int, so the
    // compiler does not notice when one is passed for the other.
    virtual bool ApplyModeByIndex(int index) = 0;
    virtual bool ApplyMode(int opticalResolution) = 0;
    virtual void SetPhysicalWidth(int width) = 0;
    virtual void SetOrgScanWidth(int width) = 0;
    virtual void SetMinScanWidth(int width) = 0;
    virtual void SetAllowedScanWidth(int width) = 0;
    virtual void SetPatchPreLinesDistance(int distance) = 0;
    virtual void SetDpiModeDependentYScalingSupport(bool support) = 0;
    virtual void SetMinDpiX(int dpi) = 0;
    virtual void SetMaxDpiX(int dpi) = 0;
    virtual void SetMinDpiY(int dpi) = 0;
    virtual void SetMaxDpiY(int dpi) = 0;
    virtual void SetModeSupport(eModeSupport support) = 0;
    virtual void SetLostPixels(int iScanMode, int end, int n) = 0;
    // The structure is passed by value, so the caller's copy need not outlive the call. The
    // CModeData method of the same name clamps Count to 0..kMaxMissingGapPixels and reads just
    // that many Range entries.
    virtual void SetMissingGapPixels(int iCamNr, tMissingGapPixels gaps) = 0;
    virtual void SetCameraBoundaryHiddenStitchValue(int set, int boundary, int value) = 0;
    virtual void SetSlopeLimit(int limit) = 0;
    virtual void SetCameraLayout(int iCamNr, int ds, int real, int de, int total) = 0;
    virtual void SetNrSegments(int iCamNr, int n) = 0;
    virtual void SetSegmentLayout(int iCamNr, int iScanMode, int iSgNr, int SgTotalPixels, int Ref, int DummyStart,
                                  int ImagePixels, int DummyEnd) = 0;
    virtual void DoUpdateAreasForStitchValues(bool update) = 0;
    virtual void SetAreaLayout(int iCamNr, eAreaType area, int StrtPhys, int LenPhys, int StrtLog, int LenLog) = 0;
    // A QlnResult of 0 means success; FirstFailure below treats any other value as a failure.
    virtual QlnResult SetShielding(bool shield) = 0;
    virtual void SetCameraBoundaryStitchValue(int set, int boundary, int value) = 0;
    virtual QlnResult ActivateCurrentStitchValues() = 0;
    virtual void SetStitchLimits(int iCamNr, int left, int right) = 0;
    // CModeData counts a patch as calibrated only when its values are at least 1, so 0 or a
    // negative value marks the patch as not calibrated.
    virtual void SetDummyPatchRef(int iCamNr, eAreaType area, int colour, int value) = 0;
    virtual void SetCameraDelay_100mm(int delay) = 0;
    // Coarse and fine delay are separate inputs that CModeData::GetResultingCamDelay adds
    // together, so a change to one of them does not replace the other.
    virtual void SetCameraCoarseDelay(int iCamNr, int delay) = 0;
    virtual void SetLineDelay(int iCamNr, int colour, int delay) = 0;
    virtual void SetMaxLineDelay(int delay) = 0;
    virtual void SetPixelShiftOffset(int offset) = 0;
    virtual void SetPatchBlackAreaDistance(int iCamNr, eAreaType area, int value) = 0;
    virtual void SetCenterOffsetCalibration(int offset) = 0;
    virtual void SetKPlatePosition(int side, int start, int length) = 0;
    virtual void SetKPlateIntensities(int side, int32_t v0, int32_t v1, int32_t v2, int32_t v3) = 0;
    virtual void SetCCDBlackPosition(int iCamNr, int start, int length) = 0;
    virtual void SetCCDBlackLevels(int iCamNr, int32_t v0, int32_t v1, int32_t v2, int32_t v3) = 0;
    // The array travels as pointer plus count. CModeData copies the n entries into its own list,
    // and reports an error for a negative n or for a null pointer with n above 0.
    virtual void SetLocalXScalingFactors(int iCamNr, int n, const tLocalFactor* factors) = 0;
    virtual void ResetLocalXScalingFactors() = 0;
    virtual void SetGlobalYScalCalibFactor(int value) = 0;
    virtual void SetGlobalXScalCalibFactor(int value) = 0;
    virtual void ApplyEHA(bool on) = 0;
    // The answer comes back through the pointer, not as a return value.
    virtual void IsEHAApplied(bool* out) = 0;
    virtual void SetDpiModeYScalCalib(int index, int value) = 0;
    virtual void SetYScalGUI(int value) = 0;
    virtual void SetXScalGUI(int value) = 0;
    virtual void ResetLiveStitch() = 0;
    virtual void SetCameraLiveStitch(int iCamNr, double v) = 0;
    virtual void ResetLiveAlignment() = 0;
    // CModeData::GetResultingCamDelay uses boundary i - 1 for the step from camera i - 1 to camera
    // i. With four cameras it therefore reads boundaries 0, 1 and 2.
    virtual void SetBoundaryLiveAlignment(int iBoundary, double d) = 0;
    // Array parameters decay to pointers, so the 4 is a promise by the caller and not something
    // the compiler checks: both must point to four readable values.
    virtual void SetBlackWhiteRefValues(const int32_t black[4], const int32_t white[4]) = 0;
    virtual void SetHasMatchingCalc(bool has) = 0;
    virtual void SetFilterPars(const tFilterPars* pars) = 0;
    virtual void SetExtThicknessSupport(bool support) = 0;
    virtual void SetYScalingRange(int min, int max) = 0;
    virtual void SetOffsetAddition_1200(eSide side, int value) = 0;
    virtual bool AddMode(int index, int opticalResolution, uint8_t binning) = 0;
    virtual void SetNrCam(int n) = 0;
    virtual void SetNrLasers(int n) = 0;
    virtual void SetCameraFineDelay(int iCamNr, int delay) = 0;
    // The data pointer comes without a length, so caller and implementation have to agree on the
    // size by other means.
    virtual QlnResult SetLightCycleModeData(const uint8_t* data, uint8_t lightCycleMode,
                                            uint8_t currentLampPosition) = 0;
    virtual void SetLGOType(int type) = 0;
    virtual void SetScannerType(int type) = 0;
    virtual void SetPatchAvailable(eAreaType area, bool available) = 0;
    virtual void SetCalibratePreLinesPatches(bool on) = 0;
    virtual void SetLaserCycle(int iLaserCycle, uint8_t lightCycleMode, uint8_t currentLampPosition) = 0;
    virtual void SetLiveStitchLaserOnly(bool on) = 0;
    virtual void SetFastMode(bool on) = 0;
    virtual void SetLinearityType(int type) = 0;
    // CModeData has one method for this question and the next, HasGrayMatchingValues, whose flag
    // selects the current or the calibration table.
    virtual bool HasActiveGrayMatchingValues() = 0;
    virtual bool HasCalibratedGrayMatchingValues() = 0;
    // Added after the fixed slots.
    virtual void SetAllCycles(bool allCycles) = 0;

protected:
    // Protected and not virtual: code that holds only the interface cannot delete the collection,
    // and the destructor takes up no slot in the virtual table.
    ~IScannerDataCol() = default;
};

// Owns the sets and fans each operation out over them. The private helpers cover three result
// shapes: no result, bool, and QlnResult. The class is final, so its non-virtual destructor cannot
// be bypassed through a derived object.
class CScannerDataCol final : public IScannerDataCol {
public:
    CScannerDataCol() = default;
    ~CScannerDataCol() = default;
    // Each set has one owner, so the collection cannot be copied. Declaring these also suppresses
    // the implicit move operations, which means the collection stays at one address for its whole
    // life.
    CScannerDataCol(const CScannerDataCol&) = delete;
    CScannerDataCol& operator=(const CScannerDataCol&) = delete;

    // Appends a set (light cycle i is set i); the collection owns it.
    CScannerData* AddScannerData(IDataNotify* manager, CDataLog* log);
    // Gives the concrete type, whereas GetScannerData hands out the interface.
    CScannerData* Set(int index);

    // From here on the declarations mirror the interface. The override keyword turns a signature
    // that drifts away from it into a compile error instead of a silently added method.
    int GetNrScannerData() override;
    IScannerData* GetScannerData(int index) override;
    void SetNrModes(int n) override;
    void SetRestrictedDpiX(int dpi) override;
    void SetMaximumExposuresPerLine(uint8_t n) override;
    void SetColorsPerPixel(int colors) override;
    bool ApplyModeByIndex(int index) override;
    bool ApplyMode(int opticalResolution) override;
    void SetPhysicalWidth(int width) override;
    void SetOrgScanWidth(int width) override;
    void SetMinScanWidth(int width) override;
    void SetAllowedScanWidth(int width) override;
    void SetPatchPreLinesDistance(int distance) override;
    void SetDpiModeDependentYScalingSupport(bool support) override;
    void SetMinDpiX(int dpi) override;
    void SetMaxDpiX(int dpi) override;
    void SetMinDpiY(int dpi) override;
    void SetMaxDpiY(int dpi) override;
    void SetModeSupport(eModeSupport support) override;
    void SetLostPixels(int iScanMode, int end, int n) override;
    void SetMissingGapPixels(int iCamNr, tMissingGapPixels gaps) override;
    void SetCameraBoundaryHiddenStitchValue(int set, int boundary, int value) override;
    void SetSlopeLimit(int limit) override;
    void SetCameraLayout(int iCamNr, int ds, int real, int de, int total) override;
    void SetNrSegments(int iCamNr, int n) override;
    void SetSegmentLayout(int iCamNr, int iScanMode, int iSgNr, int SgTotalPixels, int Ref, int DummyStart,
                          int ImagePixels, int DummyEnd) override;
    void DoUpdateAreasForStitchValues(bool update) override;
    void SetAreaLayout(int iCamNr, eAreaType area, int StrtPhys, int LenPhys, int StrtLog, int LenLog) override;
    QlnResult SetShielding(bool shield) override;
    void SetCameraBoundaryStitchValue(int set, int boundary, int value) override;
    QlnResult ActivateCurrentStitchValues() override;
    void SetStitchLimits(int iCamNr, int left, int right) override;
    void SetDummyPatchRef(int iCamNr, eAreaType area, int colour, int value) override;
    void SetCameraDelay_100mm(int delay) override;
    void SetCameraCoarseDelay(int iCamNr, int delay) override;
    void SetLineDelay(int iCamNr, int colour, int delay) override;
    void SetMaxLineDelay(int delay) override;
    void SetPixelShiftOffset(int offset) override;
    void SetPatchBlackAreaDistance(int iCamNr, eAreaType area, int value) override;
    void SetCenterOffsetCalibration(int offset) override;
    void SetKPlatePosition(int side, int start, int length) override;
    void SetKPlateIntensities(int side, int32_t v0, int32_t v1, int32_t v2, int32_t v3) override;
    void SetCCDBlackPosition(int iCamNr, int start, int length) override;
    void SetCCDBlackLevels(int iCamNr, int32_t v0, int32_t v1, int32_t v2, int32_t v3) override;
    void SetLocalXScalingFactors(int iCamNr, int n, const tLocalFactor* factors) override;
    void ResetLocalXScalingFactors() override;
    void SetGlobalYScalCalibFactor(int value) override;
    void SetGlobalXScalCalibFactor(int value) override;
    void ApplyEHA(bool on) override;
    void IsEHAApplied(bool* out) override;
    void SetDpiModeYScalCalib(int index, int value) override;
    void SetYScalGUI(int value) override;
    void SetXScalGUI(int value) override;
    void ResetLiveStitch() override;
    void SetCameraLiveStitch(int iCamNr, double v) override;
    void ResetLiveAlignment() override;
    void SetBoundaryLiveAlignment(int iBoundary, double d) override;
    void SetBlackWhiteRefValues(const int32_t black[4], const int32_t white[4]) override;
    void SetHasMatchingCalc(bool has) override;
    void SetFilterPars(const tFilterPars* pars) override;
    void SetExtThicknessSupport(bool support) override;
    void SetYScalingRange(int min, int max) override;
    void SetOffsetAddition_1200(eSide side, int value) override;
    bool AddMode(int index, int opticalResolution, uint8_t binning) override;
    void SetNrCam(int n) override;
    void SetNrLasers(int n) override;
    void SetCameraFineDelay(int iCamNr, int delay) override;
    QlnResult SetLightCycleModeData(const uint8_t* data, uint8_t lightCycleMode, uint8_t currentLampPosition) override;
    void SetLGOType(int type) override;
    void SetScannerType(int type) override;
    void SetPatchAvailable(eAreaType area, bool available) override;
    void SetCalibratePreLinesPatches(bool on) override;
    void SetLaserCycle(int iLaserCycle, uint8_t lightCycleMode, uint8_t currentLampPosition) override;
    void SetLiveStitchLaserOnly(bool on) override;
    void SetFastMode(bool on) override;
    void SetLinearityType(int type) override;
    bool HasActiveGrayMatchingValues() override;
    bool HasCalibratedGrayMatchingValues() override;
    void SetAllCycles(bool allCycles) override;

private:
    // Runs f on each set in index order and ignores any result. With no sets it does nothing.
    // Since f is called once per set, it must stay usable after the first call, which is why it is
    // called as an lvalue and not forwarded.
    template <typename F>
    void Broadcast(F&& f)
    {
        for (auto& set : m_Sets) f(*set);
    }
    // Stops at the first set for which f gives false. With three sets and a failure in the second,
    // the first two have been called and the third has not, and nothing done to the first is
    // undone.
    template <typename F>
    bool Conjunction(F&& f)
    {
        for (auto& set : m_Sets)
            if (!f(*set)) return false;
        // An empty collection gives true, as no set has objected.
        return true;
    }
    // Returns the first non-zero code unchanged and leaves the remaining sets uncalled; sets
    // handled before it keep what f did to them. With no sets the result is 0, which is success.
    template <typename F>
    QlnResult FirstFailure(F&& f)
    {
        for (auto& set : m_Sets)
            if (QlnResult r = f(*set); r != 0) return r;
        return 0;
    }

    // The position in the vector is the light cycle number, so the order must not change. Holding
    // the sets by unique_ptr keeps their addresses stable when the vector grows, so pointers
    // handed out earlier stay valid.
    std::vector<std::unique_ptr<CScannerData>> m_Sets;
};

}  // namespace pipral
