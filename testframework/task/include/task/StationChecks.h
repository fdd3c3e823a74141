// What kind of station and program a task runs on: the factory-station
// switch of the test suite and the rework host program.
//
// The switch is the suite's own: an empty file in the factory-station folder
// below the common data folder. It is not the scanner library's
// "FactoryStation" setting (net::IsFactoryStation), which is read elsewhere
// and means something else.
#pragma once
#include <filesystem>

namespace qln::task {

// The file whose presence makes the computer a factory station.
inline constexpr char kFactoryStationSwitchName[] = "FactoryStation.on";

// <common data>/Quillon/FactoryStation; with `create` the missing levels are
// made.
std::filesystem::path GetFactoryStationFolder(bool create);

// True when something of the switch's name stands in the folder: a file, a
// folder or a link (even one that leads nowhere). A missing path is false;
// any other file-system error is thrown as std::filesystem::filesystem_error.
bool IsFactoryStationSwitchPresent();

// True when the folder exists afterwards (every missing level is made).
bool EnsureFactoryStationFolder();
// Creates the empty switch (an existing file is emptied); true when it could
// be opened for writing.
bool CreateFactoryStationSwitch();
// True at once when the switch is present; else makes the folder and the
// switch.
bool EnsureFactoryStationSwitch();

// True when the running program's name without folder and extension is
// exactly "Mendaro" (case counts): the rework host program.
bool IsReworkProgram();

}  // namespace qln::task
