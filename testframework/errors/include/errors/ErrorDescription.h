// Texts about result codes: module and category names, the multi-line error
// description, the error log with its size limit and the error-list report.
// Line ends are "\n"; narrow output is UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/CQlnWinErrors.h"
#include "errors/QlnResult.h"

// "Windows Operating System" below 50, the module-name table's name, else "Unknown module".
const char* GetModuleName(int module);
const char* GetModuleNameOfCode(QlnResult code);
// True for the modules of the module-name table (the only ones a store accepts).
bool IsKnownModule(int module);
// "User Correctable", "Support Correctable", "R&D Correctable", "Warnings".
const char* GetCategoryText(int category);
// "(U)", "(S)", "(R)", "(W)".
const char* GetCategoryTag(int category);

struct TroubleshootingPart {
    const char* abbreviation;
    const char* step;
};
// The part table, in its order of recognition.
std::span<const TroubleshootingPart> TroubleshootingParts();
// The step texts of a ";"-separated sequence; tokens of no part are skipped.
std::vector<std::string> TroubleshootingSteps(std::string_view sequence);
// The troubleshooting sequence of a module-100 code ("" for other modules or none).
std::string_view TroubleshootingSequenceOfCode(QlnResult code);

// Writes the description block of a code; always true.
bool WriteErrorDescription(QlnResult code, std::u16string_view message, std::ostream& out);
bool WriteErrorDescription(QlnResult code, std::u16string_view message, std::u16string_view ignored,
                           std::ostream& out);

// The local time as the C library's asctime text, "Www Mmm dd hh:mm:ss yyyy\n".
std::string AscTimeText(const std::tm& time);

// Appends one entry to an error log file and trims it. 0; 1 when the file
// cannot be opened; 2 when the local time cannot be formed; 3 when its text cannot.
int AppendErrorToLog(QlnResult code, std::u16string_view app1, std::u16string_view app2,
                     std::u16string_view app3, std::u16string_view message, std::u16string_view fileName);
int AppendErrorToLog(QlnResult code, std::u16string_view app1, std::u16string_view app2,
                     std::u16string_view app3, std::u16string_view message, std::u16string_view ignored,
                     std::u16string_view fileName);

inline constexpr std::uintmax_t kErrorLogLimit = 1048576;  // a log of this size or more is cut
inline constexpr std::uintmax_t kErrorLogKeep = 524288;    // to the entries in its last 512 KiB
// 0; 10 cannot read; 11 nothing read; 12 cannot write; 13 write failed.
int TrimErrorLogFile(std::u16string_view fileName);

// The report's header: title lines, time and the legend. False when the time
// text cannot be formed (the lines before it are written).
bool WriteErrorListHeader(std::ostream& out, std::u16string_view app1, std::u16string_view app2,
                          std::u16string_view app3);
// Characters of a text the error list keeps.
inline constexpr std::size_t kErrorListTextLimit = 1023;
// Every program text of the store, grouped by module (a name line when the
// module changes), one line " %3d-%-5d (tag) text" each with the text cut to
// kErrorListTextLimit characters and its tabs and line ends as blanks; module
// 100 entries followed by their troubleshooting sequence. Always true.
bool WriteErrorList(const CQlnWinErrors& store, std::ostream& out, bool preferTranslation);

// Header and list written to a temporary file beside `path` and renamed over
// it, so a reader never sees half a report. False when the file cannot be written.
bool WriteErrorListReport(const std::filesystem::path& path, const CQlnWinErrors& store,
                          std::u16string_view app1, std::u16string_view app2, std::u16string_view app3,
                          bool preferTranslation);
