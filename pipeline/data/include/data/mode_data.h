// One scan mode (one optical resolution) of the scanner data model: widths,
// resolution limits, camera records with their areas and calibration values,
// the stitch sets, and the fitting of the scan width to the outer cameras.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/data_log.h"
#include "models/conf_types.h"

namespace pipral {

inline constexpr int kNrColours = 4;
// Smaller than kNrColours: colour index 3 is valid for planes and linearity but lies outside
// LineDelay, which has entries 0 to 2.
inline constexpr int kNrLineDelayColours = 3;
inline constexpr int kNrColourSpaces = 2;
inline constexpr int kNrStitchSets = 2;
inline constexpr int kMaxMissingGapPixels = 30;
inline constexpr int DEFAULT_NR_XSCALING_FACTORS_PER_CAMERA = 16;
inline constexpr int kLightCycleDataCapacity = 1000;
// Equals 255 * 256, so it is below the 16-bit maximum of 65535 and does not fit a signed 16-bit
// field.
inline constexpr int kWhiteLevel = 65280;
inline constexpr int kCCDBlackLevel = 2560;

#pragma pack(push, 4)
struct tLinearityPoint {
    int32_t In;
    int32_t Out;
};
// Black point, seven grey points and the white point (72 bytes).
struct tLinearity {
    tLinearityPoint BP;
    tLinearityPoint GP[7];
    tLinearityPoint WP;
};
// Nine points of 8 bytes: BP at offset 0, GP from 8 to 63, WP at 64. Adding a grey point changes
// the size and stops the build here.
static_assert(sizeof(tLinearity) == 72);

// 3 x 3 coefficients, 256 = 1.0, row by row.
struct tCSC {
    // Row r, column c is m[r * 3 + c], so m[5] is row 1, column 2. With 256 as 1.0, a coefficient
    // of 384 means 1.5, and the 16-bit range ends just below 128.0.
    int16_t m[9];
};

struct tLocalFactor {
    int32_t PixelIndex;
    // Keeps Factor at offset 8. With 4-byte packing the compiler would otherwise put it at offset
    // 4 and the struct would shrink to 12 bytes, failing the size check below.
    int32_t Filler;
    double Factor;
};
static_assert(sizeof(tLocalFactor) == 16);

struct tMissingGapPixels {
    tPixelRange Range[kMaxMissingGapPixels];
    int32_t Count;
};
// 30 ranges of 8 bytes plus the 4-byte count. The check therefore also breaks when tPixelRange
// changes size.
static_assert(sizeof(tMissingGapPixels) == 244);

// Packing to 4 bytes puts LiveAlignment at offset 20 and makes the struct 32 bytes, with no
// padding before the second double. Read that field by value, as a pointer to it may not have the
// alignment of a double.
struct tStitchBoundary {
    int32_t BoundaryNr;
    int32_t StitchValue;
    double LiveStitch;
    int32_t LiveStitchRounded;
    double LiveAlignment;
    int32_t HiddenStitchValue;
};
#pragma pack(pop)

tLinearity NeutralLinearity();
tCSC IdentityCSC();
const char* ConvertToAreaString(int area);

// The values are the first index of tCamData::Planes, so their order must match that array.
enum ePlane : int { eGainMSB = 0, eGainLSB = 1, eOffsetMSB = 2, eOffsetLSB = 3 };

struct tCamData {
    int32_t CameraNr = 0;
    std::array<int32_t, kNrAreaTypes> AreaList{};
    int32_t NrDummyStartPixels = 0, NrRealPixels = 0, NrDummyEndPixels = 0, NrTotalPixels = 0;
    std::array<int32_t, kNrAreaTypes> IdxOrgStartPhysical{}, LenOrgPhysical{};
    std::array<int32_t, kNrAreaTypes> IdxStartPhysical{}, IdxEndPhysical{}, LenPhysical{};
    std::array<int32_t, kNrAreaTypes> IdxOrgStartLogical{}, LenOrgLogical{};
    std::array<int32_t, kNrAreaTypes> IdxStartLogical{}, IdxEndLogical{}, LenLogical{};
    int32_t StitchLimitLeft = 0, StitchLimitRight = 0;
    std::array<std::array<int32_t, kNrColours>, kNrAreaTypes> DummyPatchRef{};
    std::array<int32_t, kNrAreaTypes> PatchBlackAreaDistance{};
    std::array<int32_t, kNrLineDelayColours> LineDelay{};
    int32_t CameraCoarseDelay = 0, CameraFineDelay = 0;
    double CumulatedLiveAlignment = 0.0;
    // [plane][colour], NrTotalPixels bytes each.
    std::array<std::array<std::vector<uint8_t>, kNrColours>, 4> Planes;
    std::array<tLinearity, kNrColours> LinearityCalibration{}, LinearityCurrent{};
    // The braces alone give zero coefficients, which is not a neutral matrix: identity needs 256
    // at m[0], m[4] and m[8].
    std::array<tCSC, kNrColourSpaces> CSC{};
    tMissingGapPixels MissingGapPixels{};
    int32_t NrSegments = 0;
    std::array<std::vector<tSegment>, 2> SegmentLayout;  // per scan mode grey, colour
    std::vector<tLocalFactor> ListOfLocalFactors;
    std::vector<tLocalFactor> ListOfFactorPixels;
    std::vector<tPixelRange> GapPixelsToAdd, FactorPixelsToAdd, PixelsToAdd, PixelsToRemove;

