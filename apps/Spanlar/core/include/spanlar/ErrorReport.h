// The application's one error report entry: every part of the application
// logs an error with its result code (a block in the system's error log) and,
// when asked, shows it to the user in a box.
#pragma once

#include <cstdint>
#include <string>

#include "errors/QlnResult.h"

namespace qln::spanlar {

// Box styles (buttons in the low four bits, the icon in the next four) and
// answers, with the values the callers' tables use.
enum BoxStyle : unsigned {
    kBoxOk = 0x0,
    kBoxOkCancel = 0x1,
    kBoxAbortRetryIgnore = 0x2,
    kBoxYesNoCancel = 0x3,
    kBoxYesNo = 0x4,
    kBoxRetryCancel = 0x5,
    kBoxIconError = 0x10,
    kBoxIconQuestion = 0x20,
    kBoxIconWarning = 0x30,
    kBoxIconInformation = 0x40,
};
enum BoxAnswer : int {
    kAnswerNone = 0,
    kAnswerOk = 1,
    kAnswerCancel = 2,
    kAnswerAbort = 3,
    kAnswerRetry = 4,
    kAnswerIgnore = 5,
    kAnswerYes = 6,
    kAnswerNo = 7,
};

// Shown in place of the text for codes of modules 50 and up in categories 1
// and 2: the user cannot correct these, support can.
inline constexpr char kSupportText[] =
    "The operation failed. If the problem persists, please contact your product support with the above code.";

// "<module>-<number>\n" followed by the text (or kSupportText).
std::string FormatErrorText(QlnResult code, const std::string& text);

// Appends one block for the code and its formatted text to the error log of
// the installed OEM number; with show, shows the formatted text in a box of
// the style and returns the answer (kAnswerNone without show).
int ReportError(QlnResult code, const std::string& text, unsigned style, bool show);
// The windows' name for the same entry.
inline int ReportApplicationError(QlnResult code, const std::string& text, unsigned style, bool show) {
    return ReportError(code, text, style, show);
}

// The three identification texts of every block; start-up sets them once.
void SetErrorReportTexts(std::string productName, std::string version, std::string fileVersion);
std::string GetErrorReportProductName();
std::string GetErrorReportVersion();
std::string GetErrorReportFileVersion();

// At program exit: empties both maps of the application's error text store.
void ClearErrorReportTables();

}  // namespace qln::spanlar
