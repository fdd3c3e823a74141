// What the oscilloscope dialogs' emulator tests set up alike: the offscreen
// application, a program folder of the test's own and the notices kept
// quiet; Leave() puts the program folder and the notice handler back.
#pragma once
#include <filesystem>
#include <string>

#include "ControlTestSupport.h"
#include "environment/PathHelpers.h"
#include "platform/notify.h"

namespace osctest {

struct OscEmulatorProgram {
    void Enter(const std::string& folder)
    {
        (void)controlstest::App();
        std::filesystem::create_directories(folder);
        SetProgramFolderForTesting(folder);
        previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
    }
    void Leave()
    {
        plat::SetNotifyHandler(previousHandler);
        SetProgramFolderForTesting("");
    }
    plat::NotifyHandler previousHandler = nullptr;
};

}  // namespace osctest
