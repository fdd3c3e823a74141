/*
 * Holds the parameters of one output image and the number of pixels each camera adds to a line.
 * SetNrCam allocates the array of counts and the object owns it, so assignment makes a deep copy.
 * The line totals actualPixelsPerLine and bytesPerLine follow from that array: the setters either
 * sum it again or adjust the totals by the same change. CPadding decides from a minimum and an
 * alignment whether a length needs padding.
 */
#include "data/im_par.h"

#include <algorithm>

#include "data/data_log.h"

namespace pipral {

const char* ConvertOutputTypeToString(int type)
{
    switch (type) {
    case eStitched: return "eStitched";
    case eUnstitched: return "eUnstitched";
    case eRealPixels: return "eRealPixels";
    case eTotalPixels: return "eTotalPixels";
    default: return "UNKNOWN";
    }
}

CImPar::CImPar() { DeleteAll(); }
CImPar::~CImPar() { DeleteAll(); }

CImPar::CImPar(const CImPar& other) { *this = other; }

// Constructors and assignment also run this, so the pointer must already be null or own an array
// by then.
void CImPar::DeleteAll()
{
    delete[] m_pPixelsPerCamera;
    m_pPixelsPerCamera = nullptr;
    m_NrCam = 0;
    width = offset_x = offset_y = dpi_x = requested_dpi_x = dpi_y = requested_dpi_y = 0;
    colorsPerPixel = bytesPerLine = 0;
    for (auto& p : BWPoint) p = {};
    actualPixelsPerLine = height = 0;
    outputType = eStitched;
    colorSpace = 255;
    saturationLevel = 0;
    factor8Bit = 1;
    filepath[0] = ICCpath[0] = 0;
    bigTiff = false;
    perCameraLayout = true;
    reserved = 0;
}

CImPar& CImPar::operator=(const CImPar& o)
{
    if (this == &o) return *this;
    DeleteAll();
    width = o.width, offset_x = o.offset_x, offset_y = o.offset_y;
    dpi_x = o.dpi_x, requested_dpi_x = o.requested_dpi_x, dpi_y = o.dpi_y, requested_dpi_y = o.requested_dpi_y;
    colorsPerPixel = o.colorsPerPixel, bytesPerLine = o.bytesPerLine;
    std::copy(std::begin(o.BWPoint), std::end(o.BWPoint), BWPoint);
    actualPixelsPerLine = o.actualPixelsPerLine, height = o.height, outputType = o.outputType;
    colorSpace = o.colorSpace, saturationLevel = o.saturationLevel, factor8Bit = o.factor8Bit;
    perCameraLayout = o.perCameraLayout;
    lightCycleMode = o.lightCycleMode, lightCycleLines = o.lightCycleLines, lightCycleMask = o.lightCycleMask;
    scanWithoutLight = o.scanWithoutLight, adaptScanSpeed = o.adaptScanSpeed, warmupBeforeScan = o.warmupBeforeScan;
    multiExposuresPerLine = o.multiExposuresPerLine;
    std::copy_n(o.filepath, 400, filepath);
    std::copy_n(o.ICCpath, 400, ICCpath);
    filepath[399] = ICCpath[399] = 0;
    bigTiff = o.bigTiff;
    // With cameras present, Recompute replaces the copied line totals, so factor8Bit and
    // colorsPerPixel must be assigned before this point. Without a per-camera layout the whole
    // line goes to camera 0: 1200 pixels over three cameras become 1200, 0, 0.
    if (o.m_NrCam > 0) {
        SetNrCam(o.m_NrCam);
        const int copied = o.actualPixelsPerLine;
        for (int c = 0; c < m_NrCam; ++c) {
            if (!o.perCameraLayout)
                m_pPixelsPerCamera[c] = c == 0 ? copied : 0;
            else
                m_pPixelsPerCamera[c] = o.m_pPixelsPerCamera ? o.m_pPixelsPerCamera[c] : 0;
            Recompute();
        }
    }
    reserved = o.reserved;
    return *this;
}

void CImPar::SetNrCam(int n)
{
    // The array can be sized only once; DeleteAll must run before another count is accepted.
    if (m_pPixelsPerCamera != nullptr || n <= 0) throw CDataError("m_pPixelsPerCamera != NULL");
    m_NrCam = n;
    m_pPixelsPerCamera = new int32_t[n]();
}

int CImPar::CheckCam(int cam) const
{
    if (m_pPixelsPerCamera == nullptr) throw CDataError("m_pPixelsPerCamera != NULL");
    if (cam < 0 || cam >= m_NrCam) throw CDataError("invalid camera number");
    return cam;
}

void CImPar::Recompute()
{
    int32_t sum = 0;
    for (int c = 0; c < m_NrCam; ++c) sum += m_pPixelsPerCamera[c];
    actualPixelsPerLine = sum;
    bytesPerLine = factor8Bit * colorsPerPixel * actualPixelsPerLine;
}

void CImPar::SetPixelsPerCamera(int cam, int n)
{
    m_pPixelsPerCamera[CheckCam(cam)] = n;
    Recompute();
}

int CImPar::GetPixelsPerCamera(int cam) const
{
    if (m_pPixelsPerCamera == nullptr) return 0;
    return m_pPixelsPerCamera[CheckCam(cam)];
}

// Adjusts the totals by delta instead of summing again: -10 pixels with 3 colours and factor 1
// take 30 off bytesPerLine.
void CImPar::ChangesPixelsPerCamera(int cam, int delta)
{
    if (m_pPixelsPerCamera == nullptr || delta == 0) return;
    m_pPixelsPerCamera[CheckCam(cam)] += delta;
    actualPixelsPerLine += delta;
    bytesPerLine += factor8Bit * colorsPerPixel * delta;
}

int CPadding::Idx(int v)
{
    if (v < 0 || v > 1) throw CDataError("invalid padding index");
    return v;
}

bool CPadding::IsPaddingNeeded(ePaddingType t, eSide s, int length) const
{
    // Idx checks both indices here, so the next line can use them directly. With alignment 16,
    // length 100 needs padding and 96 does not; an alignment of 0 never reaches the modulo, which
    // would divide by zero.
    const int a = PaddingAlignment[Idx(t)][Idx(s)];
    if (MinimumPadding[t][s] > 0) return true;
    return a >= 1 && (length < 0 || length % a != 0);
}

}  // namespace pipral
