// The two small files through which a calibration program that another one
// called tells its caller how it ended: "QlnResult.txt" (the run's result
// code) and "TaskFinalize.txt" ("OK" once its finalize task completed).
//
// They lie below "_Fidello/" of the suite's private temporary folder, which
// only the user can enter: in a shared folder any local user could leave
// "QlnResult=0" or "OK" there and make a failed program look passed. The
// files are created and read without following symbolic links; a link in
// their place is refused (a write does nothing, a read fails).
//
// Every call of a program has a folder of its own ("_Fidello/call-XXXXXX/",
// made fresh and removed when the call is over), so that two stations that
// each call a program at the same time never read the other's result. The
// called program learns its folder from the variable QLN_EXCHANGE_FOLDER of
// its environment, its command line staying as it always was; a program that
// nobody called uses "_Fidello/" itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qln::worker {

inline constexpr char kExchangeResultFile[] = "QlnResult.txt";
inline constexpr char kExchangeFinalizeFile[] = "TaskFinalize.txt";
inline constexpr char kExchangeResultKey[] = "QlnResult=";

inline constexpr char kExchangeFolderVariable[] = "QLN_EXCHANGE_FOLDER";

// This program's exchange folder with a closing "/": the one its caller named
// in QLN_EXCHANGE_FOLDER, else "_Fidello/" (made 0700 with every missing
// level). Empty when it cannot be had safely: a named folder that is not an
// absolute path to a real folder of ours that only we can enter is refused,
// never replaced by another.
std::string ExchangeFolder();

// A new, empty folder for one call of a program, with a closing "/"; empty
// when it cannot be made.
std::string MakeCallExchangeFolder();
// Removes a folder of MakeCallExchangeFolder with what the called program
// left in it (links are removed, never followed). False when something stays.
bool RemoveCallExchangeFolder(const std::string& folder);

// "QlnResult=%d (0X%x)" with the code into "QlnResult.txt"; nothing happens
// when the file cannot be made.
void WriteExchangeResult(int32_t code);
void WriteExchangeResult(const std::string& folder, int32_t code);
// Reads "QlnResult.txt": false when it cannot be opened. `hasResult` tells
// whether it begins with "QlnResult=" and a decimal number that fits 32 bits,
// which then is `code`.
bool ReadExchangeResult(int32_t& code, bool& hasResult);
bool ReadExchangeResult(const std::string& folder, int32_t& code, bool& hasResult);
// The contents of "QlnResult.txt" as ReadExchangeResult judges them.
bool ParseExchangeResult(const std::string& contents, int32_t& code);
// The text into the named file of the exchange folder (this program's, or
// the given one), the file rewritten
// whole. A name with a path separator is refused.
void WriteExchangeText(const std::string& name, const std::string& text);
void WriteExchangeText(const std::string& folder, const std::string& name, const std::string& text);
// At most size - 1 bytes of the named file, ended with a zero byte; false
// when it cannot be opened (or size is 0).
bool ReadExchangeText(const std::string& name, char* buffer, std::size_t size);
bool ReadExchangeText(const std::string& folder, const std::string& name, char* buffer, std::size_t size);

}  // namespace qln::worker
