// The ATAC calibration answer over arbitrary scanner replies: answers of any
// length up to 66 bytes (and failed reads), any model letter and family,
// through Receive, IsReceived, the judgement and both value texts. Nothing
// is read past the answer buffer (the sanitizer sees every byte), the texts
// always hold the label and eleven values, and the judgement agrees with the
// values it was given.
//
// Input: byte 0 the family code, byte 1 the model letter, byte 2 bit 0 the
// reduced limits; then answers of one length byte (bit 7: the read fails)
// and that many answer bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FakeScanner.h"
#include "measure/KeyboardStatus.h"
#include "scanner/CScanner.h"

namespace {

constexpr size_t kHeader = 3;

class FuzzScanner : public StreamFakeScanner {
public:
    uint8_t family = 0;
    uint8_t letter = 0;

    int GetLastAsc(int) override { return 0x2400; }
    int Inquiry(int h, void* b, int l) override { return InquiryPage(h, b, l, 0xFF); }
    int InquiryPage(int, void* buffer, int length, int page) override
    {
        uint8_t p[255] = {};
        p[0] = static_cast<uint8_t>(page);
        p[3] = 251;
        if (page == 0xC0)
            p[65] = letter;
        if (page == 0xC1)
            p[128] = family;
        std::memcpy(buffer, p, static_cast<size_t>(std::clamp(length, 0, 255)));
        return 0;
    }
    int Read(int, void*, int, int, int, int* received) override
    {
        *received = 0;
        return 0;
    }
    int ReceiveDiagnostic(int, void* buffer, int length) override
    {
        const uint8_t head = Next();
        const int n = std::min<int>(head & 0x7F, std::max(length, 0));
        auto* out = static_cast<uint8_t*>(buffer);
        for (int i = 0; i < n; ++i)
            out[i] = Next();
        return head & 0x80 ? 2 : 0;
    }
};

FuzzScanner g_scanner;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InstallFakeScanner(&g_scanner);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader)
        return 0;
    g_scanner.family = data[0];
    g_scanner.letter = data[1];
    g_scanner.SetStream(data + kHeader, size - kHeader);
    CScanner scanner;
    scanner.AttachHandle(100);
    KeyboardStatus status(&scanner);
    status.SetReducedMode((data[2] & 1) != 0);
    for (int poll = 0; poll < 4; ++poll) {
        (void)status.Receive();
        (void)status.IsReceived();
        const bool passed = status.EvaluateLidSensor();
        const int up = status.GetLowerThreshold(), down = status.GetThreshold();
        bool within = true, anyUp = false, anyDown = false;
        for (int k = 0; k < KeyboardStatus::kValueCount; ++k) {
            const int u = status.GetRawByte(k), d = status.GetByte(k);
            within = within && u < up && d < down;
            anyUp = anyUp || u != 0;
            anyDown = anyDown || d != 0;
        }
        if (passed != (status.IsEvaluated() && within && anyUp && anyDown))
            __builtin_trap();
        const std::string upText = status.FormatUpValues(), downText = status.FormatDownValues();
        if (upText.rfind("Up\n", 0) != 0 || downText.rfind("Down\n", 0) != 0 ||
            std::count(upText.begin(), upText.end(), '\n') != 12 ||
            std::count(downText.begin(), downText.end(), '\n') != 12)
            __builtin_trap();
        if (poll == 2)
            status.ClearValues();
    }
    return 0;
}
