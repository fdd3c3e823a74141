// Arbitrary bytes as "Lensguide.ini": the settings are read, written back
// and read again; what Save writes must read back as the values saved, and a
// file the profile functions refuse to write must read as before.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "lensguide/StepMachine.h"
#include "qln_test_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static plat::testing::TempRoot root;
    static const std::string path = [] {
        const std::string p = lensguide::CWizardSettings::IniPath();
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        return p;
    }();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    lensguide::CWizardSettings first;
    first.Load();
    first.Save();
    lensguide::CWizardSettings again;
    again.Load();
    if (again.ShowMeasuredData != first.ShowMeasuredData ||
        again.DontSkipNotNeededSteps != first.DontSkipNotNeededSteps ||
        again.AllowColorChange != first.AllowColorChange)
        __builtin_trap();
    return 0;
}
