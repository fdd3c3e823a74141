// Raw scanner buffers are outside input: any sequence of lengths, flags and
// codes must end in lines, a reported error or a clean end, never in a write
// outside a buffer.
//
// Input: byte 0 picks the line length and padding, then records of 8 bytes:
// length (2 bytes, scaled to the raw buffer), flags (last, rewind, sub-mode),
// return and sense code bytes; the rest fills the raw buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pipeline/base/log.h"
#include "pipeline/calc/make_lines.h"
#include "two_stage_chain.h"

namespace {
class CSink : public CUnit {
public:
    CSink() : CUnit(nullptr), m_memory(4096) {
        std::memset(&m_buffer, 0, sizeof m_buffer);
        m_buffer.pData = m_memory.data();
        m_buffer.lBufferSize = static_cast<int32_t>(m_memory.size());
    }
    tBuffer* AllocateWriteBuffer() override { return &m_buffer; }

private:
    std::vector<unsigned char> m_memory;
    tBuffer m_buffer;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int pixels = 1 + data[0] % 40;
    const bool is16 = data[0] & 0x40;
    pipral::testing::CFakeScannerData scanner(64);
    CCalcMakeLines stage(&g_PipralLog);
    CSink sink;
    stage.SetNext(&sink);
    const auto side = static_cast<pipral::eSide>((data[0] >> 7) & 1);
    stage.SetMinimumPadding(pipral::ePadding0, side, data[0] & 0x80 ? 4 : 0);
    stage.SetPaddingAlignment(pipral::ePadding0, side, data[0] & 0x80 ? 8 : 0);
    std::vector<unsigned char> raw(2048);
    tBuffer b{};
    b.pData = raw.data();
    b.lBufferSize = static_cast<int32_t>(raw.size());
    try {
        stage.Init(&scanner, is16, is16, is16, 1, false, eRegular);
        pipral::CImPar p = pipral::testing::MakeImPar(pixels, data[0] & 0x20 ? 3 : 1, is16);
        stage.SetupForScan(p, nullptr);
        for (size_t at = 1; at + 8 <= size; at += 8) {
            const uint8_t* r = data + at;
            b.lNrUsed = static_cast<int32_t>(((r[0] << 8) | r[1]) % (raw.size() + 1));
            b.bLastBuffer = r[2] & 1;
            b.NrLineDelayLinesRewind = r[2] & 2 ? r[3] : 0;
            b.UsedExposuresPerLine = r[2] & 4 ? r[4] : -1;
            b.ReturnVal = r[5];
            b.ErrVal = (r[6] << 8) | r[7];
            std::memset(raw.data(), r[3], raw.size());
            stage.Process(&b);
            if (b.bLastBuffer)
                break;
        }
    } catch (const CPipralError&) {
    }
    return 0;
}
