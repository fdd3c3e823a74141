// The firmware trace reader against arbitrary replies of a scanner: inquiry
// pages and trace replies come from the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "diaglogs/firmware_trace.h"
#include "pipeline/pipral.h"

namespace {

using namespace qln::lowlevel::diag;

class NullPipral : public CPipral {
public:
    int Init(int, int, int, int, int) override { return 0; }
    void Notify(int) override {}
    void Log(bool, const char* text) override { bytes += std::strlen(text); }
    void Log(bool, const char*, int) override {}
    void Log(bool, const char*, const char*) override {}
    void Log(bool, const char*, bool) override {}
    void SetLightCycleSupport(bool, int) override {}
    void SetScanPhysicalWidthAndDpiAllowed(bool) override {}
    void* GetScannerRef() override { return nullptr; }
    void* GetLineMaskRef() override { return nullptr; }
    void Stop() override {}
    size_t bytes = 0;
};

// Every answer takes the next bytes of the input (zeros when it is used up).
class InputScanner : public IFirmwareTraceAccess {
public:
    InputScanner(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    int InquiryPage(int, uint8_t* buffer, int length, int) override { return Take(buffer, length); }
    int ReadBuffer(int, uint8_t* buffer, int, int, uint32_t, int length) override { return Take(buffer, length); }
    int Read(int, uint8_t* buffer, int length, int, int, int* received) override {
        *received = length;
        return Take(buffer, length);
    }

private:
    int Take(uint8_t* buffer, int length) {
        const uint8_t result = Next();
        // A short piece of the input, the rest of the answer stays as it was.
        size_t n = Next();
        n = (n << 8) | Next();
        n = std::min({n, m_size - m_pos, static_cast<size_t>(length)});
        std::memcpy(buffer, m_data + m_pos, n);
        m_pos += n;
        return result & 1 ? 2 : 0;
    }
    uint8_t Next() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TraceCache() = {};
    InputScanner scanner(data, size);
    NullPipral log;
    for (int call = 0; call < 3; ++call) ReadHyperTerminalAndLog(scanner, log, call == 2 ? 1 : 0, "fuzz", call);
    return 0;
}
