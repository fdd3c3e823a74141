// Fuzz target of the data file header: any bytes as a ".con" file, read with
// CConHeader::ReadFromFile and parsed by every getter and predicate.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "environment/ConHeader.h"
#include "fuzz_scratch.h"

// The result of each getter is ignored: the target looks for crashes and for a changed header
// length, not for right values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = plat::testing::FuzzScratch::File("header.con");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A scratch file that cannot be opened skips the input instead of reporting it as a finding.
    if (!f)
        return 0;
    CConHeader h;
    const bool read = h.ReadFromFile(f);
    std::fclose(f);
    // Input that ReadFromFile rejects is set as text directly, so the getters still get to parse
    // it. The explicit size keeps zero bytes inside the text.
    if (!read)
        h.SetText(std::string(reinterpret_cast<const char*>(data), size));
    // These outputs are reused by all getters and may still hold the value of an earlier call.
    int v = 0, a = 0, b = 0, c = 0;
    bool flag = false;
    std::string text;
    (void)h.GetDataPointer();
    // Starts at -1 so that a negative camera index is tried too.
    for (int camera = -1; camera <= 8; ++camera)
        h.GetCameraPix(camera, v);
    h.GetCameraCount(v);
    h.GetCameraUsed(v);
    h.GetCenterLines(a, b, c);
    h.GetColor(v);
    h.GetColorScanner(flag);
    h.GetCorrected(flag);
    h.GetDate(text);
    h.GetFirmwareBuild(v);
    h.GetFirmwareRevision(v);
    h.GetGeneration(v);
    h.GetContScanUseDefaultDirectory(flag);
    h.GetHeight(v);
    h.GetIsSigned32Profile(flag);
    h.GetLength(v);
    h.GetMagnification(a, b, c);
    h.GetProgramBuild(text);
    h.GetProgramName(text);
    h.GetProgramVersion(text);
    h.GetResolution(v);
    h.GetScannerFamily(v);
    h.GetScannerId(text);
    h.GetScannerName(text);
    h.GetScannerWidth(v);
    h.GetTime(text);
    h.GetWidth(v);
    h.GetFlag("X=");
    (void)(h.IsLightProfile() + h.IsG3LightProfile() + h.IsOscilloscope() + h.IsLiveOscilloscope() + h.IsMtf() +
           h.IsNoiseTest() + h.IsStitchTest() + h.IsRawtap() + h.IsKaldor6Settings() + h.IsAdjustCenterCcd() +
           h.IsVerticalCameraVerification() + h.IsStarTest() + h.IsTonalResolution());
    // Rewriting the length never changes the header's size.
    const size_t length = h.GetHeaderLength();
    h.SetDataPointer();
    // The trap ends the process, which makes the fuzzer keep the input, and unlike an assert it
    // stays active when NDEBUG is defined.
    if (h.GetHeaderLength() != length)
        __builtin_trap();
    return 0;
}
