// The test programs' side of the error text library libFaultlex.so: result
// codes as the texts of result files and host answers, reporting an error to
// the operator and the legacy logs, the library's fixed translated texts, and
// where local logs go. Nothing is kept between calls: each call loads the
// library and frees it again, by absolute path from the program's folder,
// else the folder of the module this client is compiled into, else the
// package's library folder (a file other users could have changed is passed
// over and said once).
//
// Translations come from the language catalogue that Faultlex itself uses
// (the same folder search and Language.ini rule, Faultlex/CatalogueLocation.h).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "LanguageCatalogue/Catalogue.h"
#include "errors/QlnResult.h"

namespace qln::errors {

inline constexpr char kFaultlexLibraryName[] = "libFaultlex.so";
inline constexpr char kLocalLogSwitchName[] = "LocalLog.on";
// The catalogue string that closes every translated text of a scanner error.
inline constexpr int kServiceProviderStringId = 8174;
inline constexpr char kServiceProviderText[] = "If the problem persists, please call your service provider.";
// The buffers the callers hand to the library.
inline constexpr int kComposeBufferLength = 1024;
inline constexpr int kTaskTextBufferLength = 256;

// A test-suite error number and the catalogue string of its translation.
struct TranslationId {
    uint16_t number;
    uint16_t stringId;
};
// The 132 pairs, in ascending order of the number.
std::span<const TranslationId> TestSuiteTranslationIds();

// The catalogue in force for the running program (null: English only).
std::optional<langcatalogue::Catalogue> LoadErrorTextCatalogue();
// The catalogue's text with that id; null when there is no catalogue or no text.
const std::string* FindStringResource(const langcatalogue::Catalogue* catalogue, int id);

}  // namespace qln::errors

// "<module>-<number>\n<message>" of a code, or the scanner library's text, or
// "Unknown error code : 0x<hex> (<signed>)" when nothing knows the code. A
// test-suite code is translated when the catalogue has its text, else it
// reads as in the table (both forms).
std::string ComposeErrorMessage(QlnResult code, bool translated);
// Shows (the operator answers before this returns) and logs the library's text
// of a code; 2 stands for the last sense data of the scanner with this handle.
// Nothing for 0.
void ReportErrorCode(QlnResult code, int scannerHandle, const char* ignored = nullptr);
// The library's text of a code into the caller's buffer (2 as above) and into
// "LastError.txt".
void GetErrorCodeText(QlnResult code, int scannerHandle, char* buffer, int length, const char* ignored = nullptr);
// The library's fixed text with that number into the caller's buffer.
void GetTranslatedText(int number, char* buffer, int length);

// Shows the error text library's own box of a code (its ErrorTextOut, one
// object of the library per call). Nothing is shown here when the library
// or its entry cannot be used: the caller tells the person which.
enum class LibraryTextOut { Shown, NoLibrary, NoEntry };
LibraryTextOut ErrorTextOutThroughLibrary(int code);

// The same for programs without a window of their own (the worker): no box
// and no notice ever. A library or entry that cannot be used leaves the text
// empty and tells nobody; then nothing but the empty text's log line is
// written. The "Scanner.txt" block shows the code as passed in (2, not the
// scanner's sense that replaced it).
void LogErrorCodeWithoutBox(QlnResult code, int scannerHandle);
void GetErrorCodeTextWithoutBox(QlnResult code, int scannerHandle, char* buffer, int length);
void GetTranslatedTextWithoutBox(int number, char* buffer, int length);
// Switches the three forms above over to these for the whole program (each
// library that links this client has its own switch); returns the previous
// setting.
bool ShowErrorTextBoxes(bool shown);
// With the switch file "LocalLog.on" in the program's folder: the folder
// <local data>/<company folder>/<subFolder>/ (made when missing) and true;
// otherwise the program's folder and false. A file-system error other than
// "not found" while looking for the switch is thrown.
bool IsLocalLogOn(std::string& folder, const std::string& subFolder);
