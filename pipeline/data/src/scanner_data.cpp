// The scanner-data set: the modes and the set-wide values, most operations on
// the current mode.
#include "data/scanner_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace pipral {

CScannerData::CScannerData(IDataNotify* manager, CDataLog* log)
    : m_pManager(manager), m_pLog(log ? log : &DefaultDataLog())
{
    m_FilterPars.iCFCCorrectionDepth = 2;
}

CScannerData::~CScannerData() = default;

template <typename F>
auto CScannerData::Wrap(const char* name, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const std::exception&) {
        m_pLog->Error(std::string("Caught ERROR in CScannerData::") + name);
    }
}

CModeData& CScannerData::CurrentMode()
{
    if (m_AppliedModeIndex < 0 || m_AppliedModeIndex >= static_cast<int>(m_Modes.size()))
        m_pLog->Error("No mode applied");
    return *m_Modes[m_AppliedModeIndex];
}

CModeData& CScannerData::Mode(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Modes.size())) m_pLog->Error("Invalid mode index");
    return *m_Modes[index];
}

// ---- modes -----------------------------------------------------------------

void CScannerData::SetNrModes(int n)
{
    Wrap("SetNrModes", [&] {
        m_pLog->Line(2, "Number of modes: ", n);
        if (n <= 0) m_pLog->Error("Invalid number of modes set");
        if (m_NrModes > 0) m_pLog->Error("Number of modes already set");
        for (int i = 0; i < n; ++i) m_Modes.push_back(std::make_unique<CModeData>(m_pLog));
        m_NrModes = n;
        m_AppliedModeIndex = -1;
    });
}

bool CScannerData::AddMode(int index, int opticalResolution, uint8_t binning)
{
    return Wrap("AddMode", [&] {
        m_pLog->Line(1, "Optical resolution (from 0xC1, bytes 125/135-150): ", opticalResolution,
                     ", Binning: ", static_cast<int>(binning));
        if (index < 0 || index >= m_NrModes) m_pLog->Error("Invalid mode index");
        m_Modes[index]->m_OpticalResolution = opticalResolution;
        m_Modes[index]->m_Binning = binning;
        return true;
    });
}

bool CScannerData::ApplyMode(int opticalResolution)
{
    return Wrap("ApplyMode", [&] {
        bool found = false;
        for (int i = 0; i < m_NrModes; ++i) {
            if (m_Modes[i]->m_OpticalResolution != opticalResolution) continue;
            if (found) m_pLog->Error("Two of the same camera modes found");
            found = true;
            if (i != m_AppliedModeIndex) {
                m_AppliedModeIndex = i;
                m_pLog->Line(1, "********************************  APPLIED CAMERA MODE: ", i, " = ", opticalResolution,
                             " (dpi)  ***********************************");
                Notify(eMode);
            } else {
                m_pLog->Line(1, "********************************  APPLIED CAMERA MODE (AGAIN): ", i, " = ",
                             opticalResolution, " (dpi)  ***********************************");
            }
        }
        if (!found) {
            m_pLog->Line(0, "Mode could not be found: OpticalResolution: ", opticalResolution, " (dpi)");
            m_pLog->Error("Mode not found");
        }
        return true;
    });
}

int CScannerData::GetModeByIndex(int index)
{
    return Wrap("GetModeByIndex", [&] {
        if (index < 0 || index >= m_NrModes) {
            m_pLog->Line(0, "GetModeByIndex, index: ", index);
            m_pLog->Error("Invalid index for camera modes");
        }
        return m_Modes[index]->m_OpticalResolution;
    });
}

bool CScannerData::ApplyModeByIndex(int index)
{
    return Wrap("ApplyModeByIndex", [&] { return ApplyMode(GetModeByIndex(index)); });
}

bool CScannerData::HasMode(int opticalResolution)
{
    return Wrap("HasMode", [&] {
        bool found = false;
        for (const auto& m : m_Modes) {
            if (m->m_OpticalResolution != opticalResolution) continue;
            if (found) m_pLog->Error("Two of the same modes found");
            found = true;
        }
        if (!found) m_pLog->Line(0, "Mode not found: ", opticalResolution);
        return found;
    });
}

int CScannerData::GetNrModes() { return Wrap("GetNrModes", [&] { return m_NrModes; }); }
int CScannerData::GetAppliedMode() { return Wrap("GetAppliedMode", [&] { return CurrentMode().m_OpticalResolution; }); }
int CScannerData::GetAppliedModeIndex() { return Wrap("GetAppliedModeIndex", [&] { return m_AppliedModeIndex; }); }
int CScannerData::GetOpticalResolution()
{
    return Wrap("GetOpticalResolution", [&] { return CurrentMode().m_OpticalResolution; });
}

int CScannerData::GetRealOpticalResolution()
{
    return Wrap("GetRealOpticalResolution", [&] {
        int r = 0;
        for (const auto& m : m_Modes) r = std::max(r, m->m_OpticalResolution);
        return r;
    });
}

int CScannerData::GetMaxOpticalResolution()
{
    return Wrap("GetMaxOpticalResolution", [&] {
        int r = -1;
        for (const auto& m : m_Modes) r = std::max(r, m->m_OpticalResolution);
        return r;
    });
}

int CScannerData::GetMinOpticalResolution()
{
    return Wrap("GetMinOpticalResolution", [&] {
        int r = 100000;
        for (const auto& m : m_Modes) r = std::min(r, m->m_OpticalResolution);
        return r;
    });
}

uint8_t CScannerData::GetBinningModes(int dpi)
{
    uint8_t codes = 0;
    for (const auto& m : m_Modes)
        if (m->m_OpticalResolution <= dpi) codes |= m->m_Binning;
    return codes;
}

int CScannerData::GetModeResolutionAtLeast(int dpi)
{
    if (GetMaxOpticalResolution() < dpi) return dpi;
    int best = 1000000;
    for (const auto& m : m_Modes)
        if (m->m_OpticalResolution >= dpi) best = std::min(best, m->m_OpticalResolution);
    return best;
}

// ---- cameras and layout -----------------------------------------------------

void CScannerData::SetNrCam(int n)
{
    Wrap("SetNrCam", [&] {
        m_pLog->Line(1, "Setting Nr cameras (ScannerData): ", n);
        if (n <= 0) m_pLog->Error("Impossible number of cameras");
        m_NrCam = n;
        for (auto& m : m_Modes) m->SetNrCam(n);
    });
}

void CScannerData::SetNrLasers(int n)
{
    Wrap("SetNrLasers", [&] {
        m_pLog->Line(1, "Setting Nr lasers (ScannerData): ", n);
        if (n < 0) m_pLog->Error("Impossible number of lasers");
        m_NrLasers = n;
    });
}

int CScannerData::GetNrCam() { return Wrap("GetNrCam", [&] { return m_NrCam; }); }
int CScannerData::GetNrLasers() { return Wrap("GetNrLasers", [&] { return m_NrLasers; }); }

QlnResult CScannerData::SetCameraLayout(int iCamNr, int ds, int real, int de, int total)
{
    return Wrap("SetCameraLayout", [&] { return CurrentMode().SetCameraLayout(iCamNr, ds, real, de, total); });
}

void CScannerData::GetCameraLayout(int iCamNr, int* ds, int* real, int* de, int* total)
{
    Wrap("GetCameraLayout", [&] {
        const tCamData& c = CurrentMode().Cam(iCamNr);
        if (ds) *ds = c.NrDummyStartPixels;
        if (real) *real = c.NrRealPixels;
        if (de) *de = c.NrDummyEndPixels;
        if (total) *total = c.NrTotalPixels;
    });
}

void CScannerData::SetNrSegments(int iCamNr, int n)
{
    Wrap("SetNrSegments", [&] { CurrentMode().SetNrSegments(iCamNr, n); });
}

