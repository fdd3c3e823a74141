#include "api_test_support.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#if QLN_API_WITH_PIPEDRIVER
#include "lowlevel/pipedriver/pipeline_driver.h"
#endif
#include "settings_internal.h"
#if QLN_API_WITH_WRAPPER
#include "wrapper/scanner_wrapper_file.h"
#endif

namespace qln::lowlevel::apitest {

int RegisteringListSource::RebuildScannerList(CScannerTable& table) {
    table.Reset();
    for (const ScannerSpec& s : m_specs) {
        ScannerRecord& r = table[s.index];
        r.type = s.type;
        std::strncpy(r.name, s.name.c_str(), sizeof r.name - 1);
        ScannerHandleTable().RegisterScannerHandle(g_pReservationStorage, s.name.c_str(), s.index);
    }
    return static_cast<int>(m_specs.size());
}

ApiRig::ApiRig(std::vector<ScannerSpec> scanners, const std::string& iniText) : m_scanners(std::move(scanners)) {
    // Paths of the settings layer are kept per process; this test's root is new.
    internal::ResetSettingsCachesForTesting();
    m_iniPath = m_root.sub("QlnLowLevel64.INI");
    ::setenv(api::kIniPathVariable, m_iniPath.c_str(), 1);
    if (!iniText.empty())
        WriteIni(iniText);
    api::SetAdapterAddressSource([](std::vector<ReservationKey>& out) {
        out.push_back({0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
        return true;
    });
    api::SetScannerObjectFactory([this]() -> std::unique_ptr<QlnLowLevelScannerInterface> {
        BasicSTIScannerConfig cfg;
        auto usb = std::make_unique<testing::ScriptedTransport>("UsbSTIScanner");
        auto eth = std::make_unique<testing::ScriptedTransport>("CEthernetScanner");
        m_usb = usb.get();
        m_ethernet = eth.get();
        cfg.usbSti = std::move(usb);
        cfg.ethernet = std::move(eth);
        cfg.usbService = std::make_unique<testing::ScriptedTransport>("CYUsbScanner");
        cfg.scsiSti = std::make_unique<testing::ScriptedTransport>("ScsiSTIScanner");
        cfg.listSource = std::make_unique<RegisteringListSource>(m_scanners);
        ++m_made;
        auto basic = std::make_unique<BasicSTIScanner>(std::move(cfg));
#if QLN_API_WITH_WRAPPER
        if (m_wrap)
            return std::make_unique<CScannerWrapperFile>(basic.release());
#endif
        return basic;
    });
}

ApiRig::~ApiRig() {
    api::ResetLibraryForTests();
    api::SetScannerObjectFactory(nullptr);
    api::SetAdapterAddressSource(nullptr);
    ::unsetenv(api::kIniPathVariable);
    internal::ResetSettingsCachesForTesting();
}

void ApiRig::WriteIni(const std::string& text) {
    std::ofstream(m_iniPath, std::ios::trunc) << text;
}

std::string ApiRig::Trace() const {
    std::ifstream in(TraceFilePath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> PageC1(uint8_t softwareFlag, uint8_t family, uint8_t gigabit) {
    std::vector<uint8_t> p(255, 0);
    p[3] = 251;
    p[93] = gigabit;
    p[124] = softwareFlag;
    p[128] = family;
    return p;
}

void ScriptPreparation(testing::ScriptedTransport& t, uint8_t softwareFlag, uint8_t family) {
    t.Push({.op = "Read", .data = {10}});
    t.Push({.op = "InquiryPage", .data = PageC1(softwareFlag, family)});
    t.Push({.op = "InquiryPage", .data = std::vector<uint8_t>(255, 0)});
    t.Push({.op = "InquiryPage", .data = std::vector<uint8_t>(255, 0)});
#if QLN_API_WITH_PIPEDRIVER
    // The library's own driver reads pages 0xC0 and 0xC1 again to recognise
    // the scanner (it is installed at the library's start-up).
    api::IPipelineDriver* driver = api::PipelineDriver();
    if (!driver || driver == &pipedriver::ThePipelineDriver()) {
        t.Push({.op = "InquiryPage", .data = std::vector<uint8_t>(255, 0)});
        t.Push({.op = "InquiryPage", .data = PageC1(softwareFlag, family)});
    }
#endif
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            out.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty())
        out.push_back(line);
    return out;
}

bool HasLine(const std::string& text, const std::string& lineEnd) {
    for (const std::string& l : Lines(text))
        if (l.size() >= lineEnd.size() && l.compare(l.size() - lineEnd.size(), lineEnd.size(), lineEnd) == 0)
            return true;
    return false;
}

}  // namespace qln::lowlevel::apitest
