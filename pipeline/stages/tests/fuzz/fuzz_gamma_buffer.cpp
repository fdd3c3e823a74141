// The host's gamma memory is outside input: any size, precision, slope limit
// and contents must end in a table in force (or a refusal that keeps the old
// one), never in a read or write outside a table or a line.
//
// Input: byte 0 the precision, bytes 1-2 the slope limit (signed), byte 3
// selects a null table / a size other than the bytes given; the rest is the
// table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/base/log.h"
#include "pipeline/stages/tone_kernels.h"
#include "pipeline/stages/tone_stages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const int precision = data[0] % 3;
    const int limit = static_cast<int16_t>(data[1] | data[2] << 8) * 4;
    const uint8_t mode = data[3];
    const uint8_t* table = data + 4;
    int tableSize = static_cast<int>(size - 4);
    if (mode & 1) table = nullptr;
    if (mode & 2) tableSize = pipral::kernels::kGammaTableBytes;  // claims the full size
    if (mode & 4) tableSize = -tableSize;
    pipral::stages::CCalcGamma stage(&g_PipralLog);
    // The caller hands as many bytes as it says (a claimed size beyond the
    // input is no table the host could send).
    if (table && tableSize > 0 && size - 4 < static_cast<size_t>(tableSize))
        return 0;
    try {
        stage.SetGammaBuffer(table, tableSize, precision);
    } catch (const std::exception&) {
    }
    stage.QuickSetupForScan();
    // The kernels with the slope limit of the input on a line of every level.
    pipral::kernels::tGammaRam ram{};
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = data[i % size];
    const pipral::kernels::tGammaRam limited = pipral::kernels::LimitGammaSlope(ram, limit);
    pipral::kernels::tGammaLuts luts;
    pipral::kernels::BuildGammaLuts(limited, pipral::kernels::IsNeutralGammaRam(limited), luts);
    std::vector<uint16_t> line(3 * 700), out(line.size());
    for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint16_t>(i * 97);
    pipral::kernels::Gamma16To16(line, out, luts, 3);
    return 0;
}