void CScannerData::SetSegmentLayout(int iCamNr, int iScanMode, int iSgNr, int SgTotalPixels, int Ref, int DummyStart,
                                    int ImagePixels, int DummyEnd)
{
    Wrap("SetSegmentLayout", [&] {
        CurrentMode().SetSegmentLayout(iCamNr, iScanMode, iSgNr, SgTotalPixels, Ref, DummyStart, ImagePixels, DummyEnd);
    });
}

void CScannerData::GetSegmentLayout(int iCamNr, int iScanMode, int iSgNr, int* SgTotalPixels, int* Ref,
                                    int* DummyStart, int* ImagePixels, int* DummyEnd)
{
    Wrap("GetSegmentLayout", [&] {
        tSegment s = CurrentMode().GetSegmentLayout(iCamNr, iScanMode, iSgNr);
        if (SgTotalPixels) *SgTotalPixels = s.SgTotalPixels;
        if (Ref) *Ref = s.Ref;
        if (DummyStart) *DummyStart = s.DummyStart;
        if (ImagePixels) *ImagePixels = s.ImagePixels;
        if (DummyEnd) *DummyEnd = s.DummyEnd;
    });
}

int CScannerData::GetNrSegments(int iCamNr)
{
    return Wrap("GetNrSegments", [&] { return CurrentMode().Cam(iCamNr).NrSegments; });
}
int CScannerData::GetNrTotalPixels(int iCamNr)
{
    return Wrap("GetNrTotalPixels", [&] { return CurrentMode().Cam(iCamNr).NrTotalPixels; });
}
int CScannerData::GetNrRealPixels(int iCamNr)
{
    return Wrap("GetNrRealPixels", [&] { return CurrentMode().Cam(iCamNr).NrRealPixels; });
}
int CScannerData::GetNrDummyStartPixels(int iCamNr)
{
    return Wrap("GetNrDummyStartPixels", [&] { return CurrentMode().Cam(iCamNr).NrDummyStartPixels; });
}

int CScannerData::GetSumOfTotalPixels()
{
    return Wrap("GetSumOfTotalPixels", [&] {
        int sum = 0;
        for (const auto& c : CurrentMode().m_pCamData) sum += c.NrTotalPixels;
        return sum;
    });
}

int CScannerData::GetTotalNrPhysicalPixels()
{
    return Wrap("GetTotalNrPhysicalPixels", [&] {
        int sum = 0;
        for (const auto& c : CurrentMode().m_pCamData) sum += c.NrRealPixels;
        m_pLog->Line(3, "Total Nr Physical Pixels: ", sum);
        return sum;
    });
}

int CScannerData::GetMaxTotalPixels()
{
    return Wrap("GetMaxTotalPixels", [&] {
        int best = 0;
        for (const auto& m : m_Modes) {
            int sum = 0;
            for (const auto& c : m->m_pCamData) sum += c.NrTotalPixels;
            best = std::max(best, sum);
        }
        return best;
    });
}

int CScannerData::GetMaxNrPixels(int iCamNr)
{
    return Wrap("GetMaxNrPixels", [&] {
        int best = 0;
        for (const auto& m : m_Modes) best = std::max(best, m->Cam(iCamNr).NrRealPixels);
        return best;
    });
}

// ---- areas ---------------------------------------------------------------------

namespace {
void CheckAreaArg(CDataLog& log, eAreaType area)
{
    if (area < 0 || area >= kNrAreaTypes) log.Error("invalid area type");
}
}  // namespace

void CScannerData::SetAreaLayout(int iCamNr, eAreaType area, int StrtPhys, int LenPhys, int StrtLog, int LenLog)
{
    Wrap("SetAreaLayout", [&] { CurrentMode().SetAreaLayout(iCamNr, area, StrtPhys, LenPhys, StrtLog, LenLog); });
}

void CScannerData::GetLogicalArea(int iCamNr, eAreaType area, int* start, int* end)
{
    Wrap("GetLogicalArea", [&] {
        CheckAreaArg(*m_pLog, area);
        const tCamData& c = CurrentMode().Cam(iCamNr);
        if (start) *start = c.IdxStartLogical[area];
        if (end) *end = c.IdxEndLogical[area];
    });
}

void CScannerData::GetPhysicalArea(int iCamNr, eAreaType area, int* start, int* end)
{
    Wrap("GetPhysicalArea", [&] {
        CheckAreaArg(*m_pLog, area);
        const tCamData& c = CurrentMode().Cam(iCamNr);
        if (start) *start = c.IdxStartPhysical[area];
        if (end) *end = c.IdxEndPhysical[area];
    });
}

void CScannerData::GetOrgPhysicalArea(int iCamNr, eAreaType area, int* start, int* end)
{
    Wrap("GetOrgPhysicalArea", [&] {
        CheckAreaArg(*m_pLog, area);
        const tCamData& c = CurrentMode().Cam(iCamNr);
        if (start) *start = c.IdxOrgStartPhysical[area];
        if (end) *end = c.IdxOrgStartPhysical[area] + c.LenOrgPhysical[area] - 1;
    });
}

void CScannerData::GetOrgLogicalArea(int iCamNr, eAreaType area, int* start, int* end)
{
    Wrap("GetOrgLogicalArea", [&] {
        CheckAreaArg(*m_pLog, area);
        const tCamData& c = CurrentMode().Cam(iCamNr);
        if (start) *start = c.IdxOrgStartLogical[area];
        if (end) *end = c.IdxOrgStartLogical[area] + c.LenOrgLogical[area] - 1;
    });
}

void CScannerData::GetListOfAreas(int iCamNr, eAreaType out[kNrAreaTypes])
{
    Wrap("GetListOfAreas", [&] {
        std::fill_n(out, kNrAreaTypes, eUndefinedArea);
        const tCamData& c = CurrentMode().Cam(iCamNr);
        int n = 0;
        for (int area : c.AreaList)
            if (area != eUndefinedArea && CurrentMode().IsPatchCalibrated(area)) out[n++] = static_cast<eAreaType>(area);
    });
}

QlnResult CScannerData::SetShielding(bool shield)
{
    return Wrap("SetShielding", [&] { return CurrentMode().CorrectForShielding(shield); });
}

void CScannerData::DoUpdateAreasForStitchValues(bool update)
{
    Wrap("DoUpdateAreasForStitchValues", [&] {
        CurrentMode().m_bDoUpdateAreasForStitchValues = update;
        m_pLog->Line(2, "m_bDoUpdateAreasForStitchValues: ", update);
    });
}

void CScannerData::SetKPlatePosition(int side, int StrtPhys, int LenPhys)
{
    CurrentMode().SetKPlatePosition(side, StrtPhys, LenPhys);
}

namespace {
int KPlateCam(CDataLog& log, const CModeData& m, int side)
{
    if (side != eLeft && side != eRight) log.Error("invalid side");
    if (m.m_pCamData.empty()) log.Error("invalid camera number");
    return side == eLeft ? 0 : m.m_NrCam - 1;
}
}  // namespace

void CScannerData::GetKPlatePosition(int side, int* start, int* length)
{
    CModeData& m = CurrentMode();
    const tCamData& c = m.Cam(KPlateCam(*m_pLog, m, side));
    int area = side == eLeft ? eKP_L : eKP_R;
    if (start) *start = c.IdxOrgStartPhysical[area];
    if (length) *length = c.LenOrgPhysical[area];
}

void CScannerData::SetKPlateIntensities(int side, int32_t v0, int32_t v1, int32_t v2, int32_t v3)
{
    CModeData& m = CurrentMode();
    tCamData& c = m.Cam(KPlateCam(*m_pLog, m, side));
    int area = side == eLeft ? eKP_L : eKP_R;
    const int32_t v[4] = {v0, v1, v2, v3};
    for (int i = 0; i < 4; ++i) {
        c.DummyPatchRef[area][i] = v[i];
        m_pLog->Line(2, "KPlate intensity (", ConvertToAreaString(area), ", ", i, "): ", v[i]);
    }
}

