// Where the installed language catalogue of Faultlex lies: the folders searched
// and the Language.ini rule. One rule for the library and for the programs
// that look texts up in the same catalogue themselves.
#pragma once

#include <string>
#include <vector>

namespace faultlex {

inline constexpr const char* kLanguageFolderName = "Language";
inline constexpr const char* kLanguageIniName = "Language.ini";
// Key of the scanning application below HKEY_LOCAL_MACHINE (32-bit view); its
// default value is the full path of the application's executable.
inline constexpr const char* kScanningAppKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Spanlar.exe\\";

// Language folders for a host program: "Language" beside it (for a host named
// Photoshp, beside our plug-in folder "Plug-Ins/Ravelund" instead), the same
// with a sibling product's folder name "Ostrel" replaced by "Spanlar", then
// "Language" beside the installed scanning application (empty: none).
std::vector<std::string> LanguageFoldersFor(const std::string& hostProgramPath, const std::string& scanningAppFolder);

// The package's language folder (below the system's data folder); empty in a
// build without one.
std::string InstalledLanguageFolder();

// Every language folder searched for a host, first match wins: those of
// LanguageFoldersFor, then the package's language folder.
std::vector<std::string> SearchedLanguageFolders(const std::string& hostProgramPath,
                                                 const std::string& scanningAppFolder);

// Folder of the installed scanning application from the registry; empty when
// it is not registered (or not an absolute path).
std::string ScanningAppFolder();

// The catalogue file of a language folder: "Faultlex.<code>.lng" for the code
// that Language.ini beside the folder names ([Main] Code), else the folder's
// only "Faultlex.*.lng". Empty when there is none or the choice is ambiguous.
std::string FindCatalogueFile(const std::string& languageFolder);

// The catalogue in force for these folders: the first folder that holds one
// wins; empty when none does (English only).
std::string InstalledCatalogueFile(const std::vector<std::string>& languageFolders);

// Appends a non-empty item that the list does not hold yet.
void AddUniqueFolder(std::vector<std::string>& list, const std::string& item);

}  // namespace faultlex
