// The header table of the special flash as a scanner hands it over: parse
// every slot, detect the version, rewrite slots.
#include <cstddef>
#include <cstdint>
#include <span>

#include "specialflash/sf_format.h"

using namespace qln::lowlevel::sf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> table(data, size);
    const bool wellFormed = IsWellFormedHeaderTable(table);
    for (int area = 0; area < 20; ++area) {
        const SFHeaderSlot slot = ParseSFHeader(area, table);
        (void)slot.Text();
    }
    if (wellFormed) {
        (void)DetectVersion(table, 4, [](int area, int v) { return area * 1000 + v * 10; });
        const SlotUpdate updates[] = {{1, "17/12-2026 10:11:12", 300, 77}, {3, std::string(40, 'x'), 1, 5}};
        const auto out = UpdateHeaderTable(table, updates);
        if (!IsWellFormedHeaderTable(out))
            __builtin_trap();
    }
    (void)ParameterBlockSizes(table);
    (void)InterfaceLevel(table);
    (void)SerialFromPageC0(table);
    return 0;
}
