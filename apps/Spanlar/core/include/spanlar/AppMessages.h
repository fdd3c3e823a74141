// The scanning application's own messages: result codes of module 57 (0x39)
// with their English texts and translations, kept in the application's
// process-wide error text store, and the error-list report of "/ErrorList".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "errors/CQlnWinErrors.h"
#include "errors/QlnResult.h"

namespace langcatalogue {
class Catalogue;
}

namespace qln::spanlar {

inline constexpr int kAppModule = 57;

// One message of the application's table.
struct AppMessage {
    uint16_t number;
    int category;          // 0 user, 1 support, 2 R&D correctable, 3 warning
    int resourceId;        // the text's id in the string table; kNoResource: none
    const char* text;      // built-in English text (UTF-8)
};
inline constexpr int kNoResource = -1;

// The 22 messages in table order.
std::span<const AppMessage> AppMessageTable();

// The code of every unknown number (message 23, "Internal Error in Spanlar.
// Please report."): an unknown number never reads as success.
inline constexpr QlnResult kInternalErrorCode = 0x84390017u;

// The message's result code (number, module 57, category; bit 31 unless a
// warning); kInternalErrorCode for a number that is not in the table (the
// whole argument is compared). Builds the table on first use.
QlnResult MakeResultCode(uint32_t number);

// Enumerates the application's store in code order: `first` restarts; the
// text is the translation when asked and present. 0 after the last entry.
// One position for the process (guarded: concurrent callers get whole
// entries, and share the walk).
QlnResult GetNextResultCode(std::u16string& text, bool first, bool translated);

// Builds the table once per process (also when threads race to it).
void InitResultCodeTable();

// Finds the text of a string-table id: null when no resource module holds it.
using StringLookup = std::function<const std::string*(int id)>;
// Adds the entries to the store under `module`, then, for each entry with a
// resource id in ascending number, the string `lookup` finds as its
// translated text; an entry whose string is not found keeps only its
// built-in text.
void RegisterAppMessages(std::span<const AppMessage> table, int module, CQlnWinErrors& store,
                         const StringLookup& lookup);

// The application's process-wide store (the table, once built, and nothing
// else unless a caller adds to it).
CQlnWinErrors& AppErrorStore();

// --- The program's string table and language catalogue --------------------

inline constexpr char kAppCatalogueName[] = "SpanlarRes";
inline constexpr char kAppCatalogueMagic[] = "SPANLARRES-CATALOGUE";

struct AppStringEntry {
    int id;
    const char* english;
};
// The program's own string table: the English text of every id it uses.
std::span<const AppStringEntry> AppStringTable();
// Installs the language catalogue whose texts come first (null: English
// only). Messages take their translations when the table is built, so the
// program installs it before the first use of its messages.
void SetAppLanguageCatalogue(std::shared_ptr<const langcatalogue::Catalogue> catalogue);
// The resource modules in their order: the installed catalogue, then the
// program's own string table.
const std::string* FindAppString(int id);
// FindAppString's text, or "" when no module holds the id.
std::string AppString(int id);

// --- The error-list report -----------------------------------------------

// The report's path: "errorlist.txt" in the application's data folder.
std::filesystem::path ErrorListPath();
// Writes the report (the application's messages, then every message of the
// scanner library) to `path`; false, a log line and no report when it cannot
// be written.
bool WriteErrorListFile(const std::filesystem::path& path);
// "/ErrorList" of start-up: the report at ErrorListPath().
bool WriteSpanlarErrorList();

}  // namespace qln::spanlar
