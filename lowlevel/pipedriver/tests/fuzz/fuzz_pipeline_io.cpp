// What clients send and write to a pipeline scanner, and the inquiry pages it
// reports, as outside input through the pipeline driver's set window, send,
// write buffer and inquiry page adjustment.
//
// Input: byte 0 the call (0 write buffer, 1 send, 2 inquiry page, 3 set
// window, 4 read, 5 read buffer), byte 1 the buffer id, data type or page
// code, byte 2 the offset or qualifier (read buffer: bits 16-23 of the
// offset too), byte 3 the buffer mode, then the data (for the reads: the
// client's buffer, its size the requested length).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "QlnLowLevel.h"
#include "api/api_state.h"
#include "api/pipeline_driver.h"
#include "data/line_mask.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/pipeline_io.h"
#include "models/conf_mgr.h"
#include "quiet_pipral.h"

namespace {

using namespace qln::lowlevel;

// Set window: 48 to 100 bytes, a longer window refused.
class FuzzPipral final : public QuietPipral {
public:
    void GetSetWindowSizes(int& first, int& second) override {
        first = 48;
        second = 100;
    }
    int SetWindowBuffer(unsigned char*, int length) override { return length > 100 ? 9730 : 0; }
};

class FuzzLibrary final : public IPipralLibrary {
public:
    void OpenPipralLib() override {}
    CPipral* CreatePipral(PipralLogCallback, int, int, void*, void*, eMemoryMode, uint32_t, CConfMgr*,
                          bool) override {
        return new FuzzPipral;
    }
    void SetCallBacks(tCallbacks) override {}
    void GetHostInfo(int& calcMode, int& value) override {
        calcMode = 1;
        value = 0;
    }
    void CheckHeap() override {}
    int ForcedVadFamily() override { return 0; }
    void Log(bool, const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    static FuzzLibrary library;
    static const bool opened = [] {
        SetPipralLibrary(&library);
        simulateOpenLib();
        int h = -1;
        return simulateOpenScanner(&h, 3) == 0;
    }();
    if (!opened)
        return 0;
    std::vector<uint8_t> buffer(data + 4, data + size);
    const int length = static_cast<int>(buffer.size());
    uint8_t* bytes = buffer.empty() ? nullptr : buffer.data();
    std::vector<uint8_t> page(255, 0);
    int forward = 1;
    std::lock_guard<CThreadLock> lock(api::ApiLock());
    int received = 0;
    bool passOn = true;
    switch (data[0] & 7) {
    case 0:
        pipedriver::Pipral_scanWriteBuffer(1, bytes, data[3] & 1 ? 1 : data[3], data[1], data[2], length, forward, 0);
        break;
    case 1:
        pipedriver::Pipral_scanSend(1, bytes, length, data[1], data[2], forward, 0);
        break;
    case 2:
        if (!buffer.empty())
            std::memcpy(page.data(), buffer.data(), std::min(buffer.size(), page.size()));
        pipedriver::Pipral_scanInquiryPage(1, page.data(), data[2], data[1]);
        break;
    case 4:
        pipedriver::Pipral_scanRead(1, bytes, length, data[1], data[2], &received, forward, nullptr);
        break;
    case 5:
        pipedriver::Pipral_scanReadBuffer(1, bytes, data[3] & 1 ? 1 : data[3], data[1], data[2] | (data[2] << 16),
                                          length, passOn, 0);
        break;
    default:
        if (data[3] & 0x80) {
            // READ BUFFER: the parameter lists fill the client's list in place.
            bool passOn = true;
            pipedriver::Pipral_scanReadBuffer(1, bytes, 1, data[1], data[2], length, passOn, 0);
        } else if (bytes) {
            pipedriver::Pipral_scanSetWindow(1, bytes, length);
        }
        break;
    }
    return 0;
}