void CScannerData::GetKPlateIntensities(int side, int32_t* v0, int32_t* v1, int32_t* v2, int32_t* v3)
{
    CModeData& m = CurrentMode();
    const tCamData& c = m.Cam(KPlateCam(*m_pLog, m, side));
    int area = side == eLeft ? eKP_L : eKP_R;
    int32_t* out[4] = {v0, v1, v2, v3};
    for (int i = 0; i < 4; ++i)
        if (out[i]) *out[i] = c.DummyPatchRef[area][i];
}

void CScannerData::SetCCDBlackPosition(int iCamNr, int StrtPhys, int LenPhys)
{
    CurrentMode().SetCCDBlackPosition(iCamNr, StrtPhys, LenPhys);
}

void CScannerData::GetCCDBlackPosition(int iCamNr, int* start, int* length)
{
    const tCamData& c = CurrentMode().Cam(iCamNr);
    if (start) *start = c.IdxOrgStartPhysical[eCCD_BL];
    if (length) *length = c.LenOrgPhysical[eCCD_BL];
}

void CScannerData::SetCCDBlackLevels(int iCamNr, int32_t, int32_t, int32_t, int32_t)
{
    // The scanner's CCD black reference is a fixed level; the values passed
    // are not used.
    tCamData& c = CurrentMode().Cam(iCamNr);
    for (int i = 0; i < 4; ++i) {
        c.DummyPatchRef[eCCD_BL][i] = kCCDBlackLevel;
        m_pLog->Line(2, "SetCCDBlackLevels, iCamNr: ", iCamNr, ", ", i, ": ", kCCDBlackLevel);
    }
}

void CScannerData::GetCCDBlackLevels(int iCamNr, int32_t* v0, int32_t* v1, int32_t* v2, int32_t* v3)
{
    const tCamData& c = CurrentMode().Cam(iCamNr);
    int32_t* out[4] = {v0, v1, v2, v3};
    for (int i = 0; i < 4; ++i)
        if (out[i]) *out[i] = c.DummyPatchRef[eCCD_BL][i];
}

// ---- widths and limits ------------------------------------------------------------

#define QLN_MODE_FIELD_SET(Name, field, text)                    \
    void CScannerData::Name(int value)                          \
    {                                                           \
        Wrap(#Name, [&] {                                       \
            m_pLog->Line(1, text, value);                       \
            CurrentMode().field = value;                        \
        });                                                     \
    }
