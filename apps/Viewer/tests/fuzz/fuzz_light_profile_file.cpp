// Any bytes as a light-profile file: refused or loaded, never a read past
// the input. A binary profile that asks for the settings gets an answer, so
// the value count rules run too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewer/LightProfileFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    qln::viewer::LightProfileFile file;
    const auto load = file.Load(bytes, [] { return std::optional(qln::viewer::ScannerSettingsAnswer{}); }, "fuzz");
    if (load.outcome == qln::viewer::LightProfileLoad::Outcome::Shown) {
        if (file.ValueCount() > file.Profile().size())
            __builtin_trap();
        unsigned sum = 0;
        for (size_t i = 0; i < file.ValueCount(); ++i)
            sum += file.Profile()[i];
        (void)sum;
    }
    // The light profile dialog's rules, twice: the second load keeps the
    // first one's length when its offset 16 is not 100.
    qln::viewer::LightProfileFile dialogFile;
    dialogFile.UseDialogRules(true);
    for (int i = 0; i < 2; ++i) {
        const auto again =
            dialogFile.Load(bytes, [] { return std::optional(qln::viewer::ScannerSettingsAnswer{}); }, "fuzz");
        if (again.outcome == qln::viewer::LightProfileLoad::Outcome::Shown &&
            dialogFile.ValueCount() > dialogFile.Profile().size())
            __builtin_trap();
    }
    return 0;
}
