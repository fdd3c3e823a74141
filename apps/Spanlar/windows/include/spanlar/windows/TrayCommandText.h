// The texts behind the tray window's commands that need no window: the
// software inventory file, the companion programs' arguments, the scanner
// button codes and the rows of the scanner library's global table.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace qln::spanlar {

// $NAME, ${NAME} and %NAME% replaced by the environment's values (an unknown
// name gives an empty text; an unclosed reference stays as written).
std::string ExpandEnvironmentText(const std::string& text);
// The updater's ini beside its program: ".exe" at the end (any case) becomes
// ".ini", a name without it gets ".ini" appended.
std::string UpdaterIniPath(const std::string& updaterPath);
// The inventory file from the LocalFolder value (up to 260 characters, its
// environment references expanded) joined with "Spanlar.xml"; empty when
// the value is empty or expands to nothing.
std::string InventoryFileFromLocalFolder(const std::string& localFolder);
// The same read from the updater's ini; empty without a LocalFolder.
std::string InventoryFilePath(const std::string& updaterPath);
// The build text: the file version from its first blank on (blank
// included); the whole text when it has no blank after its first character.
std::string BuildTextOf(const std::string& fileVersion);
// The distinct first four characters of the serials, ascending by byte.
std::vector<std::string> SerialPrefixes(const std::vector<std::string>& serials);
// The whole file, CR LF line ends, values XML-escaped.
std::string BuildInventoryXml(const std::string& version, const std::string& build,
                              const std::vector<std::string>& serials, const std::string& timestamp);
std::string XmlEscape(const std::string& text);

// The scanner buttons: 1 print, 2 scan, 3 e-mail, 4 start; 0 for a code
// that names none (its low byte counts).
int ButtonTypeOfCode(int code);

// The raw dump program's and the support-package program's arguments.
std::string RawtapExportArguments(int scannerNumber, const std::string& folder);
std::string PellamArguments(const std::string& pellamFolder, const std::string& zipPath);
// Joins a folder and a name with one "/".
std::string JoinPath(const std::string& folder, const std::string& name);

// A one-touch application's argument vector: the program, "/SPANLAR:<n>"
// and the words of the registry's command text.
std::vector<std::string> OneTouchArgv(const std::string& fullPath, int scannerNumber, const std::string& command);
// The same as the command line the companion records take (the program
// quoted, so that its blanks stay in it); splitting it gives OneTouchArgv.
std::string OneTouchCommandLine(const std::string& fullPath, int scannerNumber, const std::string& command);

// The global table: rows of six fields split at tabs and line ends, read
// within the `size` bytes filled (a NUL ends it earlier), at most 10 rows,
// ending at the first row that misses a field.
using GlobalTableRow = std::array<std::string, 6>;
inline constexpr int kGlobalTableMaxRows = 10;
inline constexpr int kGlobalTableBytes = 2200;
std::vector<GlobalTableRow> SplitGlobalTable(const char* text, std::size_t size);

}  // namespace qln::spanlar
