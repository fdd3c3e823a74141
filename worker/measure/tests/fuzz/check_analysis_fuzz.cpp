// Fuzz target of the focus analysis and the column signal-to-noise analysis
// on arbitrary small pictures, as the input folder hands them over, with
// arbitrary camera pixel counts: byte 0 bit 0 a TIFF file (the rest of the
// input) or a raw picture; byte 1 the scanner's camera count; bytes 2-17
// eight camera pixel counts (16 bits, little-endian); a raw picture then has
// its width (2 bytes), height, type (gray or colour), a height beyond its
// data and the pixel bytes. Nothing may be read outside the picture, every
// result is one the analyses give, and no column ratio is "not a number".
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "measure/CheckFocus.h"
#include "measure/SnrColumnAnalysis.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"

namespace {

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

bool ReadPicture(const uint8_t* data, size_t size, CPicture& picture)
{
    if (data[0] & 1) {
        static const std::string path = "/tmp/qln_check_analysis_fuzz_" + std::to_string(::getpid()) + ".tif";
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return false;
        std::fwrite(data + 18, 1, size - 18, file);
        std::fclose(file);
        picture.ReadTiff(path.c_str());
        std::remove(path.c_str());
        return picture.m_Buffer != nullptr;
    }
    if (size < 23)
        return false;
    const int width = 1 + (data[18] | (data[19] & 0x03) << 8);
    const int height = 1 + data[20] % 64;
    const int type = data[21] & 1 ? PIC_RGB : PIC_GRAY;
    if (!picture.CreateFilled(300, width, height, type, 0, 0, 0))
        return false;
    const size_t length = static_cast<size_t>(picture.m_iLength);
    const size_t given = std::min(size - 23, length);
    for (size_t i = 0; i < length && given > 0; ++i)
        picture.m_Buffer[i] = data[23 + i % given];
    // A height that claims more rows than the data holds.
    if (data[22] & 1)
        picture.m_iHeight += data[22] >> 1;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 19 || size > 200000)
        return 0;
    CPicture picture;
    if (!ReadPicture(data, size, picture))
        return 0;
    for (int c = 0; c < 8; ++c)
        picture.SetCameraPixels(c, data[2 + 2 * c] | data[3 + 2 * c] << 8);
    const int cameras = data[1] % 10;

    CCheckFocus focus;
    focus.m_iCamerasWithoutScanner = cameras;
    const double white[3] = {230, 230, 230};
    const double black[3] = {20, 20, 20};
    focus.m_SheetInfo.SetReferenceRgb(false, white, black);
    focus.m_dLimitCamera = 0.5;
    focus.m_dLimitStitchArea = 0.5;
    if (focus.Setup() != 0)
        __builtin_trap();
    focus.m_pictureFocus.Copy(picture);
    focus.m_pictureBlack.Copy(picture);
    focus.m_pictureWhite.Copy(picture);
    const int measured = focus.MeasureReferenceLevels();
    if (measured != 0 && measured != Code(kErrorFocusAreaNotFound))
        __builtin_trap();
    focus.m_WhiteLevel[1] = 230;
    focus.m_BlackLevel[1] = 20;
    const int result = focus.ExtractData();
    const int allowed[] = {0, Code(kErrorFocusAreaNotFound), Code(kErrorFocusNoLocalMaxDiff), Code(kErrorFocusCameraLimit),
                           Code(kErrorFocusStitchAreaLimit), Code(kErrorFocusMtfLimit)};
    if (std::find(std::begin(allowed), std::end(allowed), result) == std::end(allowed))
        __builtin_trap();

    CSnrColumnAnalysis snr;
    snr.m_pPicture = &picture;
    snr.m_iCameraCount = cameras;
    for (const int colour : {0, 1}) {
        const int analysed = snr.Analyse(colour);
        if (analysed != 0 && analysed != Code(kErrorSnrNoWidth) && analysed != Code(kErrorSnrAllocation))
            __builtin_trap();
    }
    for (const auto& list : snr.m_SnrLists)
        for (const double v : list)
            if (std::isnan(v))
                __builtin_trap();
    return 0;
}