    // Declaring this constructor removes the default one, so a vector of records cannot be
    // enlarged with resize(n) alone; a record has to be built from a camera number.
    explicit tCamData(int nr);
};

// Copying is allowed and duplicates the cameras, planes and stitch sets, while the log pointer is
// shared by both objects.
class CModeData {
public:
    explicit CModeData(CDataLog* log = nullptr);

    CDataLog& Log() const { return *m_pLog; }
    // Null is replaced by the default log because Log() dereferences the pointer without a test.
    // The log is not owned and must outlive this object.
    void SetLog(CDataLog* log) { m_pLog = log ? log : &DefaultDataLog(); }

    // Cameras and layout.
    void SetNrCam(int n);
    int CheckCam(int iCamNr, const char* message = "invalid camera number") const;
    // The checked number is used directly as vector index. The reference is valid only until
    // m_pCamData is resized.
    tCamData& Cam(int iCamNr) { return m_pCamData[CheckCam(iCamNr)]; }
    const tCamData& Cam(int iCamNr) const { return m_pCamData[CheckCam(iCamNr)]; }
    int SetCameraLayout(int iCamNr, int dummyStart, int real, int dummyEnd, int total);
    void SetNrSegments(int iCamNr, int n);
    void SetSegmentLayout(int iCamNr, int iScanMode, int iSgNr, int sgTotal, int ref, int dummyStart,
                          int imagePixels, int dummyEnd);
    // Returns a copy, so editing the result leaves the stored segment as it was; changes go
    // through SetSegmentLayout.
    tSegment GetSegmentLayout(int iCamNr, int iScanMode, int iSgNr) const;

    // Areas.
    void SetAreaLayout(int iCamNr, int area, int strtPhys, int lenPhys, int strtLog, int lenLog);
    void SetKPlatePosition(int side, int strtPhys, int lenPhys);
    void SetCCDBlackPosition(int iCamNr, int strtPhys, int lenPhys);
    int UpdateArea(int iCamNr, int area);
    int CheckValuesToBeWithinRealPixels(int iCamNr, int area);
    void LogAreas(int area) const;

    // Stitch sets.
    void SetCameraBoundaryStitchValue(int set, int boundary, int value);
    int GetCameraBoundaryStitchValue(int set, int boundary) const;
    void SetCameraBoundaryHiddenStitchValue(int set, int boundary, int value);
    int UseStitchSet(int set);
    int ActivateStitchValues();
    tStitchBoundary& Boundary(int set, int boundary);
    const tStitchBoundary& Boundary(int set, int boundary) const;

    int SetDefaults(int dataType);

    // Width fitting and shielding.
    int CorrectForShielding(bool shield);
    int GivenPixels() const;
    int MaxWidthInPixels() const;
    int ToPixels(int value1200) const;

    // Calibration values.
    int GainOffsetDefaults(int iCamNr);
    // Takes the colour before the plane, while Planes is indexed plane first. Both are plain
    // integers, so a swap compiles unnoticed.
    uint8_t* GetPlane(int iCamNr, int colour, int plane, int* nrPixels);
    bool CheckPlane(int iCamNr, int colour, int plane, int* nrPixels);  // true when uncalibrated
    void SetLinearity(int iCamNr, int colour, bool calibration, const tLinearity& lin);
    tLinearity GetLinearity(int iCamNr, int colour, bool calibration) const;
    void NeutralLinearitySet(bool calibration);
    void CopyCalibrationLinearityToCurrent();
    bool HasGrayMatchingValues(bool calibration) const;
    void SetCSC(int colorSpace, int iCamNr, const tCSC& csc);
    void SetDummyPatchRef(int iCamNr, int area, int colour, int value);
    int GetDummyPatchRef(int iCamNr, int area, int colour) const;
    bool IsPatchCalibrated(int area) const;
    bool AreaValuesAbove0(int iCamNr, int area) const;
    // Both ends are inclusive, so loop with <=: a result of (0, 2) covers three colours.
    std::pair<int, int> ColourRange() const;  // first and last colour checked
    double GetResultingCamDelay(int iCamNr);
    void SetMissingGapPixels(int iCamNr, const tMissingGapPixels& gaps);
    void MakeNeutralFactors(int iCamNr);
    void InitLocalFactors(int iCamNr, bool neutral);
    void SetLocalXScalingFactors(int iCamNr, int n, const tLocalFactor* factors);
    // The caller's array needs room for n entries of 16 bytes; the default of 16 factors takes 256
    // bytes.
    void GetLocalXScalingFactors(int iCamNr, int n, tLocalFactor* out);
    void RecalculateMissingAndAbundantPixels(int iCamNr);
    void RecalculateAllCameras();
    // Compares the data member eScannerType, which is named like an enum type but holds a value.
    // Other scanner types yield 0, so do not divide by the result.
    int GlobalREVUFactor() const { return eScannerType == eCISOlder ? 157 : 0; }

