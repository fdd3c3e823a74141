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
