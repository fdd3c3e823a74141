// Image parameters of a scan (the shape of the image flowing through the
// pipeline) and the padding rules of the client's output lines. The field
// order and widths of CImPar are shared with the scanner library.
#pragma once
#include <cstdint>

#include "models/conf_types.h"

namespace pipral {

enum eOutputType : int { eStitched = 0, eUnstitched = 1, eRealPixels = 2, eTotalPixels = 3 };
enum ePaddingType : int { ePadding0 = 0, ePadding1 = 1 };

// Name of an output type; "UNKNOWN" for any other value.
const char* ConvertOutputTypeToString(int type);

struct tBWPoint {
    int32_t BPIn, BPOut, WPIn, WPOut;
};

class CImPar {
public:
    CImPar();
    ~CImPar();
    CImPar(const CImPar& other);
    CImPar& operator=(const CImPar& other);

    // Creates the per-camera counts; throws "m_pPixelsPerCamera != NULL"
    // when they exist already or n is not positive.
    void SetNrCam(int n);
    int GetNrCam() const { return m_NrCam; }
    // Camera indices outside 0 .. GetNrCam() - 1 throw "invalid camera number".
    void SetPixelsPerCamera(int cam, int n);
    int GetPixelsPerCamera(int cam) const;
    void ChangesPixelsPerCamera(int cam, int delta);
    void DeleteAll();

    int32_t width = 0;
    int32_t offset_x = 0;
    int32_t offset_y = 0;
    int32_t dpi_x = 0;
    int32_t requested_dpi_x = 0;
    int32_t dpi_y = 0;
    int32_t requested_dpi_y = 0;
    int32_t colorsPerPixel = 0;
    int32_t bytesPerLine = 0;
    tBWPoint BWPoint[4] = {};
    int32_t actualPixelsPerLine = 0;
    int32_t height = 0;
    int32_t outputType = eStitched;
    int32_t colorSpace = 255;
    int32_t saturationLevel = 0;
    int32_t factor8Bit = 1;
    char16_t filepath[400] = {};
    char16_t ICCpath[400] = {};
    bool bigTiff = false;
    bool perCameraLayout = true;
    uint8_t reserved = 0;
    uint8_t lightCycleMode = 0;
    uint8_t lightCycleLines = 0;
    uint32_t lightCycleMask = 0;
    bool scanWithoutLight = false;
    bool adaptScanSpeed = false;
    bool warmupBeforeScan = false;
    uint8_t multiExposuresPerLine = 1;

private:
    int CheckCam(int cam) const;
    void Recompute();

    int32_t m_NrCam = 0;
    int32_t* m_pPixelsPerCamera = nullptr;
};

class CPadding {
public:
    CPadding() = default;
    ~CPadding() { Init(); }
    CPadding(const CPadding&) = default;
    CPadding& operator=(const CPadding&) = default;

    void SetPaddingAlignment(ePaddingType t, eSide s, int v) { PaddingAlignment[Idx(t)][Idx(s)] = v; }
    int GetPaddingAlignment(ePaddingType t, eSide s) const { return PaddingAlignment[Idx(t)][Idx(s)]; }
    void SetMinimumPadding(ePaddingType t, eSide s, int v) { MinimumPadding[Idx(t)][Idx(s)] = v; }
    int GetMinimumPadding(ePaddingType t, eSide s) const { return MinimumPadding[Idx(t)][Idx(s)]; }
    bool IsPaddingNeeded(ePaddingType t, eSide s, int length) const;

    int32_t PaddingAlignment[2][2] = {};
    int32_t MinimumPadding[2][2] = {};

private:
    // Types and sides are 0 or 1; anything else throws "invalid padding index".
    static int Idx(int v);
    void Init()
    {
        for (auto& row : PaddingAlignment) row[0] = row[1] = 0;
    }
};

}  // namespace pipral
