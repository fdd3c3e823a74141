// The line mask: for every camera of the current optical mode, which physical
// pixels of the camera's line are wanted, the areas of the line and their
// indices among the wanted pixels; and the scanner's control memory built
// from it, with the pixel order of the odd/even layouts.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "data/data_log.h"
#include "models/conf_types.h"

namespace pipral {

// Compare with the enumerators instead of testing for non-zero: eNotUsed is -1, so a plain truth
// test would take it for eKeep.
enum tAction : int { eNotUsed = -1, eRemove = 0, eKeep = 1 };
enum eSegmentPart : int { eRef = 0, eDummyStart = 1, eDummyEnd = 2 };

const char* ConvertSegmentPartToString(int part);
const char* ConvertActionToString(int action);

// Counts and indices start at -1, which is no valid index, so an area that was not filled can be
// told from one that holds 0 pixels or starts at pixel 0.
struct tMaskArea {
    int32_t NrPxs = -1, NrActivePxs = -1, IdxStart = -1, IdxEnd = -1;
    int32_t IdxStartMasked = -1, IdxEndMasked = -1, IdxStartMaskedAbs = -1, IdxEndMaskedAbs = -1;
};

struct tMissingPixel {
    int32_t Index;
    tAction Action;
};

// Unlike the mask structs around it, this one has no member initialisers, so a local declared
// without braces holds indeterminate values, IncludedInImage included. Declare it with {} before
// filling in single fields.
struct tMissingPixelSet {
    tMissingPixel Pixel1;
    tMissingPixel Pixel2;
    int32_t NrMissingPixels;
    bool IncludedInImage[256];
    int32_t NrPixelsToBeAdded;
    int32_t ChangeInPixels;
};

// Vectors and arrays hold all the data, so copying a record copies its mask bytes, missing-pixel
// sets and segments too; take it by reference to change the stored one.
struct tCamMask {
    int32_t NrPxs = -1;
    int32_t NrActivePxs = -1;
    // The seven entries are written out because elements without an initialiser become value 0
    // instead of eUndefinedArea. If kNrAreaTypes grows, extend this list as well.
    std::array<eAreaType, kNrAreaTypes> ListOfAreas{eUndefinedArea, eUndefinedArea, eUndefinedArea, eUndefinedArea,
                                                    eUndefinedArea, eUndefinedArea, eUndefinedArea};
    // The empty braces still apply the member initialisers of tMaskArea, so each field of each
    // area starts at -1, not 0.
    std::array<tMaskArea, kNrAreaTypes> Area{};
    std::vector<uint8_t> pMask;
    int32_t PixelsLeftCamera = 0, PixelsRightCamera = 0;
    int32_t NrRandomPixels[2] = {0, 0};
    int32_t PipeLineOffset[2] = {0, 0};
    int32_t PixelShift[2] = {0, 0};
    int32_t NrDummyStartPxs = 0;
    int32_t NrTotalPxs = 0;
    std::vector<tMissingPixelSet> MissingPixelSets;
    int32_t NrSegments = 0;
    std::array<std::vector<tSegment>, 2> SegmentLayout;
};

struct tModeMask {
    int32_t OpticalResolution = -1;
    std::vector<tCamMask> pCamMask;
    // Holds one total per area type and starts at 0, ready for summing, whereas the per-camera
    // counts in tCamMask start at -1.
    int32_t TotNrActivePixels[kNrAreaTypes] = {};
};

// Bytes of one per-camera block of the per-segment odd/even control memory.
inline constexpr int kPerSegmentCameraBytes = 1536;
inline constexpr int kDefaultListOfIndices = 0x400000;

// The data is nested: a list of modes, each with a list of cameras, each with its mask and areas.
// Most methods take a camera but no mode, so what they refer to depends on the mode applied
// beforehand.
class CLineMask {
public:
    explicit CLineMask(CDataLog* log = nullptr, bool logMatlabData = false);
    ~CLineMask();
    // Deleting the copies also suppresses the implicit moves, so an object must be handed on by
    // reference or pointer and cannot be an element of a vector that grows.
    CLineMask(const CLineMask&) = delete;
    CLineMask& operator=(const CLineMask&) = delete;

    // Modes.
    void SetNrModes(int n);
    void SetNrCam(int n);
    void SetOpticalResolution(int dpi);
    bool ApplyMode(int dpi);
    bool ApplyModeByIndex(int index);
    // Gives -1 on a fresh object, so check for a negative value before using the result as an
    // index.
    int GetAppliedModeIndex() const { return m_CurrentMode; }
    int GetNrCam() const { return m_NrCam; }

