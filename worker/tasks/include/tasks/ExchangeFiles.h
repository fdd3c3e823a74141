// The two small files through which a calibration program that another one
// called tells its caller how it ended: "QlnResult.txt" (the run's result
// code) and "TaskFinalize.txt" ("OK" once its finalize task completed).
//
// They lie in "_Fidello/" of the suite's private temporary folder, which only
// the user can enter: in a shared folder any local user could leave
// "QlnResult=0" or "OK" there and make a failed program look passed. The
// files are created and read without following symbolic links; a link in
// their place is refused (a write does nothing, a read fails).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qln::worker {

inline constexpr char kExchangeResultFile[] = "QlnResult.txt";
inline constexpr char kExchangeFinalizeFile[] = "TaskFinalize.txt";
inline constexpr char kExchangeResultKey[] = "QlnResult=";

// The exchange folder with a closing "/", made (0700) with every missing
// level; empty when it cannot be had safely.
std::string ExchangeFolder();

// "QlnResult=%d (0X%x)" with the code into "QlnResult.txt"; nothing happens
// when the file cannot be made.
void WriteExchangeResult(int32_t code);
// Reads "QlnResult.txt": false when it cannot be opened. `hasResult` tells
// whether it begins with "QlnResult=" and a decimal number that fits 32 bits,
// which then is `code`.
bool ReadExchangeResult(int32_t& code, bool& hasResult);
// The contents of "QlnResult.txt" as ReadExchangeResult judges them.
bool ParseExchangeResult(const std::string& contents, int32_t& code);
// The text into the named file of the exchange folder, the file rewritten
// whole. A name with a path separator is refused.
void WriteExchangeText(const std::string& name, const std::string& text);
// At most size - 1 bytes of the named file, ended with a zero byte; false
// when it cannot be opened (or size is 0).
bool ReadExchangeText(const std::string& name, char* buffer, std::size_t size);

}  // namespace qln::worker
