// Arbitrary bytes as the legacy ini the wizard's limits come from: the five
// keys are read from it as a file and evaluated, and the bytes cut at line
// ends are evaluated as the five keys' texts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "lensguide/WizardLimits.h"
#include "qln_test_root.h"

namespace {

// Traps, which the fuzzer reports as a crash, unless the four tolerances are finite and not
// negative, the scan length is at least 1 and the VPU range is not inverted.
void Check(const lensguide::WizardLimitsOutcome& out)
{
    const lensguide::WizardLimits& l = out.limits;
    // NaN compares false with everything, so `v < 0` alone would let it through.
    for (double v : {l.swuDiff, l.swuAbs, l.vpuAbs, l.vpuDiff})
        if (!std::isfinite(v) || v < 0)
            __builtin_trap();
    if (l.logScanLength < 1 || l.VpuMin() > l.VpuMax())
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static plat::testing::TempRoot root;
    // Set up once per process and reused by every input; `root` must be initialised first, as its
    // path is used here.
    static const std::string folder = [] {
        const std::string f = root.path() + "/prog/";
        std::filesystem::create_directories(f);
        SetProgramFolderForTesting(f);
        return f;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::optional<std::string> lines[lensguide::kWizardLimitKeys];
    size_t from = 0;
    // `<=` keeps an empty last line: "5\n" gives "5" and "", and the other three keys stay unset.
    // Empty input sets only the first key, to "".
    for (int i = 0; i < lensguide::kWizardLimitKeys && from <= text.size(); ++i) {
        const size_t end = text.find('\n', from);
        lines[i] = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    Check(lensguide::EvaluateWizardLimits(lines));

    {
        // The inner scope closes the stream, so the bytes are flushed before the keys are read;
        // truncating drops the previous input.
        std::ofstream out(folder + kTestIniName, std::ios::binary | std::ios::trunc);
        out << "[" << lensguide::kWizardLimitsSection << "]\r\n" << text;
    }
    std::optional<std::string> read[lensguide::kWizardLimitKeys];
    for (int i = 0; i < lensguide::kWizardLimitKeys; ++i) {
        std::string value;
        // A failed read leaves the key unset, which differs from an empty text.
        if (ReadTestIniValue(lensguide::kWizardLimitsSection, lensguide::WizardLimitKeyAt(i).key, "FALSE", value))
            read[i] = value;
    }
    Check(lensguide::EvaluateWizardLimits(read));
    return 0;
}
