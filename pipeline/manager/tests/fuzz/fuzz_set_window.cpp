// SET WINDOW lists as a client hands them over: parsed field by field and
// adapted to a two-camera scanner, then set up for a scan. Any list must end
// in 0, 9730 or a reported pipeline error; the caller's bytes change only on
// success, and then the descriptor length is right.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "data/scanner_data_col.h"
#include "models/conf_mgr.h"
#include "pipeline/base/log.h"
#include "pipeline/manager/set_window_parms.h"
#include "pipeline/manager/sws_manager.h"
#include "pipeline/processing/stage_rules.h"

namespace {

struct Setup {
    pipral::CScannerDataCol col;
    pipral::CConfMgr conf;
    int counter = 0;
    std::unique_ptr<CSWS_Manager> mgr;

    Setup() {
        ClearStageCreators();
        pipral::CScannerData* d = col.AddScannerData(nullptr, nullptr);
        d->SetNrModes(2);
        d->AddMode(0, 300, 2);
        d->AddMode(1, 600, 1);
        d->SetNrCam(2);
        for (int m = 0; m < 2; ++m) {
            d->ApplyModeByIndex(m);
            for (int c = 0; c < 2; ++c) {
                d->SetCameraLayout(c, 0, 256, 0, 256);
                d->SetAreaLayout(c, pipral::eIM, 8, 240, -1, -1);
            }
            d->SetMinDpiX(50);
            d->SetMaxDpiX(1200);
            d->SetMinDpiY(50);
            d->SetMaxDpiY(1200);
            d->SetAllowedScanWidth(2000);
            d->SetMinScanWidth(0);
        }
        d->SetLGOType(1);
        d->SetMaximumExposuresPerLine(4);
        d->ApplyModeByIndex(1);
        mgr = std::make_unique<CSWS_Manager>(0, "VADF", &col, nullptr, eRegular, &conf, false);
        mgr->SetBufferSize(1 << 16);
        mgr->SetSetWindowSizes(0, 1024);
        mgr->Init(false, false, 1, false, &counter);
    }
};

void CheckParms(const uint8_t* data, size_t size) {
    const uint16_t n = static_cast<uint16_t>(size);
    nsCSIL::CSetWindowParms w(n);
    w.InitParameters();
    if (n)
        std::memcpy(w.Buffer(), data, n);
    w.ReadFromBuffer();
    for (int key = 0; key <= nsCSIL::eMultiExposuresPerLine; ++key)
        if (key != nsCSIL::eDpi)  // eDpi writes both resolutions
            w.SetValue(key, w.GetValue(key));
    w.WriteToBuffer();
    // Unchanged values write back the same bytes, apart from the descriptor length.
    for (size_t i = 0; i < n; ++i)
        if ((i != 6 && i != 7) && w.Buffer()[i] != data[i])
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup instance;
    Setup* setup = &instance;
    if (size > 1024)
        size = 1024;
    CheckParms(data, size);
    std::vector<unsigned char> list(data, data + size);
    const std::vector<unsigned char> before = list;
    try {
        const int r = setup->mgr->SetWindowBuffer(list.data(), static_cast<int>(list.size()));
        if (r != 0) {
            if (r != kSetWindowRefused || list != before)
                std::abort();
            return 0;
        }
        if (size >= 8 && (list[6] << 8 | list[7]) != static_cast<int>(size - 8))
            std::abort();
        setup->mgr->SetupForScan(-1, data[0] % 3);
    } catch (const CPipralError&) {
    }
    return 0;
}
