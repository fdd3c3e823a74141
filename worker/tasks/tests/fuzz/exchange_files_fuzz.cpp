// Fuzz target of the exchange readers: any bytes as "QlnResult.txt" and as
// "TaskFinalize.txt". A result is taken only from a file that begins with
// "QlnResult=" and a number, and it is that number; the finalize text is at
// most 99 bytes of the file, ended with a zero byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_scratch.h"
#include "tasks/ExchangeFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::testing::FuzzScratch::Root();
  const std::string folder = qln::worker::ExchangeFolder();
  if (folder.empty())
    __builtin_trap();
  const std::string contents(reinterpret_cast<const char*>(data), size);

  plat::testing::FuzzScratch::WriteFile(folder + qln::worker::kExchangeResultFile, data, size);
  int32_t code = 12345;
  bool hasResult = true;
  if (!qln::worker::ReadExchangeResult(code, hasResult))
    __builtin_trap();
  int32_t parsed = 0;
  const bool parses = qln::worker::ParseExchangeResult(contents.substr(0, 4096), parsed);
  if (hasResult != parses || (hasResult && code != parsed) || (!hasResult && code != 12345))
    __builtin_trap();
  if (hasResult && contents.compare(0, 10, "QlnResult=") != 0)
    __builtin_trap();
  // The number is the one the file says.
  if (hasResult && (contents[10] == ' ' || contents[10] == '+' || std::strtoll(contents.c_str() + 10, nullptr, 10) != parsed))
    __builtin_trap();

  plat::testing::FuzzScratch::WriteFile(folder + qln::worker::kExchangeFinalizeFile, data, size);
  char text[100];
  std::memset(text, 'x', sizeof text);
  if (!qln::worker::ReadExchangeText(qln::worker::kExchangeFinalizeFile, text, sizeof text))
    __builtin_trap();
  const std::size_t kept = size < sizeof text - 1 ? size : sizeof text - 1;
  if (text[kept] != '\0' || std::memcmp(text, data, kept) != 0)
    __builtin_trap();
  return 0;
}
