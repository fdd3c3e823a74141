// Fuzz target of the program file: any bytes as a calibration program, read by
// the setup and, section by section, by the common keys of the task settings
// and the list and strict readers. Nothing may read out of bounds; a parsed
// error flow always has its action, and number lists hold numbers above 0.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "fuzz_scratch.h"
#include "platform/notify.h"
#include "run/Setup.h"
#include "settings/TaskSettingsBase.h"

namespace {

class CommonKeysOnly : public qln::worker::CTaskSettingsBase {
public:
    using CTaskSettingsBase::CTaskSettingsBase;
    QlnResult ReadTaskSettings(const CIni&) override { return 0; }
};

void Quiet(plat::NotifyKind, const std::string&, const std::string&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        plat::SetNotifyHandler(&Quiet);
        SetProgramFolderForTesting("/opt/Station/Bin/");
        return true;
    }();
    (void)once;
    const std::string path = plat::testing::FuzzScratch::File("program.ini");
    plat::testing::FuzzScratch::WriteFile(path, data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);

    qln::worker::CSetup setup;
    setup.SetBrandIndex(static_cast<int32_t>(size % 40) - 1);
    setup.SetProgramFile(path);
    (void)setup.Read();
    (void)setup.SheetFor(setup.StartSheet);

    CIni ini;
    ini.Load(path);
    std::vector<std::string> sections{"Setup", "Tasks"};
    for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
        const size_t end = text.find(']', at);
        if (end == std::string::npos) break;
        sections.push_back(text.substr(at + 1, end - at - 1));
    }
    CommonKeysOnly first("InitializeScanner");
    (void)first.ReadSettings(ini, nullptr);
    for (const std::string& section : sections) {
        CommonKeysOnly settings(section);
        if (settings.ReadSettings(ini, &first) == 0 && !settings.ErrorFlow.IsAction(1) &&
            !settings.ErrorFlow.IsAction(2))
            __builtin_trap();
        (void)settings.GetEstimatedTime();
        for (const std::string& key : ini.GetSectionKeys(section)) {
            std::vector<int32_t> list;
            qln::worker::CTaskSettingsBase::ReadIntList(ini, section, key, list);
            for (int32_t n : list)
                if (n <= 0) __builtin_trap();
            int32_t i = 0;
            double d = 0;
            std::string w;
            bool b = false;
            uint32_t u = 0;
            (void)ini.TryGetInt(section, key, i);
            (void)ini.TryGetDouble(section, key, d);
            (void)ini.TryGetString(section, key, w);
            (void)ini.TryGetBool(section, key, b);
            (void)ini.TryGetUInt(section, key, u);
            (void)ini.GetChar(section, key, 'x');
            (void)ini.GetFloat(section, key, 0.0f);
            (void)ini.GetShort(section, key, 0);
        }
    }
    return 0;
}