    // Light-cycle mode data block.
    int SetLightCycleModeData(const uint8_t* data);
    // No buffer size is passed; an array of kLightCycleDataCapacity bytes can hold the whole
    // stored block.
    int GetLightCycleModeData(uint8_t* out) const;
    // The first two bytes are the length, high byte first: 3 and 232 give 3 * 256 + 232 = 1000.
    // Two bytes can express up to 65535, so compare the result with kLightCycleDataCapacity before
    // using it as a byte count.
    int LightCycleLength() const { return m_LightCycleData[0] * 256 + m_LightCycleData[1]; }

    // Fields (order as the stages know them).
    int32_t m_OrgScanWidth = -1, m_AllowedScanWidth = -1, m_PhysicalScanWidth = -1, m_MinScanWidth = -1;
    int32_t MaxDpiX = -1, MinDpiX = -1, MaxDpiY = -1, MinDpiY = -1;
    // Starts at -1 while the camera list is empty. Keep loop counters signed, because -1 converted
    // to unsigned becomes a huge limit.
    int32_t m_NrCam = -1;
    int32_t m_OpticalResolution = -1;
    // An unsigned byte cannot hold the -1 its neighbours start with; 255 is what -1 converts to in
    // this type.
    uint8_t m_Binning = 255;
    std::vector<tCamData> m_pCamData;
    // The outer index is the stitch set, the inner one the boundary, in the argument order of
    // Boundary().
    std::vector<std::vector<tStitchBoundary>> m_StitchSets;
    int32_t m_NrStitchSets = kNrStitchSets;
    int32_t m_CurrentStitchSet = 0;
    int32_t m_RandomStitchPixels = 0;
    bool m_bDoUpdateAreasForStitchValues = true;
    std::array<int32_t, kNrColours> m_BlackRef{0, 0, 0, 0};
    // Written out per colour, since an element left out would start at 0, the same as the black
    // reference.
    std::array<int32_t, kNrColours> m_WhiteRef{kWhiteLevel, kWhiteLevel, kWhiteLevel, kWhiteLevel};
    int32_t m_OffsetShift = 0;
    int32_t m_SlopeLimit = 0;
    eModeSupport m_ModeSupport = eGrayAndColor;
    bool m_GrayToneMatchMode = true;
    int32_t m_ColorsPerPixel = 3;
    int32_t m_LostPixels[2][2] = {{0, 0}, {0, 0}};
    double m_XScal = 1.0;
    bool m_bEHA_Applied = true;
    int32_t m_LeftoverCamera = -1;
    double m_Leftover = 0.0;
    int32_t m_CenterOffset_1200 = 0;
    int32_t m_CenterOffsetCalibration_1200 = 0;
    int32_t m_OffsetAddition_1200[2] = {0, 0};
    int32_t m_EffectiveOffsetAddition_1200[2] = {0, 0};
    bool m_CSCIdentity[kNrColourSpaces] = {true, true};
    bool m_bIgnoreLiveValues = false;
    int32_t eLGOType = 0;
    int32_t eLinearityType = 0;
    int32_t eScannerType = 0;
    bool m_CenterLoad = true;
    int32_t m_MaxLineDelay = 0;
    // Zeroed at the start, so LightCycleLength() is 0 until data has been stored.
    std::array<uint8_t, kLightCycleDataCapacity> m_LightCycleData{};

private:
    void InsertIntoAreaList(tCamData& cam, int area, int start, int end);
    void ApplyStitchValues(int iCamNr);
    // A caller working on an array with fewer colours passes its size as limit, for example
    // kNrLineDelayColours for LineDelay.
    void CheckColour(int colour, int limit = kNrColours) const;
    void CheckArea(int area) const;
    int CheckSet(int set) const;
    int CheckBoundary(int boundary) const;
    int FitWidth(bool shield);
    int Honour(bool shield, int W);
    void IMHitsArea(int iCamNr, int area);
    int CrossCheckAreas(int iCamNr, int area);
    // leftover is passed by reference and so can carry a value from one segment to the next; use
    // the same variable for consecutive calls and keep their order.
    void AddSegment(int iCamNr, int a, int b, double f, double& leftover);
    void MergePixelsToAdd(tCamData& cam);
    // One "  LIST (iCamNr: ..." line of a pixel range list.
    void LogPixelList(int iCamNr, const char* name, const std::vector<tPixelRange>& list);

    CDataLog* m_pLog;
};

}  // namespace pipral
