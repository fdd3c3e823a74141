// Broadcast of the setters to every scanner-data set, in creation order.
#include "data/scanner_data_col.h"

namespace pipral {

CScannerData* CScannerDataCol::AddScannerData(IDataNotify* manager, CDataLog* log)
{
    m_Sets.push_back(std::make_unique<CScannerData>(manager, log));
    return m_Sets.back().get();
}

CScannerData* CScannerDataCol::Set(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Sets.size())) throw CDataError("invalid scanner data index");
    return m_Sets[index].get();
}

int CScannerDataCol::GetNrScannerData() { return static_cast<int>(m_Sets.size()); }
IScannerData* CScannerDataCol::GetScannerData(int index) { return Set(index); }

QlnResult CScannerDataCol::ActivateCurrentStitchValues()
{
    Broadcast([&](CScannerData& s) { s.ActivateCurrentStitchValues(); });
    return 0;
}

void CScannerDataCol::IsEHAApplied(bool* out)
{
    if (out) *out = false;
    Broadcast([&](CScannerData& s) {
        bool on = s.IsEHAApplied();
        if (out) *out = on;
    });
}

bool CScannerDataCol::HasActiveGrayMatchingValues()
{
    for (auto& s : m_Sets)
        if (s->HasActiveGrayMatchingValues()) return true;
    return false;
}

bool CScannerDataCol::HasCalibratedGrayMatchingValues()
{
    for (auto& s : m_Sets)
        if (s->HasCalibratedGrayMatchingValues()) return true;
    return false;
}

void CScannerDataCol::SetNrModes(int n)
{
    Broadcast([&](CScannerData& s) { s.SetNrModes(n); });
}

void CScannerDataCol::SetRestrictedDpiX(int dpi)
{
    Broadcast([&](CScannerData& s) { s.SetRestrictedDpiX(dpi); });
}

void CScannerDataCol::SetMaximumExposuresPerLine(uint8_t n)
{
    Broadcast([&](CScannerData& s) { s.SetMaximumExposuresPerLine(n); });
}

void CScannerDataCol::SetColorsPerPixel(int colors)
{
    Broadcast([&](CScannerData& s) { s.SetColorsPerPixel(colors); });
}

bool CScannerDataCol::ApplyModeByIndex(int index)
{
    return Conjunction([&](CScannerData& s) { return s.ApplyModeByIndex(index); });
}

bool CScannerDataCol::ApplyMode(int opticalResolution)
{
    return Conjunction([&](CScannerData& s) { return s.ApplyMode(opticalResolution); });
}

void CScannerDataCol::SetPhysicalWidth(int width)
{
    Broadcast([&](CScannerData& s) { s.SetPhysicalWidth(width); });
}

void CScannerDataCol::SetOrgScanWidth(int width)
{
    Broadcast([&](CScannerData& s) { s.SetOrgScanWidth(width); });
}

void CScannerDataCol::SetMinScanWidth(int width)
{
    Broadcast([&](CScannerData& s) { s.SetMinScanWidth(width); });
}

void CScannerDataCol::SetAllowedScanWidth(int width)
{
    Broadcast([&](CScannerData& s) { s.SetAllowedScanWidth(width); });
}

void CScannerDataCol::SetPatchPreLinesDistance(int distance)
{
    Broadcast([&](CScannerData& s) { s.SetPatchPreLinesDistance(distance); });
}

void CScannerDataCol::SetDpiModeDependentYScalingSupport(bool support)
{
    Broadcast([&](CScannerData& s) { s.SetDpiModeDependentYScalingSupport(support); });
}

void CScannerDataCol::SetMinDpiX(int dpi)
{
    Broadcast([&](CScannerData& s) { s.SetMinDpiX(dpi); });
}

void CScannerDataCol::SetMaxDpiX(int dpi)
{
    Broadcast([&](CScannerData& s) { s.SetMaxDpiX(dpi); });
}

void CScannerDataCol::SetMinDpiY(int dpi)
{
    Broadcast([&](CScannerData& s) { s.SetMinDpiY(dpi); });
}

void CScannerDataCol::SetMaxDpiY(int dpi)
{
    Broadcast([&](CScannerData& s) { s.SetMaxDpiY(dpi); });
}

void CScannerDataCol::SetModeSupport(eModeSupport support)
{
    Broadcast([&](CScannerData& s) { s.SetModeSupport(support); });
}

void CScannerDataCol::SetLostPixels(int iScanMode, int end, int n)
{
    Broadcast([&](CScannerData& s) { s.SetLostPixels(iScanMode, end, n); });
}

void CScannerDataCol::SetMissingGapPixels(int iCamNr, tMissingGapPixels gaps)
{
    Broadcast([&](CScannerData& s) { s.SetMissingGapPixels(iCamNr, gaps); });
}

void CScannerDataCol::SetCameraBoundaryHiddenStitchValue(int set, int boundary, int value)
{
    Broadcast([&](CScannerData& s) { s.SetCameraBoundaryHiddenStitchValue(set, boundary, value); });
}

void CScannerDataCol::SetSlopeLimit(int limit)
{
    Broadcast([&](CScannerData& s) { s.SetSlopeLimit(limit); });
}

