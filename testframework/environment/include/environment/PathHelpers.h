// Small helpers the test items, tasks and tools share for paths and files:
// the program's folder, local date and time texts, file names and sizes,
// copies of a file or its tail, unique file names, deleting a folder's files
// and path normalisation. Paths use "/" and stay below 260 characters where
// the files they come from say so.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

inline constexpr size_t kLegacyPathMax = 260;

// The running program's folder with a closing "/"; false (and "Error in Get
// Program Path" told to the user) when it is not known.
bool GetProgramPath(std::string& out);
// Tests run as a program of their own: this folder replaces the program's
// folder for every helper of this library (empty: the real one again).
void SetProgramFolderForTesting(const std::string& folder);
bool ProgramFolderFileExists(const std::string& name);
bool IsRunningProgram(const std::string& fileName);

// "d/M-yyyy" and "HH:mm:ss" (24 hours) of the local time now; a null output is skipped.
void GetLocalDateTimeText(std::string* date, std::string* time);
void GetLocalDateTimeText(const std::tm& at, std::string* date, std::string* time);
// The date, a blank and the time.
std::string FormatLocalDateTime();

uint32_t GetFileByteCount(const std::string& path);
// The part after the last "/" or "\"; the whole text when there is none.
std::string GetFileNamePart(const std::string& path);

// Copies the source (or its last byteCount bytes when 0 < byteCount < its
// size) to folder + [prefix + "_"] + the source's file name. True when all
// of it was copied; an empty source creates nothing and is true. The target
// is replaced atomically.
bool CopyFileTailToFolder(const std::string& source, const std::string& folder, long long byteCount,
                          const char* prefix = nullptr);
// Removes "." components between separators, then "name/.." pairs until none
// is left; ".." with no folder before it stays.
void NormalizePath(std::string& path);
// folder + fileName, or "name-N.ext" with the first N from 1 to 999 whose
// file does not exist; false (name unchanged) when all of them exist.
bool MakeUniqueFileName(const std::string& folder, std::string& fileName);
// The folder itself (with a closing "/"), or "folder_N/" with the first N
// from 1 to 999 for which nothing of that name exists; false after that.
bool MakeUniqueFolderName(std::string& folder);
// A scanner's serial number as a folder name: every character other than a
// letter, a digit, "-" and "_" becomes "_", so that a serial number never
// names a folder elsewhere ("..", a separator) or a hidden one. Records and
// files keep the serial number itself.
std::string SerialNumberFolderName(const std::string& serial);
// Removes every entry of the folder that is not a folder and whose name does
// not begin with "."; returns how many were removed.
int DeleteFolderFiles(const std::string& folder);

namespace plat {
class IProgramRunner;
namespace session {
class ISessionBus;
}
}  // namespace plat

// Opens a folder in the desktop's file manager ("xdg-open" with the folder as
// its one argument), without waiting. 0 when started; otherwise the user is
// told why ("File or path is not found", ...) and the result is -1.
int RunExplorer(const std::string& folder);
// A path ending with a separator opens that folder; a file is shown selected
// by the desktop's file manager (session bus), else its folder is opened.
// Backslashes count as separators.
void ShowInExplorer(const std::string& path);
// Tests: the program runner and session bus used (null: the real ones).
void SetExplorerSeamForTesting(plat::IProgramRunner* runner, plat::session::ISessionBus* bus);
