// What the pipeline framework needs of the scanner data model: the image
// parameters of a scan (CImPar), the padding record (CPadding), the line mask
// (CLineMask, only passed on here) and the scanner data queries the stages
// use at initialisation (IScannerData). The data model fills these in; the
// framework only reads the fields named here.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/base/log.h"

struct tBWPoint {
    int32_t BP_In = 0;
    int32_t BP_Out = 0;
    int32_t WP_In = 0;
    int32_t WP_Out = 0;
};

// Image parameters of a scan.
class CImPar {
public:
    CImPar() = default;
    CImPar(const CImPar& other) { *this = other; }
    // Clears the target, copies every field, then the per-camera counts: with
    // the per-camera flag each camera's count, without it the first camera
    // gets actualPixelsPerLine.
    CImPar& operator=(const CImPar& other) {
        if (this == &other)
            return *this;
        std::vector<int32_t> pixels = other.m_pPixelsPerCamera;
        CopyFields(other);
        m_pPixelsPerCamera.assign(static_cast<size_t>(other.nrCameras > 0 ? other.nrCameras : 0), 0);
        if (!m_pPixelsPerCamera.empty()) {
            if (perCamera)
                for (size_t i = 0; i < m_pPixelsPerCamera.size() && i < pixels.size(); ++i)
                    m_pPixelsPerCamera[i] = pixels[i];
            else
                m_pPixelsPerCamera[0] = actualPixelsPerLine;
        }
        return *this;
    }
    void DeleteAll() { *this = CImPar(); }
    // A zeroed per-camera array; a second call or a count below 1 raises.
    void SetNrCam(int count) {
        if (!m_pPixelsPerCamera.empty() || count <= 0)
            throw CPipralError("m_pPixelsPerCamera != NULL");
        nrCameras = count;
        m_pPixelsPerCamera.assign(static_cast<size_t>(count), 0);
    }
    int GetNrCam() const { return nrCameras; }
    int32_t PixelsOfCamera(int camera) const {
        return camera >= 0 && static_cast<size_t>(camera) < m_pPixelsPerCamera.size() ? m_pPixelsPerCamera[camera] : 0;
    }

    int32_t width = 0, offset_x = 0, offset_y = 0;
    int32_t dpi_x = 0, requested_dpi_x = 0, dpi_y = 0, requested_dpi_y = 0;
    int32_t colorsPerPixel = 0;
    int32_t bytesPerLine = 0;
    tBWPoint bwPoints[4];
    int32_t actualPixelsPerLine = 0;
    int32_t height = 0;
    int32_t outputType = 0;
    int32_t colorSpace = 0;
    int32_t saturationLevel = 0;
    int32_t factor8Bit = 1;
    int32_t factor8Bit_output = 1;
    std::u16string filepath;
    std::u16string ICCpath;
    bool bigTiff = false;
    bool perCamera = false;
    int32_t lightCycleMode = 0, lightCycleLines = 0, lightCycleMask = 0;
    int32_t scanWithoutLight = 0, adaptScanSpeed = 0, warmupBeforeScan = 0;
    int32_t multiExposuresPerLine = 0;
    int32_t requestedColorsPerPixel = 0;
    int32_t speed = 0;
    int32_t nrCameras = 0;
    std::vector<int32_t> m_pPixelsPerCamera;

private:
    void CopyFields(const CImPar& o) {
        std::vector<int32_t> keep;
        keep.swap(m_pPixelsPerCamera);
        width = o.width; offset_x = o.offset_x; offset_y = o.offset_y;
        dpi_x = o.dpi_x; requested_dpi_x = o.requested_dpi_x; dpi_y = o.dpi_y; requested_dpi_y = o.requested_dpi_y;
        colorsPerPixel = o.colorsPerPixel; bytesPerLine = o.bytesPerLine;
        for (int i = 0; i < 4; ++i) bwPoints[i] = o.bwPoints[i];
        actualPixelsPerLine = o.actualPixelsPerLine; height = o.height; outputType = o.outputType;
        colorSpace = o.colorSpace; saturationLevel = o.saturationLevel;
        factor8Bit = o.factor8Bit; factor8Bit_output = o.factor8Bit_output;
        filepath = o.filepath; ICCpath = o.ICCpath; bigTiff = o.bigTiff; perCamera = o.perCamera;
        lightCycleMode = o.lightCycleMode; lightCycleLines = o.lightCycleLines; lightCycleMask = o.lightCycleMask;
        scanWithoutLight = o.scanWithoutLight; adaptScanSpeed = o.adaptScanSpeed; warmupBeforeScan = o.warmupBeforeScan;
        multiExposuresPerLine = o.multiExposuresPerLine; requestedColorsPerPixel = o.requestedColorsPerPixel;
        speed = o.speed; nrCameras = o.nrCameras;
    }
};

enum ePaddingType : int { ePaddingType0 = 0, ePaddingType1 = 1 };
enum eSide : int { eLeft = 0, eRight = 1 };

// Alignment and minimum padding per padding type and side.
class CPadding {
public:
    virtual ~CPadding() = default;
    void Init() {
        std::memset(m_Alignment, 0, sizeof m_Alignment);
        std::memset(m_MinimumPadding, 0, sizeof m_MinimumPadding);
    }
    int32_t GetPaddingAlignment(int type, int side) const { return m_Alignment[Index(type, side)]; }
    int32_t GetMinimumPadding(int type, int side) const { return m_MinimumPadding[Index(type, side)]; }
    void SetPaddingAlignment(int type, int side, int32_t bytes) { m_Alignment[Index(type, side)] = bytes; }
    void SetMinimumPadding(int type, int side, int32_t bytes) { m_MinimumPadding[Index(type, side)] = bytes; }

private:
    static int Index(int type, int side) { return ((type & 1) * 2 + (side & 1)); }
    int32_t m_Alignment[4] = {0, 0, 0, 0};
    int32_t m_MinimumPadding[4] = {0, 0, 0, 0};
};

// The pipeline's line mask; the framework only passes it down the chain.
class CLineMask;

// Scanner data queries used when the stages are initialised.
class IScannerData {
public:
    virtual ~IScannerData() = default;
    virtual int GetNrCam() = 0;
    // Largest total pixel count over all scan modes.
    virtual int GetMaxTotalPixels() = 0;
    // The two factors F and D of the light memory mode.
    virtual int GetLightFactorF() = 0;
    virtual int GetLightFactorD() = 0;
    // True when the first mode's line gain/offset kind is 1 or 3.
    virtual bool FirstModeHasPatches() = 0;
    // The 52-byte parameter block the stages copy.
    virtual void GetParameterBlock(unsigned char out[52]) = 0;
};