void CScannerDataCol::SetCameraLayout(int iCamNr, int ds, int real, int de, int total)
{
    Broadcast([&](CScannerData& s) { s.SetCameraLayout(iCamNr, ds, real, de, total); });
}

void CScannerDataCol::SetNrSegments(int iCamNr, int n)
{
    Broadcast([&](CScannerData& s) { s.SetNrSegments(iCamNr, n); });
}

void CScannerDataCol::SetSegmentLayout(int iCamNr, int iScanMode, int iSgNr, int SgTotalPixels, int Ref, int DummyStart,
                          int ImagePixels, int DummyEnd)
{
    Broadcast([&](CScannerData& s) { s.SetSegmentLayout(iCamNr, iScanMode, iSgNr, SgTotalPixels, Ref, DummyStart, ImagePixels, DummyEnd); });
}

void CScannerDataCol::DoUpdateAreasForStitchValues(bool update)
{
    Broadcast([&](CScannerData& s) { s.DoUpdateAreasForStitchValues(update); });
}

void CScannerDataCol::SetAreaLayout(int iCamNr, eAreaType area, int StrtPhys, int LenPhys, int StrtLog, int LenLog)
{
    Broadcast([&](CScannerData& s) { s.SetAreaLayout(iCamNr, area, StrtPhys, LenPhys, StrtLog, LenLog); });
}

QlnResult CScannerDataCol::SetShielding(bool shield)
{
    return FirstFailure([&](CScannerData& s) { return s.SetShielding(shield); });
}

void CScannerDataCol::SetCameraBoundaryStitchValue(int set, int boundary, int value)
{
    Broadcast([&](CScannerData& s) { s.SetCameraBoundaryStitchValue(set, boundary, value); });
}

void CScannerDataCol::SetStitchLimits(int iCamNr, int left, int right)
{
    Broadcast([&](CScannerData& s) { s.SetStitchLimits(iCamNr, left, right); });
}

void CScannerDataCol::SetDummyPatchRef(int iCamNr, eAreaType area, int colour, int value)
{
    Broadcast([&](CScannerData& s) { s.SetDummyPatchRef(iCamNr, area, colour, value); });
}

void CScannerDataCol::SetCameraDelay_100mm(int delay)
{
    Broadcast([&](CScannerData& s) { s.SetCameraDelay_100mm(delay); });
}

void CScannerDataCol::SetCameraCoarseDelay(int iCamNr, int delay)
{
    Broadcast([&](CScannerData& s) { s.SetCameraCoarseDelay(iCamNr, delay); });
}

void CScannerDataCol::SetLineDelay(int iCamNr, int colour, int delay)
{
    Broadcast([&](CScannerData& s) { s.SetLineDelay(iCamNr, colour, delay); });
}

void CScannerDataCol::SetMaxLineDelay(int delay)
{
    Broadcast([&](CScannerData& s) { s.SetMaxLineDelay(delay); });
}

void CScannerDataCol::SetPixelShiftOffset(int offset)
{
    Broadcast([&](CScannerData& s) { s.SetPixelShiftOffset(offset); });
}

void CScannerDataCol::SetPatchBlackAreaDistance(int iCamNr, eAreaType area, int value)
{
    Broadcast([&](CScannerData& s) { s.SetPatchBlackAreaDistance(iCamNr, area, value); });
}

void CScannerDataCol::SetCenterOffsetCalibration(int offset)
{
    Broadcast([&](CScannerData& s) { s.SetCenterOffsetCalibration(offset); });
}

void CScannerDataCol::SetKPlatePosition(int side, int start, int length)
{
    Broadcast([&](CScannerData& s) { s.SetKPlatePosition(side, start, length); });
}

void CScannerDataCol::SetKPlateIntensities(int side, int32_t v0, int32_t v1, int32_t v2, int32_t v3)
{
    Broadcast([&](CScannerData& s) { s.SetKPlateIntensities(side, v0, v1, v2, v3); });
}

void CScannerDataCol::SetCCDBlackPosition(int iCamNr, int start, int length)
{
    Broadcast([&](CScannerData& s) { s.SetCCDBlackPosition(iCamNr, start, length); });
}

void CScannerDataCol::SetCCDBlackLevels(int iCamNr, int32_t v0, int32_t v1, int32_t v2, int32_t v3)
{
    Broadcast([&](CScannerData& s) { s.SetCCDBlackLevels(iCamNr, v0, v1, v2, v3); });
}

void CScannerDataCol::SetLocalXScalingFactors(int iCamNr, int n, const tLocalFactor* factors)
{
    Broadcast([&](CScannerData& s) { s.SetLocalXScalingFactors(iCamNr, n, factors); });
}

void CScannerDataCol::ResetLocalXScalingFactors()
{
    Broadcast([&](CScannerData& s) { s.ResetLocalXScalingFactors(); });
}

void CScannerDataCol::SetGlobalYScalCalibFactor(int value)
{
    Broadcast([&](CScannerData& s) { s.SetGlobalYScalCalibFactor(value); });
}

