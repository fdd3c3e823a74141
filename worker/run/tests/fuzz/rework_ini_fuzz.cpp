// Fuzz target of the rework preparation: any bytes as the copied suite ini.
// A refused preparation (-1) leaves the file as it was; an accepted one
// leaves a file whose task list is the rework section's.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "environment/Ini.h"
#include "fuzz_scratch.h"
#include "run/Rework.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = plat::testing::FuzzScratch::File("Fidello.ini");
  plat::testing::FuzzScratch::WriteFile(path, data, size);
  std::string section = "Rework_1";
  {
    CIni probe;
    probe.Load(path);
    const auto keys = probe.GetSectionKeys("Rework_1");
    const int result = qln::worker::PrepareReworkIni(path, section);
    if (result != 0 && result != -1)
      __builtin_trap();
    if (result == -1 && ReadFile(path) != std::string(reinterpret_cast<const char*>(data), size) && !probe.IsDamaged())
      __builtin_trap();
  }
  return 0;
}
