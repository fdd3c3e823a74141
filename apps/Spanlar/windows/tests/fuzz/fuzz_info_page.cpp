// Fuzz target: any device information block and status record through the
// Info page's grid and its texts. The first 125 bytes are the block, the
// next 82 the status record, then four 32-bit property values (family,
// colour speed, mono speed, scan width). No read may pass the block, no
// speed formula may divide by zero, and any 32-bit value must format.
#include <dlfcn.h>

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "binding/ScanFwd.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/InfoGrid.h"
#include "spanlar/windows/InfoPage.h"

namespace {

using namespace qln::spanlar;

QApplication& App() {
    static int argc = 1;
    static char name[] = "fuzz_info_page";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    // The page opens its scanner through the scanner library, whose buffers
    // are freed with it at its unload: it stays mapped until the process
    // ends, so the exit's leak check sees them as the library's.
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    (void)keepLoaded;
    return *app;
}

uint32_t Word(const uint8_t* data, std::size_t size, std::size_t at) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = (v << 8) | (at + i < size ? data[at + i] : 0u);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    App();
    InfoRecord record;
    std::memcpy(record.deviceInfo.data(), data, std::min(size, record.deviceInfo.size()));
    ScannerStatusRecord status =
        ScannerStatusRecord::FromReply(std::span<const uint8_t>(data, size).subspan(std::min<std::size_t>(size, 125)));
    (void)info::FormatDuration(status.Field32(9));
    (void)info::FormatDuration(status.Field32(13));
    const auto family = static_cast<int>(Word(data, size, 207));
    const auto colour = static_cast<int>(Word(data, size, 211));
    const auto mono = static_cast<int>(Word(data, size, 215));
    const auto width = static_cast<int>(Word(data, size, 219));
    (void)info::ColorSpeedText(family, colour);
    (void)info::MonoSpeedText(family, mono);
    (void)info::LengthText(info::Field32(record.deviceInfo, 9), true);
    (void)info::LightOnText(info::Field32(record.deviceInfo, 21));

    // Through the grid: a scanner whose properties come from the input (not
    // opened: the reads the page would send fail and leave their rows empty).
    static CScannerDevice device(1);
    device.SetNumericProperty(naSoftwareScannerFamily, family);
    device.SetNumericProperty(naSpeedColor, colour);
    device.SetNumericProperty(naSpeedBW, mono);
    device.SetNumericProperty(naScannerWidth, width);
    device.SetNumericProperty(naConnectionType, 0);
    static CTrayPage4* page = [] {
        auto* p = new CTrayPage4;
        p->EnsureCreated();
        p->StartWorker();  // without a scanner: no thread, the page's own generation
        return p;
    }();
    page->SetScanner(nullptr);
    page->SetScanner(&device);
    record.generation = page->Data().generation;
    page->TakeRecord(record, false);
    page->TakeRecord(record, true);
    if (page->Grid()->topLevelItemCount() != 5)
        std::abort();
    return 0;
}
