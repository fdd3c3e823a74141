// What kind of station and program a task runs on: the factory-station
// switch of the test suite and the rework host program.
//
// The switch is the suite's own: an empty file in the factory-station folder
// below the common data folder. It is not the scanner library's
// "FactoryStation" setting (net::IsFactoryStation), which is read elsewhere
// and means something else.
#pragma once
#include <filesystem>
#include <string>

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

// The developer switch "Developer.ini" and the special-test switch
// "SpecialTest.on": a regular file of that name in the running program's
// folder that can be opened for reading. False when the folder cannot be
// determined, the file is missing or cannot be opened (a link that leads
// nowhere, a folder of that name).
inline constexpr char kDeveloperIniName[] = "Developer.ini";
inline constexpr char kSpecialTestSwitchName[] = "SpecialTest.on";
bool IsDeveloperIniPresent();
bool IsSpecialTestOn();
// The rule on a given folder (with or without a closing "/"; empty: unknown).
bool IsReadableFileInFolder(const std::string& folder, const char* fileName);

// True when the running program's name without folder and extension is
// exactly "Mendaro" (case counts): the rework host program.
bool IsReworkProgram();

}  // namespace qln::task
