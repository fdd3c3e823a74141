// Fuzz target of the bar code task's reading of a picture: the first five
// bytes give the width and height (1-512 pixels each) and the resolution
// (50-600 dpi), the rest fill a gray picture (repeated as needed). Every
// picture gives a result code of the bar code errors or 0, and a success
// leaves an IT8 name that is empty or a plain file name. No file is written:
// the task has no result folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"
#include "tasks/TaskReadBarCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6)
    return 0;
  const int width = 1 + ((data[0] << 8 | data[1]) % 512);
  const int height = 1 + ((data[2] << 8 | data[3]) % 512);
  const int resolution = 50 + data[4] * 550 / 255;
  const uint8_t* pixels = data + 5;
  const size_t count = size - 5;

  static CScanner scanner;
  qln::worker::CTaskReadBarCode task(&scanner);
  task.m_uNoiseSeed = 1;
  task.m_bScannerKindGiven = true;
  task.m_bIt8NameRequired = (data[4] & 1) != 0;
  if (!task.m_Picture.CreateFilled(resolution, width, height, PIC_GRAY, 0, 0, 0))
    return 0;
  const int64_t total = static_cast<int64_t>(width) * height;
  for (int64_t i = 0; i < total; ++i)
    task.m_Picture.m_Buffer[i] = pixels[static_cast<size_t>(i) % count];

  const int result = task.ParseBarCode();
  if (result == 0) {
    const std::string& name = task.GetIt8Name();
    if (!name.empty() && !qln::worker::IsPlainIt8FileName(name))
      __builtin_trap();
    return 0;
  }
  for (const int entry : {853, 854, 855, 856, 857, 858, 859, 937})
    if (result == static_cast<int>(ToQlnResult(entry)))
      return 0;
  __builtin_trap();
}