    // Pixels, masks and areas.
    void SetNrPixels(int cam, int n);
    // The pixel count getters are not const, so code that receives a const CLineMask& cannot call
    // them.
    int GetNrPixels(int cam);
    int GetNrPixels(int cam, eAreaType area);
    int GetNrActivePixels(int cam);
    int GetNrActivePixels(int cam, eAreaType area);
    int GetTotNrActivePixels(eAreaType area);
    void SetNrTotalPixels(int cam, int n);
    int GetNrTotalPixels(int cam);
    void SetNrDummyStartPixels(int cam, int n);
    void SetArea(int cam, eAreaType area, int first, int last);
    void GetArea(int cam, eAreaType area, int* nrPxs, int* idxStart, int* idxEnd);
    void GetAreaAbs(int cam, eAreaType area, int* nrActivePxs, int* idxStartMaskedAbs, int* idxEndMaskedAbs);
    void Unmask(int cam, eAreaType area, int n);
    void Mask(int cam, eAreaType area, int n);
    int GetMaskValue(int cam, eAreaType area, int n);
    int GetFirstMaskedPixel(int cam, eAreaType area);
    int GetLastMaskedPixel(int cam, eAreaType area);
    void UnmaskArea(int cam, eAreaType area);
    void MaskArea(int cam, eAreaType area);
    void UnmaskAllAreas(int cam);
    void MaskAllAreas(int cam);
    void UnmaskAll(int cam);
    void MaskAll(int cam);
    void MaskOnePixel(int cam, int pixel);
    void ResetLineMask();
    // The array bound in the parameter is not enforced, since the argument decays to a pointer.
    // The caller must supply kNrAreaTypes entries; a shorter array compiles without complaint.
    void SetListOfAreas(int cam, const eAreaType list[kNrAreaTypes]);
    void SetRandomStitchPixels(int cam, int left, int right);
    int GetRandomStitchPixels(int cam, eSide side);
    void SetZeroNrRandomPixels(int cam, eSide side);
    void IncrNrRandomPixels(int cam, eSide side);
    int GetNrRandomPixels(int cam, eSide side);
    void SetScanMode(eScanMode mode);
    eScanMode GetScanMode() const { return m_ScanMode; }
    void AllPixelsRequested(bool all);

    // Pipeline offsets, pixel shifts and segments.
    void SetPipeLineOffset(eScanMode mode, int cam, int value);
    void SetPixelShift(eScanMode mode, int cam, int value);
    int GetSumOfPipeLineOffsets(eScanMode mode);
    void SetNrSegments(int cam, int n);
    // Five pixel counts of the same type follow the segment number, so swapped arguments still
    // compile. The order is the same as in CModeData::SetSegmentLayout: total, reference, start
    // dummies, image pixels, end dummies.
    void SetSegmentLayout(int cam, eScanMode mode, int segment, int SgTotalPixels, int Ref, int DummyStart,
                          int ImagePixels, int DummyEnd);

    // Missing-pixel sets.
    void AddMissingPixelSet(int cam, tMissingPixelSet set);
    void ClearMissingPixelSet(int cam);
    void GetPixelsToAdd(int cam, std::vector<tMissingPixelSet>& list);

    // Indexing and checks.
    void ReadyMasking(bool log, int n);
    void IndexAreas(int n);
    // Sets the cursor before the first entry, as index 0 would already be an area. There is one
    // cursor for the whole object, not one per camera, so restart before walking another camera
    // and do not interleave two walks.
    void RestartAreas() { m_CurrentArea = -1; }
    int GetNextArea(int cam);
    bool CheckAreas(int cam);
    int GetNrFixAreaPixelsAfterWhitePatchLeft() const { return m_NrFixAreaPixelsAfterWhitePatchLeft; }
    void LogAreas();
    void LogLineMask();

    // Control memory. The needed size is computed first; a buffer shorter
    // than that, or an odd/even bit array shorter than the delivered pixels
    // (when its length is given), is refused and nothing is written.
    void CreateControlRAMBufferFromLineMask(int nrCamSupported, int* pOffset, int* pLength, int* pNrBytes,
                                            unsigned char* pBuffer, int bufferLength, bool bUpsampled,
                                            bool bCameraPairs, bool bNonImagePixels, eOddEvenPixels type,
                                            int oddEvenGap, int bytesPerSample, unsigned char* pOddEvenBits,
                                            int oddEvenBitsLength = -1);
    // The members for the first and last set bit start at 0, so byte 0, bit 0 does not by itself
    // prove that a bit was found.
    void GetFirstSetByteAndBitNr(int* byteNr, int* bitNr) const;
    void GetLastSetByteAndBitNr(int* byteNr, int* bitNr) const;
    // Returns null for an empty list. The pointer refers to the vector's own storage, so it
    // becomes invalid when the list is rebuilt or the object is destroyed; fetch it again after
    // such a change.
    const int32_t* GetListOfIndices() const { return m_ListOfIndices.empty() ? nullptr : m_ListOfIndices.data(); }
    int GetListOfIndicesLength() const { return static_cast<int>(m_ListOfIndices.size()); }
    void MakeDefaultListOfIndices();
    // logControlRamMask: the [EXTRAS] LOG_CONTROL_RAM_MASK setting; 1 adds
    // the dump of the buffer camera by camera.
    void LogControlRAMBuffer(int nrCam, const int* pOffset, const int* pLength, const unsigned char* pBuffer,
                             int bufferLength, bool bCameraPairs, int logControlRamMask = 0);

    // Has the 2 by 2 shape of CPadding::PaddingAlignment but is accessed directly, so no index
    // check throws for values other than 0 and 1.
    int32_t m_PaddingAlignment[2][2] = {};
    bool m_bAreasFilled = false;

    // The reference leads into the nested vectors. Do not keep it across a change in the number of
    // modes or cameras, which can move or destroy the record.
    tCamMask& Cam(int cam);
    tModeMask& CurrentMode();

private:
    void DeleteAll();
    int CheckCameraNumber(int cam);
    void CheckArea(eAreaType area);
    int AreaPixel(tCamMask& c, eAreaType area, int n, bool reportAbs);

    CDataLog* m_pLog;
    int m_NrCam = 0;
    int m_NrModes = 0;
    int m_CurrentMode = -1;
    eScanMode m_ScanMode = eColor;
    std::vector<tModeMask> m_pModeMask;
    bool m_bAllPixelsRequested = false;
    int m_FirstSetByteNr = 0, m_FirstSetBitNr = 0, m_LastSetByteNr = 0, m_LastSetBitNr = 0;
    std::vector<int32_t> m_ListOfIndices;
    int m_CurrentArea = -1;
    int m_NrFixAreaPixelsAfterWhitePatchLeft = 0;
    bool m_bLogMatlabData;
};

}  // namespace pipral
