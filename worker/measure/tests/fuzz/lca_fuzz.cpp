// Fuzz target of the lateral chromatic aberration measurement on arbitrary
// small charts, as a chart file or a picture: byte 0 bit 0 a chart file (the
// rest of the input after byte 4 as its TIFF bytes), bit 1 the CIS flag,
// bit 2 scanner type 7, bit 3 the second family group; byte 1 the scanner's
// camera count (1 to 4) and resolution; a raw chart then has its camera
// width (bytes 2-3), height (byte 4) and the pixel bytes (repeated). The
// measurement reads nothing outside the chart, its working picture or its
// series, and its results are fractiles or "not measured".
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzScriptedScanner.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "measure/LateralChromaticAberration.h"
#include "pictures/Picture.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"

namespace {

qlntest::ScriptedScanner* g_scanner = nullptr;
std::string g_folder;

void SetBE32(qlntest::Bytes& page, int byte, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        page[static_cast<size_t>(byte + i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_scanner = qlntest::InstallQuietScriptedScanner();
    g_folder = std::filesystem::temp_directory_path().string() + "/qln_lca_fuzz_" + std::to_string(::getpid());
    std::filesystem::create_directories(g_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const uint8_t flags = data[0];
    const int cameras = 1 + (data[1] & 3);
    const int resolution = (data[1] & 4) ? 600 : 300;
    qlntest::ScriptedScanner& sc = *g_scanner;
    sc = qlntest::ScriptedScanner{};
    sc.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3, 0xC6})
        sc.pages[page] = qlntest::MakePage(page, 255);
    sc.pages[0xC1][8] = 1;
    sc.pages[0xC1][19] = static_cast<uint8_t>(cameras);
    sc.pages[0xC1][124] = (flags & 2) ? 1 : 0;
    sc.pages[0xC1][128] = (flags & 8) ? 5 : 17;
    SetBE32(sc.pages[0xC1], 4, (flags & 4) ? 7 : 0);
    SetBE32(sc.pages[0xC1], 28, 2 * 1200 * cameras);
    SetBE32(sc.pages[0xC3], 8, resolution);
    sc.lastRead[0x80 << 16] = {0, {4, 0x10}};
    CScanner scanner;
    scanner.AttachHandle(100);

    const std::string load = g_folder + "/in";
    CPicture chart;
    if (flags & 1) {
        if (FILE* file = std::fopen((load + "_LCA.tif").c_str(), "wb")) {
            std::fwrite(data + 5, 1, size - 5, file);
            std::fclose(file);
        }
    } else {
        const int width = 1 + ((data[2] | data[3] << 8) % 700);
        const int height = 1 + data[4] * 3;
        if (!chart.CreateFilled(resolution, width * cameras, height, PIC_RGB, 0, 0, 0))
            return 0;
        for (int c = 0; c < 8; ++c)
            chart.SetCameraPixels(c, c < cameras ? width : 0);
        const size_t length = static_cast<size_t>(chart.m_iLength);
        for (size_t i = 0; i < length; ++i)
            chart.m_Buffer[i] = size > 5 ? data[5 + i % (size - 5)] : 0;
        chart.WriteTiff((load + "_LCA.tif").c_str());
    }
    {
        CLateralChromaticAberration lca;
        lca.m_ptrScanner = &scanner;
        lca.m_strLoadPath = load;
        lca.m_strBasePath = g_folder + "/out";
        lca.m_strProgramFolder = g_folder + "/";
        lca.Run(true);
        for (int c = 0; c < CLateralChromaticAberration::kCameras; ++c)
            for (const double r : lca.m_Results[static_cast<size_t>(c)])
                if (!(r >= 0) || (r > 1e6 && r != CLateralChromaticAberration::kNotMeasured))
                    std::abort();
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(g_folder, error))
        std::filesystem::remove(entry.path(), error);
    scanner.CloseScanner(false);
    return 0;
}
