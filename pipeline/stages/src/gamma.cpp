// The gamma stage: every sample through the host's per-colour gamma memory;
// here a 16-bit chain is brought down to 8-bit output when the host asked so.
#include <algorithm>
#include <cstring>

#include "data/scanner_data.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipeline/stages/tone_stages.h"

namespace pipral::stages {

namespace {
size_t Bytes(int32_t n) { return static_cast<size_t>(std::max(n, 0)); }
}  // namespace

CCalcGamma::CCalcGamma(CLog* log) : CCalculation(log), m_Ram(kernels::IdentityGammaRam()) {
    m_Type = eGAM;
    kernels::BuildGammaLuts(m_Ram, m_Neutral, m_Luts);
}

void CCalcGamma::IndividualInit(bool onlyBitModes) {
    m_CalcMode = 0;
    if (onlyBitModes) return;
    // The slope limit of the mode current now applies to tables loaded later.
    if (auto* data = dynamic_cast<CScannerData*>(m_pScannerData)) m_GammaSlopeLimit = data->GetSlopeLimit();
}

void CCalcGamma::SetGammaBuffer(const unsigned char* table, int size, int precision) {
    kernels::tGammaRam ram;
    bool forceNeutral = false;
    {
        std::lock_guard<std::mutex> lock(m_PendingMutex);
        ram = m_bPending ? m_PendingRam : m_Ram;
    }
    if (!table) {
        forceNeutral = size != 0;  // gamma switched off; the table is kept
    } else {
        if (precision != ePrecision8Bit) Fail(__LINE__, "Unexpected gamma ram precision", "CalcGamma");
        if (size < 0) Fail(__LINE__, "Unexpected gamma ram size", "CalcGamma");
        // A third of the table a plane (the host sends 3 x 4096 bytes); a
        // shorter plane leaves the entries beyond it as they were, a longer
        // one fills its 4096 entries only. The slope limit then runs over the
        // whole planes.
        kernels::tGammaRam wanted = ram;
        kernels::LoadGammaPlanes(table, static_cast<size_t>(size), wanted);
        ram = kernels::LimitGammaSlope(wanted, m_GammaSlopeLimit);
    }
    const bool neutral = forceNeutral || kernels::IsNeutralGammaRam(ram);
    std::lock_guard<std::mutex> lock(m_PendingMutex);
    m_PendingRam = ram;
    m_PendingNeutral = neutral;
    m_bPending = true;
}

void CCalcGamma::AdoptPendingTable() {
    {
        std::lock_guard<std::mutex> lock(m_PendingMutex);
        if (!m_bPending) return;
        m_Ram = m_PendingRam;
        m_Neutral = m_PendingNeutral;
        m_bPending = false;
    }
    kernels::BuildGammaLuts(m_Ram, m_Neutral, m_Luts);
    if (m_bLogMatlabData) DumpTable();
}

void CCalcGamma::DumpTable() {
    m_pLog->WriteLine(std::string("GammRamLUT, m_Neutral: ") + (m_Neutral ? "1" : "0"));
    std::string text;
    text.reserve(static_cast<size_t>(kernels::kGammaTableBytes) * 36);
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < kernels::kGammaPlaneEntries; ++i)
            text += "GammRamLUT_12Bit(" + std::to_string(p) + ")(" + std::to_string(i) + ") = " +
                    std::to_string(m_Ram[static_cast<size_t>(p * kernels::kGammaPlaneEntries + i)]) + ";\n";
    m_pLog->WriteRaw(text);
}

int CCalcGamma::IndividualSetupForScan(CLineMask*) {
    AdoptPendingTable();
    return 0;
}

int CCalcGamma::IndividualQuickSetupForScan() {
    AdoptPendingTable();
    return 0;
}

bool CCalcGamma::IndividualProcessor(unsigned char* data, bool, bool&) {
    Convert(data);
    return false;
}

void CCalcGamma::Convert(const unsigned char* data) {
    if (!data || !m_pBufOut || m_pBufOut->lNrUsed <= 0) return;
    const int colours = m_ImParsInput.colorsPerPixel == 3 ? 3 : 1;
    const size_t samples = static_cast<size_t>(std::max(m_ImParsInput.actualPixelsPerLine, 0)) * static_cast<size_t>(colours);
    const size_t inBytes = std::min(Bytes(m_ImParsInput.bytesPerLine), samples * (m_bInput16Bit ? 2 : 1));
    const size_t outBytes = std::min(Bytes(m_pBufOut->lBufferSize), samples * (m_bOutput16Bit ? 2 : 1));
    // Where the line can move on and is not widened, it is converted where it
    // is: every form writes behind what it has read.
    if (m_bInput16Bit || !m_bOutput16Bit)
        MoveLineOn(eOutLine::eShorter);
    unsigned char* out = m_pBufOut->pData;
    if (m_bInput16Bit) {
        const std::span<const uint16_t> in{reinterpret_cast<const uint16_t*>(data), inBytes / 2};
        if (m_bOutput16Bit)
            kernels::Gamma16To16(in, {reinterpret_cast<uint16_t*>(out), outBytes / 2}, m_Luts, colours);
        else
            kernels::Gamma16To8(in, {out, outBytes}, m_Luts, colours);
    } else {
        const std::span<const uint8_t> in{data, inBytes};
        if (m_bOutput16Bit)
            kernels::Gamma8To16(in, {reinterpret_cast<uint16_t*>(out), outBytes / 2}, m_Luts, colours);
        else
            kernels::Gamma8To8(in, {out, outBytes}, m_Luts, colours);
    }
}

}  // namespace pipral::stages
