// The suite ini's two models over any text: the sections read by the
// settings library as the set-model check reads them, and every model's
// code prepared for a switch. Checked: a prepared code is never longer than
// the state holds and holds no zero byte, a code is refused exactly when it
// is longer than 511 characters, model C reads model B's values, and a
// variant is one character that is not blank unless the key gives none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checkbench/checks/SetModel.h"
#include "environment/Ini.h"
#include "fuzz_scratch.h"
#include "settings/TaskSettingsModels.h"

namespace {

using namespace qln::checkbench;

void Check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = plat::testing::FuzzScratch::File("suite.ini");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    CIni ini;
    ini.Load(path);
    SetModelState state(nullptr, nullptr, nullptr);
    state.ReadModelSettings(ini);
    Check(state.ModelA() != nullptr && state.ModelB() != nullptr && state.ModelC() != nullptr);
    Check(state.ModelC()->ModelCode == state.ModelB()->ModelCode);
    Check(state.ModelC()->ScannerName == state.ModelB()->ScannerName);
    Check(state.ModelC()->ResultingHardWareVariant == state.ModelB()->ResultingHardWareVariant);
    Check(state.ReadHardwareVariant() == kDefaultHardwareVariant);
    for (const auto* model : {state.ModelA(), state.ModelB()}) {
        state.PrepareSwitch(model->ModelCode, model->ResultingHardWareVariant, kModelBFailedError);
        const std::size_t length = std::strlen(model->ModelCode.c_str());
        Check(state.ModelCodeTooLong() == (length > kModelCodeMaxLength));
        Check(state.ModelCode().size() <= kModelCodeMaxLength);
        Check(state.ModelCode().find('\0') == std::string::npos);
        Check(state.ModelCodeTooLong() ? state.ModelCode().empty() : state.ModelCode() == model->ModelCode.substr(0, length));
        Check(state.ExpectedVariant() == model->ResultingHardWareVariant);
        Check(state.ErrorNumber() == kModelBFailedError);
    }
    return 0;
}
