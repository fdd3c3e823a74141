// Inquiry pages and READ BUFFER areas of a scanner, as outside input, through
// the steps of the open that read them: the recognition, the firmware check,
// the set-up of the analogue offset adjuster, the description of the scanner
// for its pipeline, the bit modes and the pipeline's configuration. Whatever
// the pages say, nothing is allocated beyond what the largest model needs
// (tools/fuzz.sh runs this target with a malloc limit).
//
// Input: eight 255-byte pages 0xC0..0xC7, then the bytes every READ BUFFER
// and READ answers with (taken in turn, zeros when used up).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "QlnLowLevel.h"
#include "api/api_state.h"
#include "api/library_startup.h"
#include "api/pipeline_driver.h"
#include "data/line_mask.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/pipeline_driver.h"
#include "lowlevel/pipedriver/simulation.h"
#include "models/conf_mgr.h"
#include "quiet_pipral.h"
#include "models/conf_mgr_models.h"

namespace {

using namespace qln::lowlevel;

constexpr size_t kPages = 8 * api::kInquiryPageSize;

class FuzzScanner final : public pipedriver::CSimulateScanner {
public:
    FuzzScanner(const uint8_t* data, size_t size) : m_data(data, data + size) {}
    int scanInquiryPage(int, uint8_t* out, int length, int page) override {
        if (page < 0xC0 || page > 0xC7 || length <= 0)
            return -115;
        const size_t at = static_cast<size_t>(page - 0xC0) * api::kInquiryPageSize;
        std::memset(out, 0, static_cast<size_t>(length));
        for (size_t i = 0; i < static_cast<size_t>(std::min(length, api::kInquiryPageSize)); ++i)
            out[i] = at + i < m_data.size() ? m_data[at + i] : 0;
        return 0;
    }
    int scanReadBuffer(int, uint8_t* out, int, int, int, int length) override {
        Take(out, length);
        return 0;
    }
    int scanRead(int, uint8_t* out, int length, int, int, int* received) override {
        Take(out, length);
        if (received)
            *received = length;
        return 0;
    }

private:
    void Take(uint8_t* out, int length) {
        for (int i = 0; i < length; ++i)
            out[i] = m_next < m_data.size() ? m_data[m_next++] : 0;
    }
    std::vector<uint8_t> m_data;
    size_t m_next = kPages;
};

using FuzzPipral = QuietPipral;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPages)
        return 0;
    static const bool started = [] {
        simulateOpenLib();
        return true;
    }();
    (void)started;
    std::lock_guard<CThreadLock> lock(api::ApiLock());
    api::SetScannerObject(std::make_shared<FuzzScanner>(data, size));
    pipedriver::CPipelineDriver& driver = pipedriver::ThePipelineDriver();
    api::InquiryPages pages;
    const int n = 1;
    if (driver.CreateConfigurationManager(n, pages[0xC0], pages[0xC1], pages[0xC7]) && api::g_ScannerInfo[n].pConfMgr &&
        driver.ReadInquiryPages(n, pages) == 0) {
        auto pipe = std::make_unique<FuzzPipral>();
        api::ScannerPipelineRecord& rec = api::g_ScannerInfo[n];
        rec.pSWScanner = pipe.get();
        rec.pScannerDataCol = pipe->GetScannerRef();
        rec.pLineMask = pipe->GetLineMaskRef();
        bool firmwareOk = true;
        driver.CheckSoftwareProcessingFirmware(n, pages[0xC1], pages[0xC7], firmwareOk);
        driver.InitAnalogOffsetAdjust(n, n, pages[0xC1], {300, 600, 1200});
        driver.LogAndStoreInquiryData(n, pages[0xC0], pages[0xC1], pages[0xC7]);
        if (driver.ReadScannerDesignData(n, pages) == 0) {
            driver.SetBitModesFromInquiry(n, pages[0xC1]);
            driver.ConfigurePipeline(n, pages[0xC1], pages[0xC4]);
        }
        rec.pSWScanner = nullptr;
    }
    driver.ResetPipelineRecord(n);
    api::SetScannerObject(nullptr);
    return 0;
}