void CScannerDataCol::SetGlobalXScalCalibFactor(int value)
{
    Broadcast([&](CScannerData& s) { s.SetGlobalXScalCalibFactor(value); });
}

void CScannerDataCol::ApplyEHA(bool on)
{
    Broadcast([&](CScannerData& s) { s.ApplyEHA(on); });
}

void CScannerDataCol::SetDpiModeYScalCalib(int index, int value)
{
    Broadcast([&](CScannerData& s) { s.SetDpiModeYScalCalib(index, value); });
}

void CScannerDataCol::SetYScalGUI(int value)
{
    Broadcast([&](CScannerData& s) { s.SetYScalGUI(value); });
}

void CScannerDataCol::SetXScalGUI(int value)
{
    Broadcast([&](CScannerData& s) { s.SetXScalGUI(value); });
}

void CScannerDataCol::ResetLiveStitch()
{
    Broadcast([&](CScannerData& s) { s.ResetLiveStitch(); });
}

void CScannerDataCol::SetCameraLiveStitch(int iCamNr, double v)
{
    Broadcast([&](CScannerData& s) { s.SetCameraLiveStitch(iCamNr, v); });
}

void CScannerDataCol::ResetLiveAlignment()
{
    Broadcast([&](CScannerData& s) { s.ResetLiveAlignment(); });
}

void CScannerDataCol::SetBoundaryLiveAlignment(int iBoundary, double d)
{
    Broadcast([&](CScannerData& s) { s.SetBoundaryLiveAlignment(iBoundary, d); });
}

void CScannerDataCol::SetBlackWhiteRefValues(const int32_t black[4], const int32_t white[4])
{
    Broadcast([&](CScannerData& s) { s.SetBlackWhiteRefValues(black, white); });
}

void CScannerDataCol::SetHasMatchingCalc(bool has)
{
    Broadcast([&](CScannerData& s) { s.SetHasMatchingCalc(has); });
}

void CScannerDataCol::SetFilterPars(const tFilterPars* pars)
{
    Broadcast([&](CScannerData& s) { s.SetFilterPars(pars); });
}

void CScannerDataCol::SetExtThicknessSupport(bool support)
{
    Broadcast([&](CScannerData& s) { s.SetExtThicknessSupport(support); });
}

void CScannerDataCol::SetYScalingRange(int min, int max)
{
    Broadcast([&](CScannerData& s) { s.SetYScalingRange(min, max); });
}

void CScannerDataCol::SetOffsetAddition_1200(eSide side, int value)
{
    Broadcast([&](CScannerData& s) { s.SetOffsetAddition_1200(side, value); });
}

bool CScannerDataCol::AddMode(int index, int opticalResolution, uint8_t binning)
{
    return Conjunction([&](CScannerData& s) { return s.AddMode(index, opticalResolution, binning); });
}

void CScannerDataCol::SetNrCam(int n)
{
    Broadcast([&](CScannerData& s) { s.SetNrCam(n); });
}

void CScannerDataCol::SetNrLasers(int n)
{
    Broadcast([&](CScannerData& s) { s.SetNrLasers(n); });
}

void CScannerDataCol::SetCameraFineDelay(int iCamNr, int delay)
{
    Broadcast([&](CScannerData& s) { s.SetCameraFineDelay(iCamNr, delay); });
}

QlnResult CScannerDataCol::SetLightCycleModeData(const uint8_t* data, uint8_t lightCycleMode, uint8_t currentLampPosition)
{
    return FirstFailure([&](CScannerData& s) { return s.SetLightCycleModeData(data, lightCycleMode, currentLampPosition); });
}

void CScannerDataCol::SetLGOType(int type)
{
    Broadcast([&](CScannerData& s) { s.SetLGOType(type); });
}

void CScannerDataCol::SetScannerType(int type)
{
    Broadcast([&](CScannerData& s) { s.SetScannerType(type); });
}

void CScannerDataCol::SetPatchAvailable(eAreaType area, bool available)
{
    Broadcast([&](CScannerData& s) { s.SetPatchAvailable(area, available); });
}

void CScannerDataCol::SetCalibratePreLinesPatches(bool on)
{
    Broadcast([&](CScannerData& s) { s.SetCalibratePreLinesPatches(on); });
}

void CScannerDataCol::SetLaserCycle(int iLaserCycle, uint8_t lightCycleMode, uint8_t currentLampPosition)
{
    Broadcast([&](CScannerData& s) { s.SetLaserCycle(iLaserCycle, lightCycleMode, currentLampPosition); });
}

void CScannerDataCol::SetLiveStitchLaserOnly(bool on)
{
    Broadcast([&](CScannerData& s) { s.SetLiveStitchLaserOnly(on); });
}

void CScannerDataCol::SetFastMode(bool on)
{
    Broadcast([&](CScannerData& s) { s.SetFastMode(on); });
}

void CScannerDataCol::SetLinearityType(int type)
{
    Broadcast([&](CScannerData& s) { s.SetLinearityType(type); });
}

void CScannerDataCol::SetAllCycles(bool allCycles)
{
    Broadcast([&](CScannerData& s) { s.SetAllCycles(allCycles); });
}

}  // namespace pipral
