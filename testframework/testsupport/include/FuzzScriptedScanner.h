// The scripted scanner of a fuzz target: one for the whole run, installed in
// the stand-in library, with the boxes and the log silenced (a fuzz run
// would otherwise fill the disc with log lines and block on boxes).
#pragma once

#include <string>

#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "platform/notify.h"

namespace qlntest {

inline ScriptedScanner* InstallQuietScriptedScanner()
{
    auto* scanner = new ScriptedScanner;
    InstallFakeScanner(scanner);
    plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
    SetLogFile("");
    return scanner;
}

}  // namespace qlntest
