// Fuzz target of the three-band scaling task's picture analysis: byte 0 the
// resolution (50 + 50 * (b % 24) dpi), bytes 1-2 the width, byte 3 the
// height (rows as a share of 6 inches), byte 4 the camera count (1-8) and
// the x and y switches, bytes 5-12 camera pixel counts; the rest is the
// pixel content, repeated over the picture. Every call gives a result code
// and reads nothing outside the picture.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "pictures/Picture.h"
#include "tasks/TaskScaling2017.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 14)
    return 0;
  const int dpi = 50 + 50 * (data[0] % 24);
  const int width = 1 + (data[1] | data[2] << 8) % 2048;
  const int height = std::max(1, 6 * std::min(dpi, 200) * (1 + data[3] % 8) / 8);
  const int cameras = 1 + data[4] % 8;
  qln::worker::CTaskScaling2017 task(nullptr);
  task.m_dReferenceLengthInInches = 18.5;
  CPicture& band = task.m_Band;
  if (!band.CreateFilled(dpi, width, height, PIC_GRAY, 255, 255, 255))
    return 0;
  const size_t content = size - 13;
  for (int64_t i = 0; i < static_cast<int64_t>(width) * height; ++i)
    band.m_Buffer[i] = data[13 + static_cast<size_t>(i) % content];
  for (int c = 0; c < 8; ++c)
    band.m_BiC[c] = c < cameras ? data[5 + c] * 8 : 0;
  task.m_Dpis = {dpi};
  task.m_pTables = std::make_unique<qln::worker::CScaling2017Measurements>(1, 1, cameras);
  (void)task.AnalyzePicture((data[4] & 0x10) != 0, (data[4] & 0x20) != 0);
  return 0;
}