#define QLN_MODE_FIELD_GET(Name, field) \
    int CScannerData::Name() { return Wrap(#Name, [&] { return static_cast<int>(CurrentMode().field); }); }

QLN_MODE_FIELD_SET(SetPhysicalWidth, m_PhysicalScanWidth, "Setting SetPhysicalWidth: ")
QLN_MODE_FIELD_SET(SetOrgScanWidth, m_OrgScanWidth, "Setting SetOrgScanWidth: ")
QLN_MODE_FIELD_SET(SetMinScanWidth, m_MinScanWidth, "Setting SetMinScanWidth: ")
QLN_MODE_FIELD_SET(SetAllowedScanWidth, m_AllowedScanWidth, "Setting SetAllowedScanWidth: ")
QLN_MODE_FIELD_SET(SetMinDpiX, MinDpiX, "Setting MinDpiX: ")
QLN_MODE_FIELD_SET(SetMaxDpiX, MaxDpiX, "Setting MaxDpiX: ")
QLN_MODE_FIELD_SET(SetMinDpiY, MinDpiY, "Setting MinDpiY: ")
QLN_MODE_FIELD_SET(SetMaxDpiY, MaxDpiY, "Setting MaxDpiY: ")
QLN_MODE_FIELD_SET(SetPixelShiftOffset, m_OffsetShift, "m_OffsetShift = ")
QLN_MODE_FIELD_SET(SetSlopeLimit, m_SlopeLimit, "Gamma slope limit: ")
QLN_MODE_FIELD_SET(SetMaxLineDelay, m_MaxLineDelay, "Max line delay: ")
QLN_MODE_FIELD_GET(GetPhysicalWidth, m_PhysicalScanWidth)
QLN_MODE_FIELD_GET(GetOrgScanWidth, m_OrgScanWidth)
QLN_MODE_FIELD_GET(GetMinScanWidth, m_MinScanWidth)
QLN_MODE_FIELD_GET(GetAllowedScanWidth, m_AllowedScanWidth)
QLN_MODE_FIELD_GET(GetMinDpiX, MinDpiX)
QLN_MODE_FIELD_GET(GetMaxDpiX, MaxDpiX)
QLN_MODE_FIELD_GET(GetMinDpiY, MinDpiY)
QLN_MODE_FIELD_GET(GetMaxDpiY, MaxDpiY)
QLN_MODE_FIELD_GET(GetMaxLineDelay, m_MaxLineDelay)
QLN_MODE_FIELD_GET(GetPixelShiftOffset, m_OffsetShift)
QLN_MODE_FIELD_GET(GetSlopeLimit, m_SlopeLimit)
QLN_MODE_FIELD_GET(GetMaxNrRandomStitchPixels, m_RandomStitchPixels)
QLN_MODE_FIELD_GET(GetCenterOffsetCalibration, m_CenterOffsetCalibration_1200)
#undef QLN_MODE_FIELD_SET
#undef QLN_MODE_FIELD_GET

bool CScannerData::HasLineDelay() { return Wrap("HasLineDelay", [&] { return CurrentMode().m_MaxLineDelay != 0; }); }

void CScannerData::SetModeSupport(eModeSupport support)
{
    Wrap("SetModeSupport(eModeSupport modeSupport)", [&] {
        if (support != eGrayOnly && support != eGrayAndColor && support != eColorOnly)
            m_pLog->Error("Unhandled m_ModeSupport value");
        const char* text = support == eGrayOnly ? "Gray Only" : support == eGrayAndColor ? "Gray and Color" : "Color Only";
        m_pLog->Line(2, "SetModeSupport: ", text);
        CurrentMode().m_ModeSupport = support;
    });
}

eModeSupport CScannerData::GetModeSupport()
{
    return Wrap("GetModeSupport(void)", [&] { return CurrentMode().m_ModeSupport; });
}

void CScannerData::SetLostPixels(int iScanMode, int end, int n)
{
    Wrap("SetLostPixels", [&] {
        if (iScanMode < 0 || iScanMode > 1) m_pLog->Error("invalid scan mode");
        if (end < 0 || end > 1) m_pLog->Error("invalid end");
        m_pLog->Line(1, iScanMode == 1 ? "SetLostPixels, ScanMode: ColorTone, End: " : "SetLostPixels, ScanMode: GrayTone, End: ",
                     end, ", NrLostPixels: ", n);
        CurrentMode().m_LostPixels[iScanMode][end] = n;
    });
}

int CScannerData::GetLostPixels(int iScanMode, int end)
{
    return Wrap("GetLostPixels", [&] {
        if (iScanMode < 0 || iScanMode > 1) m_pLog->Error("invalid scan mode");
        if (end < 0 || end > 1) m_pLog->Error("invalid end");
        return CurrentMode().m_LostPixels[iScanMode][end];
    });
}

void CScannerData::SetColorsPerPixel(int colors)
{
    Wrap("SetColorsPerPixel", [&] { CurrentMode().m_ColorsPerPixel = colors; });
}

int CScannerData::GetRestrictedDpiX() { return m_RestrictedDpiX; }
void CScannerData::SetRestrictedDpiX(int dpi) { m_RestrictedDpiX = dpi; }
uint8_t CScannerData::GetMaximumExposuresPerLine() { return m_MaximumExposuresPerLine; }
void CScannerData::SetMaximumExposuresPerLine(uint8_t n) { m_MaximumExposuresPerLine = n; }

int CScannerData::GetPatchPreLinesDistance()
{
    return Wrap("GetPatchPreLinesDistance", [&] { return m_PatchPreLinesDistance; });
}
void CScannerData::SetPatchPreLinesDistance(int distance)
{
    Wrap("SetPatchPreLinesDistance", [&] {
        m_PatchPreLinesDistance = distance;
        m_pLog->Line(2, "m_PatchPreLinesDistance: ", distance);
    });
}
bool CScannerData::GetCalibratePreLinesPatches() { return m_CalibratePreLinesPatches; }
void CScannerData::SetCalibratePreLinesPatches(bool on) { m_CalibratePreLinesPatches = on; }

void CScannerData::SetDpiModeDependentYScalingSupport(bool support)
{
    Wrap("SetDpiModeDependentYScalingSupport", [&] {
        m_DpiModeDependentYScalingSupport = support;
        m_pLog->Line(2, "m_DpiModeDependentYScalingSupport: ", support);
    });
}
bool CScannerData::GetDpiModeDependentYScalingSupport()
{
    return Wrap("GetDpiModeDependentYScalingSupport", [&] { return m_DpiModeDependentYScalingSupport; });
}

// ---- model constants in every mode ---------------------------------------------

int CScannerData::GetLGOType() { return CurrentMode().eLGOType; }
int CScannerData::SetLGOType(int type)
{
    for (auto& m : m_Modes) m->eLGOType = type;
    return m_NrModes;
}
int CScannerData::GetLinearityType() { return CurrentMode().eLinearityType; }
int CScannerData::SetLinearityType(int type)
{
    for (auto& m : m_Modes) m->eLinearityType = type;
    return m_NrModes;
}
int CScannerData::SetScannerType(int type)
{
    for (auto& m : m_Modes) m->eScannerType = type;
    return m_NrModes;
}
void CScannerData::SetCenterLoad(bool centerLoad)
{
    m_pLog->Line(2, "CenterLoad : ", centerLoad);
    for (auto& m : m_Modes) m->m_CenterLoad = centerLoad;
}
void CScannerData::SetCenterOffset_1200(int offset)
{
    for (auto& m : m_Modes) {
        m->m_CenterOffset_1200 = offset;
        m_pLog->Line(2, "m_CenterOffset_1200 : ", offset);
    }
}
bool CenterOffsetFitsLine(IScannerData& d, int64_t value1200)
{
    int64_t line = 0;
    for (int cam = 0; cam < d.GetNrCam(); ++cam)
        line += d.GetNrTotalPixels(cam);
    const int64_t limit = line * 1200 / std::max(d.GetAppliedMode(), 1);
    return value1200 >= -limit && value1200 <= limit;
}

void CScannerData::SetCenterOffsetCalibration(int offset)
{
    Wrap("SetCenterOffsetCalibration", [&] {
        for (auto& m : m_Modes) {
            m->m_CenterOffsetCalibration_1200 = offset;
            m_pLog->Line(1, "CenterOffsetCalibration_1200: ", offset);
        }
    });
}
void CScannerData::SetOffsetAddition_1200(eSide side, int value)
{
    if (side != eLeft && side != eRight) m_pLog->Error("invalid side");
    for (auto& m : m_Modes) {
        m->m_OffsetAddition_1200[side] = value;
        m_pLog->Line(2, "m_OffsetAddition_1200 : ", static_cast<int>(side), ", ", value);
    }
}
int CScannerData::GetEffectiveOffsetAddition_1200(eSide side)
{
    if (side != eLeft && side != eRight) m_pLog->Error("invalid side");
    return CurrentMode().m_EffectiveOffsetAddition_1200[side];
}
int CScannerData::GetGlobalREVUFactor()
{
    return Wrap("GetGlobalREVUFactor", [&] { return CurrentMode().GlobalREVUFactor(); });
}
void CScannerData::SetIgnoreLiveValues(bool ignore)
{
    for (auto& m : m_Modes) m->m_bIgnoreLiveValues = ignore;
    m_pLog->Line(2, "m_bIgnoreLiveValues: ", ignore);
}
bool CScannerData::GetIgnoreLiveValues()
{
    if (m_Modes.empty()) m_pLog->Error("No modes added yet");
    return m_Modes.front()->m_bIgnoreLiveValues;
}

bool CScannerData::UsesPatchLGO()
{
    if (m_Modes.empty()) m_pLog->Error("No modes added yet");
    int t = m_Modes.front()->eLGOType;
    return t == eLGO_Patches || t == eLGO_PatchPreLines;
}

bool CScannerData::UsesKPlateLGO()
{
    if (m_Modes.empty()) m_pLog->Error("No modes added yet");
    return m_Modes.front()->eLGOType == eLGO_KPlates;
}

void CScannerData::GetFilterPars(tFilterPars* out)
{
    if (out) std::memcpy(out, &m_FilterPars, sizeof m_FilterPars);
}
void CScannerData::SetFilterPars(const tFilterPars* pars)
{
    if (pars) std::memcpy(&m_FilterPars, pars, sizeof m_FilterPars);
}
bool CScannerData::GetHasMatchingCalc() { return m_HasMatchingCalc; }
void CScannerData::SetHasMatchingCalc(bool has) { m_HasMatchingCalc = has; }
bool CScannerData::GetExtThicknessSupport() { return m_ExtThicknessSupport; }
void CScannerData::SetExtThicknessSupport(bool support)
{
    m_ExtThicknessSupport = support;
    m_pLog->Line(2, "ExtThicknessSupport: ", support);
}

// ---- patches ---------------------------------------------------------------------

bool CScannerData::GetPatchAvailable(eAreaType area)
{
    return Wrap("GetPatchAvailable", [&] {
        CheckAreaArg(*m_pLog, area);
        return m_bPatchAvailable[area];
    });
}

void CScannerData::SetPatchAvailable(eAreaType area, bool available)
{
    Wrap("SetPatchAvailable", [&] {
        CheckAreaArg(*m_pLog, area);
        m_bPatchAvailable[area] = available;
        m_pLog->Line(2, "m_bPatchAvailable[", ConvertToAreaString(area), "]: ", available);
    });
}

bool CScannerData::IsPatchCalibrated(eAreaType area)
{
    return Wrap("IsPatchCalibrated", [&] { return CurrentMode().IsPatchCalibrated(area); });
}

bool CScannerData::BasicPatchesCalibrated()
{
    return Wrap("BasicPatchesCalibrated", [&] {
        if (m_CalibratePreLinesPatches) return true;
        CModeData& m = CurrentMode();
        auto every = [&](int area) {
            for (int c = 0; c < m.m_NrCam; ++c)
                if (!m.AreaValuesAbove0(c, area)) return false;
            return true;
        };
        m_bPatchAvailable[eIM] = true;
        switch (m.eLGOType) {
        case eLGO_Patches:
        case eLGO_PatchPreLines:
            m_bPatchAvailable[eDB_R] = m.IsPatchCalibrated(eDB_R);
            m_bPatchAvailable[eDW_R] = every(eDW_R);
            m_bPatchAvailable[eDW_L] = every(eDW_L);
            return m_bPatchAvailable[eDB_R] && m_bPatchAvailable[eDW_R];
        case eLGO_KPlates:
            m_bPatchAvailable[eKP_L] = m.AreaValuesAbove0(0, eKP_L);
            m_bPatchAvailable[eKP_R] = m.AreaValuesAbove0(m.m_NrCam - 1, eKP_R);
            m_bPatchAvailable[eCCD_BL] = every(eCCD_BL);
            return m_bPatchAvailable[eKP_L] && m_bPatchAvailable[eKP_R] && m_bPatchAvailable[eCCD_BL];
        case eLGO_Dummy: return true;
        default: return false;
        }
    });
}

void CScannerData::SetDummyPatchRef(int iCamNr, eAreaType area, int colour, int value)
{
    Wrap("SetDummyPatchRef", [&] { CurrentMode().SetDummyPatchRef(iCamNr, area, colour, value); });
}

int CScannerData::GetDummyPatchRef(int iCamNr, eAreaType area, int colour)
{
    return Wrap("GetDummyPatchRef", [&] { return CurrentMode().GetDummyPatchRef(iCamNr, area, colour); });
}

void CScannerData::SetPatchBlackAreaDistance(int iCamNr, eAreaType area, int value)
{
    Wrap("SetPatchBlackAreaDistance", [&] {
        CModeData& m = CurrentMode();
        m.CheckCam(iCamNr, "CModeData::SetPatchBlackAreaDistance: invalid camera number");
        CheckAreaArg(*m_pLog, area);
        m_pLog->Line(1, "SetPatchBlackAreaDistance: iCamNr: ", iCamNr, ", Area: ", ConvertToAreaString(area),
                     ", val: ", value);
        m.m_pCamData[iCamNr].PatchBlackAreaDistance[area] = value;
    });
}

int CScannerData::GetPatchBlackAreaDistance(int iCamNr, eAreaType area)
{
    return Wrap("GetPatchBlackAreaDistance", [&] {
        CModeData& m = CurrentMode();
        m.CheckCam(iCamNr, "CModeData::GetPatchBlackAreaDistance: invalid camera number");
        CheckAreaArg(*m_pLog, area);
        return m.m_pCamData[iCamNr].PatchBlackAreaDistance[area];
    });
}

// ---- stitching -------------------------------------------------------------------------

void CScannerData::GetStitchLimits(int iCamNr, int* left, int* right)
{
    Wrap("GetStitchLimits", [&] {
        CModeData& m = CurrentMode();
        const tCamData& c = m.Cam(iCamNr);
        if (left) *left = m.m_NrCam == 1 ? 0 : c.StitchLimitLeft;
        if (right) *right = m.m_NrCam == 1 ? 0 : c.StitchLimitRight;
    });
}

int CScannerData::SetStitchLimits(int iCamNr, int left, int right)
{
    return Wrap("SetStitchLimits", [&] {
        m_pLog->Line(1, "SetStitchLimits, iCamNr: ", iCamNr, ", StitchLimitLeft: ", left, ", StitchLimitRight: ", right);
        CModeData& m = CurrentMode();
        tCamData& c = m.Cam(iCamNr);
        c.StitchLimitLeft = left;
        c.StitchLimitRight = right;
        m.m_RandomStitchPixels += left + right;
        return left + right;
    });
}

void CScannerData::SetCameraBoundaryStitchValue(int set, int boundary, int value)
{
    Wrap("SetCameraBoundaryStitchValue", [&] {
        if (set == 0) {
            CurrentMode().SetCameraBoundaryStitchValue(0, boundary, value);
            return;
        }
        const int R = GetRealOpticalResolution();
        for (auto& m : m_Modes)
            m->SetCameraBoundaryStitchValue(set, boundary,
                                            RoundHalfAway(static_cast<double>(m->m_OpticalResolution) / R * value));
    });
}

void CScannerData::SetCameraBoundaryHiddenStitchValue(int set, int boundary, int value)
{
    Wrap("SetCameraBoundaryHiddenStitchValue", [&] {
        if (set == 0) m_pLog->Error("SetCameraBoundaryHiddenStitchValue not for stitch set nr 0");
        const int R = GetRealOpticalResolution();
        for (auto& m : m_Modes)
            m->SetCameraBoundaryHiddenStitchValue(
                set, boundary, RoundHalfAway(static_cast<double>(m->m_OpticalResolution) / R * value));
    });
}

void CScannerData::GetCameraBoundaryStitchValue(int set, int boundary, int* value)
{
    Wrap("GetCameraBoundaryStitchValue", [&] {
        if (set == 0) {
            if (value) *value = CurrentMode().GetCameraBoundaryStitchValue(0, boundary);
            return;
        }
        const int R = GetRealOpticalResolution();
        for (auto& m : m_Modes) {
            if (m->m_OpticalResolution == R) {
                if (value) *value = m->GetCameraBoundaryStitchValue(set, boundary);
                return;
            }
        }
    });
}

QlnResult CScannerData::ActivateCurrentStitchValues()
{
    m_pLog->Line(0, "---CScannerData::ActivateCurrentStitchValues--- : ");
    for (auto& m : m_Modes) {
        int r = m->ActivateStitchValues();
        if (r != 0) return r;
    }
    return 0;
}

QlnResult CScannerData::UseStitchSet(int set)
{
    m_pLog->Line(0, "---CScannerData::UseStitchSet--- : ", set);
    for (auto& m : m_Modes) {
        int r = m->UseStitchSet(set);
        if (r != 0) return r;
    }
    return 0;
}

int CScannerData::GetCurrentStitchSet() { return CurrentMode().m_CurrentStitchSet; }

tStitchBoundary& CScannerData::LiveBoundary(int boundary)
{
    CModeData& m = CurrentMode();
    return m.Boundary(m.m_CurrentStitchSet, boundary);
}

int CScannerData::GetCameraLiveStitch(int iCamNr)
{
    const tStitchBoundary& b = LiveBoundary(iCamNr);
    return CurrentMode().m_bIgnoreLiveValues ? 0 : b.LiveStitchRounded;
}

int CScannerData::GetCameraLiveStitchAtDpi(int iCamNr, int dpi)
{
    const tStitchBoundary& b = LiveBoundary(iCamNr);
    CModeData& m = CurrentMode();
    if (m.m_bIgnoreLiveValues || m.m_OpticalResolution <= 0) return 0;
    return RoundHalfAway(b.LiveStitch * dpi / m.m_OpticalResolution);
}

void CScannerData::SetCameraLiveStitch(int iCamNr, double v)
{
    m_pLog->Line(2, "SetCameraLiveStitch, iCamNr: ", iCamNr, ", LiveStitch: ", v);
    tStitchBoundary& b = LiveBoundary(iCamNr);
    if (std::fabs(v) < 3.0) {
        m_pLog->Line(2, "-- Ignoring live stitch value: ", v, " --> 0");
        b.LiveStitch = 0.0;
        b.LiveStitchRounded = 0;
    } else {
        b.LiveStitch = v;
        b.LiveStitchRounded = RoundHalfAway(v);
    }
}

void CScannerData::SetBoundaryLiveAlignment(int iBoundary, double d)
{
    m_pLog->Line(2, "SetBoundaryLiveAlignment, iBoundary: ", iBoundary, ", LiveAlignmentDelay: ", d);
    tStitchBoundary& b = LiveBoundary(iBoundary);
    b.LiveAlignment += d;
    if (std::fabs(b.LiveAlignment) < 3.0) {
        m_pLog->Line(2, "-- Ignoring cumulated live align value: ", double{b.LiveAlignment}, " --> 0");
        b.LiveAlignment = 0.0;
    } else {
        m_pLog->Line(2, "-- Cumulated live align value: ", double{b.LiveAlignment});
    }
}

double CScannerData::GetBoundaryLiveAlignment(int iBoundary)
{
    const tStitchBoundary& b = LiveBoundary(iBoundary);
    return CurrentMode().m_bIgnoreLiveValues ? 0.0 : b.LiveAlignment;
}

int CScannerData::ResetLiveStitch()
{
    m_pLog->Line(2, "ResetLiveStitch");
    CModeData& m = CurrentMode();
    for (auto& set : m.m_StitchSets)
        for (auto& b : set) b.LiveStitch = 0.0, b.LiveStitchRounded = 0;
    return m.m_NrCam - 1;
}

int CScannerData::ResetLiveAlignment()
{
    m_pLog->Line(2, "ResetLiveAlignment");
    CModeData& m = CurrentMode();
    for (auto& set : m.m_StitchSets)
        for (auto& b : set) b.LiveAlignment = 0.0;
    return m.m_NrCam - 1;
}

// ---- delays -------------------------------------------------------------------------------

void CScannerData::SetCameraDelay_100mm(int delay)
{
    Wrap("SetCameraDelay_100mm", [&] { m_CameraDelay_100mm = delay; });
}
int CScannerData::GetCameraDelay_100mm() { return Wrap("GetCameraDelay_100mm", [&] { return m_CameraDelay_100mm; }); }

void CScannerData::SetCameraCoarseDelay(int iCamNr, int delay)
{
    Wrap("SetCameraCoarseDelay", [&] {
        m_pLog->Line(1, "SetCameraCoarseDelay, iCamNr: ", iCamNr, ", CameraCoarseDelay: ", delay);
        CurrentMode().Cam(iCamNr).CameraCoarseDelay = delay;
    });
}

void CScannerData::SetCameraFineDelay(int iCamNr, int delay)
{
    Wrap("SetCameraFineDelay", [&] {
        m_pLog->Line(1, "SetCameraFineDelay, iCamNr: ", iCamNr, ", delay: ", delay);
        CurrentMode().Cam(iCamNr).CameraFineDelay = delay;
    });
}

void CScannerData::SetLineDelay(int iCamNr, int colour, int delay)
{
    Wrap("SetLineDelay", [&] {
        m_pLog->Line(1, "Setting LineDelay (iCamNr: ", iCamNr, ", Color: ", colour, ") = ", delay);
        tCamData& c = CurrentMode().Cam(iCamNr);
        if (colour < 0 || colour > 2) m_pLog->Error("invalid color");
        c.LineDelay[colour] = delay;
    });
}

void CScannerData::GetLineDelay(int iCamNr, int colour, int* out)
{
    Wrap("GetLineDelay", [&] {
        const tCamData& c = CurrentMode().Cam(iCamNr);
        if (colour < 0 || colour > 2) m_pLog->Error("invalid color");
        if (out) *out = c.LineDelay[colour];
    });
}

void CScannerData::GetMaxLineDelay(int iCamNr, int* out)
{
    Wrap("GetMaxLineDelay", [&] {
        int best = 0;
        for (const auto& m : m_Modes)
            for (int d : m->Cam(iCamNr).LineDelay) best = std::max(best, d);
        if (out) *out = best;
    });
}

void CScannerData::GetResultingCamDelay(int iCamNr, double* out)
{
    Wrap("GetResultingCamDelay(int iCamNr, int* pDelay)", [&] {
        double d = CurrentMode().GetResultingCamDelay(iCamNr);
        if (out) *out = d;
    });
}

bool CScannerData::HasCameraDelay()
{
    return Wrap("HasCameraDelay", [&] {
        for (const auto& c : CurrentMode().m_pCamData)
            if (c.CameraCoarseDelay != 0 || c.CameraFineDelay != 0) return true;
        return false;
    });
}

int CScannerData::GetMaxCamDelayForCurrentMode()
{
    return Wrap("GetMaxCamDelayForCurrentMode", [&] {
        CModeData& m = CurrentMode();
        int best = 0;
        for (int c = 0; c < m.m_NrCam; ++c)
            best = std::max(best, static_cast<int>(m.GetResultingCamDelay(c) + 0.5));
        return best;
    });
}

void CScannerData::GetCamDelay(int iCamNr, int ReqDpiY, int* pChosenRes, double* pDelay)
{
    Wrap("GetCamDelay(int iCamNr, int ReqDpiY, int* pChosenRes, int* pDelay)", [&] {
        if (pChosenRes) *pChosenRes = -1;
        int related = -1, bestDiff = 100000;
        for (int i = 0; i < m_NrModes; ++i) {
            int diff = m_Modes[i]->m_OpticalResolution - ReqDpiY;
            if (diff >= 0 && diff < bestDiff) bestDiff = diff, related = i;
        }
        if (related < 0) m_pLog->Error("No mode found. Big error.");
        if (pChosenRes) *pChosenRes = m_Modes[related]->m_OpticalResolution;
        m_pLog->Line(2, "ReqDpi             : ", ReqDpiY);
        m_pLog->Line(2, "*pRelatedMode      : ", m_Modes[related]->m_OpticalResolution);
        m_pLog->Line(2, "*pRelatedModeIndex : ", related);
        double d = m_Modes[related]->GetResultingCamDelay(iCamNr);
        if (pDelay) *pDelay = d;
    });
}

void CScannerData::GetCamDelay(int iCamNr, int* pCoarseDelay, int* pFineDelay)
{
    Wrap("GetCamDelay(int iCamNr, int* pCoarseDelay, int* pFineDelay)", [&] {
        const tCamData& c = CurrentMode().Cam(iCamNr);
        if (pCoarseDelay) *pCoarseDelay = c.CameraCoarseDelay;
        if (pFineDelay) *pFineDelay = c.CameraFineDelay;
    });
}

bool CScannerData::HasMissingGapPixels()
{
    return Wrap("HasMissingGapPixels", [&] {
        for (const auto& c : CurrentMode().m_pCamData)
            if (c.MissingGapPixels.Count > 0) return true;
        return false;
    });
}

void CScannerData::SetMissingGapPixels(int iCamNr, tMissingGapPixels gaps)
{
    Wrap("SetMissingGapPixels", [&] { CurrentMode().SetMissingGapPixels(iCamNr, gaps); });
}

// ---- calibration planes, linearity, matrices ---------------------------------------------

uint8_t* CScannerData::GetPixelGain(int iCamNr, int colour, int* nrPixels, bool bMSB)
{
    return Wrap("GetPixelGain", [&] { return CurrentMode().GetPlane(iCamNr, colour, bMSB ? eGainMSB : eGainLSB, nrPixels); });
}

uint8_t* CScannerData::GetPixelOffset(int iCamNr, int colour, int* nrPixels, bool bMSB)
{
    return Wrap("GetPixelOffset",
                [&] { return CurrentMode().GetPlane(iCamNr, colour, bMSB ? eOffsetMSB : eOffsetLSB, nrPixels); });
}

void CScannerData::SetPixelGain(int iCamNr, int colour, int* nrPixels, bool bMSB, bool* bUncalibrated)
{
    Wrap("SetPixelGain", [&] {
        bool u = CurrentMode().CheckPlane(iCamNr, colour, bMSB ? eGainMSB : eGainLSB, nrPixels);
        if (bUncalibrated) *bUncalibrated = u;
    });
}

void CScannerData::SetPixelOffset(int iCamNr, int colour, int* nrPixels, bool bMSB, bool* bUncalibrated)
{
    Wrap("SetPixelOffset", [&] {
        bool u = CurrentMode().CheckPlane(iCamNr, colour, bMSB ? eOffsetMSB : eOffsetLSB, nrPixels);
        if (bUncalibrated) *bUncalibrated = u;
    });
}

void CScannerData::GetLinearity(int iCamNr, int colour, bool cal, tLinearity* out)
{
    Wrap("GetLinearity", [&] {
        tLinearity l = CurrentMode().GetLinearity(iCamNr, colour, cal);
        if (out) *out = l;
    });
}

void CScannerData::SetLinearity(int iCamNr, int colour, bool cal, const tLinearity* lin)
{
    Wrap("SetLinearity", [&] {
        if (!lin) m_pLog->Error("Invalid linearity record");
        CurrentMode().SetLinearity(iCamNr, colour, cal, *lin);
    });
}

bool CScannerData::HasActiveGrayMatchingValues()
{
    return Wrap("HasActiveGrayMatchingValues", [&] { return CurrentMode().HasGrayMatchingValues(false); });
}

bool CScannerData::HasCalibratedGrayMatchingValues()
{
    return Wrap("HasCalibratedGrayMatchingValues", [&] { return CurrentMode().HasGrayMatchingValues(true); });
}

bool CScannerData::GetGrayToneMatchMode()
{
    return Wrap("GetGrayToneMatchMode", [&] {
        bool on = CurrentMode().m_GrayToneMatchMode;
        m_pLog->Line(0, "---CScannerData::GetGrayToneMatchMode: ", on, "---");
        return on;
    });
}

void CScannerData::SetGrayToneMatchMode(bool on)
{
    Wrap("SetGrayToneMatchMode", [&] {
        m_pLog->Line(0, "---CScannerData::SetGrayToneMatchMode : ", on);
        CModeData& m = CurrentMode();
        m.m_GrayToneMatchMode = on;
        m_pLog->Line(2, "bHasCalibratedGrayMatchingValues: ", m.HasGrayMatchingValues(true));
        m_pLog->Line(2, "bHasActiveGrayMatchingValues: ", m.HasGrayMatchingValues(false));
        if (on)
            m.CopyCalibrationLinearityToCurrent();
        else
            m.NeutralLinearitySet(false);
        m_pLog->Line(2, "bHasCalibratedGrayMatchingValues: ", m.HasGrayMatchingValues(true));
        m_pLog->Line(2, "bHasActiveGrayMatchingValues: ", m.HasGrayMatchingValues(false));
        Notify(eLinearityPoints);
    });
}

void CScannerData::SetBlackWhiteRefValues(const int32_t black[4], const int32_t white[4])
{
    Wrap("SetBlackWhiteRefValues", [&] {
        CModeData& m = CurrentMode();
        m_pLog->Line(2, "SetBlackWhiteRefValues:");
        for (int i = 0; i < 4; ++i) {
            m.m_BlackRef[i] = black[i];
            m.m_WhiteRef[i] = white[i];
            m_pLog->Line(2, "m_BlackRef[", i, "] = ", black[i], " (", black[i] / 256, "), m_WhiteRef[", i, "] = ",
                         white[i], " (", white[i] / 256, ")");
        }
        if (m.eLinearityType != eLinearity1) return;
        if (m.m_GrayToneMatchMode)
            m.CopyCalibrationLinearityToCurrent();
        else
            m.NeutralLinearitySet(false);
        Notify(eLinearityPoints);
    });
}

void CScannerData::GetBlackWhiteRefValues(int32_t black[4], int32_t white[4])
{
    Wrap("GetBlackWhiteRefValues", [&] {
        CModeData& m = CurrentMode();
        for (int i = 0; i < 4; ++i) black[i] = m.m_BlackRef[i], white[i] = m.m_WhiteRef[i];
    });
}

bool CScannerData::IsCSCIdentity(int colorSpace)
{
    if (colorSpace == 255) return true;
    if (colorSpace < 0 || colorSpace >= kNrColourSpaces) m_pLog->Error("invalid color space");
    return CurrentMode().m_CSCIdentity[colorSpace];
}

void CScannerData::SetCSC(int colorSpace, int iCamNr, const tCSC* csc)
{
    Wrap("SetCSC", [&] {
        if (!csc) m_pLog->Error("Invalid CSC matrix");
        CurrentMode().SetCSC(colorSpace, iCamNr, *csc);
    });
}

void CScannerData::SetCSC(int colorSpace, const tCSC* csc)
{
    Wrap("SetCSC", [&] {
        if (!csc) m_pLog->Error("Invalid CSC matrix");
        CModeData& m = CurrentMode();
        for (int c = 0; c < m.m_NrCam; ++c) m.SetCSC(colorSpace, c, *csc);
        m_pLog->Line(2, "SetCSC, colorSpace: ", colorSpace == 1 ? "sRGB" : "NTSC");
        Notify(eCSCMatrix);
    });
}

void CScannerData::GetCSC(int colorSpace, int iCamNr, int16_t out[9])
{
    Wrap("GetCSC", [&] {
        if (colorSpace < 0 || colorSpace >= kNrColourSpaces) m_pLog->Error("invalid color space");
        const tCamData& c = CurrentMode().Cam(iCamNr);
        std::copy_n(c.CSC[colorSpace].m, 9, out);
    });
}

// ---- local X scaling and global scaling ----------------------------------------------------

void CScannerData::SetLocalXScalingFactors(int iCamNr, int n, const tLocalFactor* factors)
{
    Wrap("SetLocalXScalingFactors", [&] { CurrentMode().SetLocalXScalingFactors(iCamNr, n, factors); });
}

void CScannerData::GetLocalXScalingFactors(int iCamNr, int n, tLocalFactor* out)
{
    Wrap("GetLocalXScalingFactors", [&] { CurrentMode().GetLocalXScalingFactors(iCamNr, n, out); });
}

void CScannerData::ResetLocalXScalingFactors()
{
    Wrap("ResetLocalXScalingFactors", [&] {
        for (auto& m : m_Modes)
            for (int c = 0; c < static_cast<int>(m->m_pCamData.size()); ++c) m->InitLocalFactors(c, true);
    });
}

void CScannerData::GetNrLocalXScalingFactors(int, int* out)
{
    Wrap("GetNrLocalXScalingFactors", [&] {
        if (out) *out = DEFAULT_NR_XSCALING_FACTORS_PER_CAMERA;
    });
}

void CScannerData::SetNrLocalXScalingFactors(int)
{
    Wrap("SetNrLocalXScalingFactors", [] {});
}

void CScannerData::GetPixelsToAdd(int iCamNr, std::vector<tPixelRange>& out)
{
    Wrap("GetPixelsToAdd", [&] { out = CurrentMode().Cam(iCamNr).PixelsToAdd; });
}

void CScannerData::GetPixelsToRemove(int iCamNr, std::vector<tPixelRange>& out)
{
    Wrap("GetPixelsToRemove", [&] { out = CurrentMode().Cam(iCamNr).PixelsToRemove; });
}

void CScannerData::ApplyEHA(bool on)
{
    Wrap("ApplyEHA", [&] {
        for (auto& m : m_Modes) {
            m->m_bEHA_Applied = on;
            m_pLog->Line(1, "ApplyEHA: ", on);
        }
        for (auto& m : m_Modes) m->RecalculateAllCameras();
    });
}

bool CScannerData::IsEHAApplied()
{
    return Wrap("IsEHAApplied", [&] {
        if (m_Modes.empty()) m_pLog->Error("No modes added yet");
        bool on = m_Modes.front()->m_bEHA_Applied;
        m_pLog->Line(1, "IsEHAApplied: ", on);
        return on;
    });
}

void CScannerData::UpdateXScaling()
{
    m_XScalCalibOrg = std::clamp(m_XScalCalibOrg, -1000, 1000);
    m_XScalGUIOrg = std::clamp(m_XScalGUIOrg, -1000, 1000);
    m_XScal = (1.0 + m_XScalCalibOrg / 100000.0) * (1.0 + m_XScalGUIOrg / 100000.0);
    m_pLog->Line(2, "m_XScalCalibOrg: ", m_XScalCalibOrg);
    m_pLog->Line(2, "m_XScalGUIOrg  : ", m_XScalGUIOrg);
    m_pLog->Line(2, "m_XScal        : ", m_XScal);
    for (auto& m : m_Modes) {
        m->m_XScal = m_XScal;
        m_pLog->Line(2, "m_XScal (mode: ", m->m_OpticalResolution, " dpi): ", m_XScal);
        m->RecalculateAllCameras();
    }
}

void CScannerData::UpdateYScaling()
{
    m_YScalCalibOrg = std::clamp(m_YScalCalibOrg, -1900, 1900);
    m_YScalGUIOrg = std::clamp(m_YScalGUIOrg, -1000, 1000);
    auto compute = [&] {
        m_YScal = RoundHalfAway(((1.0 + m_YScalGUIOrg / 100000.0) * (1.0 + m_YScalCalibOrg / 100000.0) - 1.0) * 100000.0);
    };
    compute();
    // The user's value gives way until the result fits the range; once it
    // reaches its own limit the result itself is clamped.
    while (m_YScal > m_YScalingRange[1] && m_YScalGUIOrg > -1000) --m_YScalGUIOrg, compute();
    while (m_YScal < m_YScalingRange[0] && m_YScalGUIOrg < 1000) ++m_YScalGUIOrg, compute();
    if (m_YScal > m_YScalingRange[1] || m_YScal < m_YScalingRange[0]) {
        m_pLog->Line(0, "m_YScal outside the Y scaling range, clamped: ", m_YScal);
        m_YScal = std::clamp(m_YScal, m_YScalingRange[0], std::max(m_YScalingRange[0], m_YScalingRange[1]));
    }
    m_pLog->Line(2, "m_YScalCalibOrg: ", m_YScalCalibOrg);
    m_pLog->Line(2, "m_YScalGUIOrg  : ", m_YScalGUIOrg);
    m_pLog->Line(2, "m_YScal        : ", m_YScal);
}

void CScannerData::SetGlobalXScalCalibFactor(int value)
{
    Wrap("SetGlobalXScalCalibFactor", [&] {
        m_XScalCalibOrg = value;
        UpdateXScaling();
    });
}

void CScannerData::SetXScalGUI(int value)
{
    Wrap("SetXScalGUI", [&] {
        m_XScalGUIOrg = value;
        UpdateXScaling();
    });
}

void CScannerData::SetGlobalYScalCalibFactor(int value)
{
    Wrap("SetGlobalYScalCalibFactor", [&] {
        m_pLog->Line(2, "SetYScalCalib: ", value);
        m_YScalCalibOrg = value;
        UpdateYScaling();
    });
}

void CScannerData::SetYScalGUI(int value)
{
    Wrap("SetYScalGUI", [&] {
        m_pLog->Line(2, "SetYScalGUI: ", value);
        m_YScalGUIOrg = value;
        UpdateYScaling();
    });
}

void CScannerData::SetYScalingRange(int min, int max)
{
    m_pLog->Line(2, "SetYScalingRange: ", min, "..", max);
    m_YScalingRange[0] = min;
    m_YScalingRange[1] = max;
    UpdateYScaling();
}

int CScannerData::GetGlobalYScalCalibFactor() { return Wrap("GetGlobalYScalCalibFactor", [&] { return m_YScalCalibOrg; }); }
int CScannerData::GetGlobalXScalCalibFactor() { return Wrap("GetGlobalXScalCalibFactor", [&] { return m_XScalCalibOrg; }); }
int CScannerData::GetYScalGUI() { return Wrap("GetYScalGUI", [&] { return m_YScalGUIOrg; }); }
int CScannerData::GetXScalGUI() { return Wrap("GetXScalGUI", [&] { return m_XScalGUIOrg; }); }
int CScannerData::GetYScal() { return Wrap("GetYScal", [&] { return m_YScal; }); }

void CScannerData::SetDpiModeYScalCalib(int index, int value)
{
    Wrap("SetDpiModeYScalCalib", [&] {
        if (index < 0 || index > 2) m_pLog->Error("invalid dpi mode index");
        char text[64];
        std::snprintf(text, sizeof text, "SetDpiModeYScalCalib %d", index);
        m_pLog->Line(2, text, ": ", value);
        m_DpiModeYScalCalib[index] = value;
    });
}

int CScannerData::GetDpiModeYScalCalib(int index)
{
    return Wrap("GetDpiModeYScalCalib", [&] {
        if (index < 0 || index > 2) m_pLog->Error("invalid dpi mode index");
        return m_DpiModeYScalCalib[index];
    });
}

// ---- defaults, notification, light cycles --------------------------------------------------

QlnResult CScannerData::SetDefaultsForAllModes(int dataType)
{
    for (auto& m : m_Modes) {
        int r = m->SetDefaults(dataType);
        if (r != 0) return r;
    }
    return 0;
}

QlnResult CScannerData::SetDefaults(int modeIndex, int dataType)
{
    return Wrap("SetDefaults", [&] {
        if (modeIndex < 0 || modeIndex >= m_NrModes) m_pLog->Error("Unhandled mode in CScannerData::SetDefaults");
        int r = m_Modes[modeIndex]->SetDefaults(dataType);
        Notify(eMode);
        return r;
    });
}

void CScannerData::Notify(eNotification item)
{
    Wrap("Notify", [&] {
        if (m_pManager) m_pManager->Notify(item);
    });
}

void CScannerData::LightCycleDump(const char* caller)
{
    if (!m_pLog->Above(2)) return;
    CModeData& m = CurrentMode();
    const int length = m.LightCycleLength();
    char line[300];
    std::snprintf(line, sizeof line,
                  "LCMD to CModeData, called from: %s, dpi=%d, lightCycleMode=%d, iLaserCycle=%d, "
                  "currentLampPosition=%d, size=%d",
                  caller, m.m_OpticalResolution, m_lightCycleMode, m_iLaserCycle, m_currentLampPosition, length);
    if (length <= 1) {
        m_pLog->WriteLine(std::string(line) + ". No light cycle mode data.");
        return;
    }
    m_pLog->WriteLine(line);
    const int shown = std::min(length, kLightCycleDataCapacity);
    for (int i = 0; i < shown; i += 16) {
        std::string text;
        for (int j = i; j < std::min(shown, i + 16); ++j) {
            char hex[8];
            std::snprintf(hex, sizeof hex, " %02x", m.m_LightCycleData[j]);
            text += hex;
        }
        m_pLog->WriteLine(text);
    }
}

QlnResult CScannerData::SetLightCycleModeData(const uint8_t* data, uint8_t lightCycleMode, uint8_t currentLampPosition)
{
    CModeData& m = CurrentMode();
    if (data == nullptr) m_pLog->Error("Invalid light cycle mode data");
    if (data[0] * 256 + data[1] > kLightCycleDataCapacity) return kResLcmdSetCapacity;
    m_lightCycleMode = lightCycleMode;
    m_currentLampPosition = currentLampPosition;
    int r = m.SetLightCycleModeData(data);
    if (r != 0) return r;
    LightCycleDump("SetLightCycleModeData");
    return 0;
}

QlnResult CScannerData::GetLightCycleModeData(uint8_t* out) { return CurrentMode().GetLightCycleModeData(out); }

void CScannerData::SetLaserCycle(int iLaserCycle, uint8_t lightCycleMode, uint8_t currentLampPosition)
{
    m_iLaserCycle = iLaserCycle;
    m_lightCycleMode = lightCycleMode;
    m_currentLampPosition = currentLampPosition;
    if (m_AppliedModeIndex >= 0) LightCycleDump("SetLaserCycle");
}

void CScannerData::SetLiveStitchLaserOnly(bool on) { m_bLiveStitchLaserOnly = on; }
const bool* CScannerData::GetLiveStitchLaserOnlyRef() { return &m_bLiveStitchLaserOnly; }
void CScannerData::SetFastMode(bool on) { m_bFastMode = on; }
void CScannerData::SetAllCycles(bool allCycles) { m_bAllCycles = allCycles; }

void CScannerData::RecalculateMissingAndAbundantPixels()
{
    Wrap("RecalculateMissingAndAbundantPixels", [&] {
        for (auto& m : m_Modes) m->RecalculateAllCameras();
    });
}

}  // namespace pipral
