// Fuzz target of the IT8 reference file: the input is the file's text,
// parsed as it is and read back through a file. Either all 288 patches come
// back with finite-or-not numbers and code 0, or none with 869; a file read
// gives the same answer as the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "checks/DeltaEMeasure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qln::worker;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<PatchColour> ref;
  const int code = ParseIt8Reference(text, ref, nullptr);
  if (code == 0 && ref.size() != static_cast<size_t>(kIt8Patches))
    __builtin_trap();
  if (code != 0 && (code != kErrDeltaESeeLog || !ref.empty()))
    __builtin_trap();
  if (size % 7 == 0) {
    char path[] = "/tmp/it8_reference_fuzz_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
      return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
      close(fd);
      unlink(path);
      return 0;
    }
    close(fd);
    std::vector<PatchColour> fromFile;
    const int fileCode = ReadIt8ReferenceFile(path, fromFile, nullptr);
    unlink(path);
    if (size == 0 ? fileCode != kErrDeltaESeeLog : fileCode != code)
      __builtin_trap();
  }
  return 0;
}
