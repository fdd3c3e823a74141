// Fuzz target of the stitching and alignment analysis on one stitch-area
// picture. Bytes 0-9 give the width and height (1-512 pixels each), the
// resolution (50-1200 dpi) and the two cameras' pixel counts (0-1023 each,
// also beyond the picture); byte 10 the mode (bit 0: calibration), whether
// the picture starts as a drawn strip of the sheet (bit 1, resolution then
// 50-256) and whether it is RGB (bit 2); bytes 11 and 12 the drawn strip's
// stitching and alignment. The rest is gray (or RGB) content: the whole
// picture when not drawn (repeated as needed), else bytes written over the
// drawing at spread-out places. Every picture gives 0 or one of the
// analysis's entries, and a success leaves finite values.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "../AlignmentPictures.h"
#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"
#include "tasks/TaskAlignment.h"

namespace {

int Word(const uint8_t* d) { return d[0] << 8 | d[1]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 14)
    return 0;
  int width = 1 + Word(data) % 512;
  int height = 1 + Word(data + 2) % 512;
  int resolution = 50 + Word(data + 4) % 1151;
  const int left = Word(data + 6) % 1024;
  const int right = Word(data + 8) % 1024;
  const uint8_t flags = data[10];
  const bool drawn = (flags & 2) != 0;
  const bool rgb = (flags & 4) != 0 && !drawn;
  const uint8_t* rest = data + 13;
  const size_t count = size - 13;

  static CScanner scanner;
  qln::worker::CTaskAlignment task(&scanner);
  task.m_iMode = (flags & 1) != 0 ? qln::worker::CTaskAlignment::kModeCalibrate
                                  : qln::worker::CTaskAlignment::kModeCheck;
  CPicture& p = *task.m_StitchAreaScan.GetPicture(0);
  if (drawn) {
    alignmenttest::StripLayout s;
    s.res = 50 + resolution % 207;
    s.cameraPixels = s.res;
    s.stitch = static_cast<int8_t>(data[11]) % 24;
    s.align = static_cast<int8_t>(data[12]) / 10.0;
    s.ticks.clear();
    for (int k = 0; k < 6; ++k)
      s.ticks.push_back((0.4 + k) * s.res / 2.54);
    if (!alignmenttest::DrawStrip(s, p))
      return 0;
    const int64_t total = static_cast<int64_t>(p.m_iWidth) * p.m_iHeight;
    for (size_t i = 0; i < count; ++i)
      p.m_Buffer[static_cast<int64_t>((i * 2654435761u) % static_cast<uint64_t>(total))] = rest[i];
    width = p.m_iWidth;
    height = p.m_iHeight;
    resolution = s.res;
  } else {
    if (!p.CreateFilled(resolution, width, height, rgb ? PIC_RGB : PIC_GRAY, 0, 0, 0))
      return 0;
    const int64_t total = static_cast<int64_t>(width) * height * (rgb ? 3 : 1);
    for (int64_t i = 0; i < total; ++i)
      p.m_Buffer[i] = rest[static_cast<size_t>(i) % count];
  }
  for (int c = 0; c < 8; ++c)
    p.SetCameraPixels(c, 0);
  p.SetCameraPixels(0, drawn ? p.m_iWidth / 2 : left);
  p.SetCameraPixels(1, drawn ? p.m_iWidth / 2 : right);
  task.SetAreaCount(1);
  task.Current()->Reset(1);
  task.m_iScanResolution = resolution;

  const int result = task.Analyze();
  if (result == 0) {
    const qln::worker::AlignmentData& d = *task.Current();
    if (!std::isfinite(d.m_vecStitching[0]) || !std::isfinite(d.m_vecAlignment[0]) ||
        !std::isfinite(d.m_vecAlignmentAmplitude[0]) || d.m_vecAlignmentAmplitude[0] < 0.0)
      __builtin_trap();
    return 0;
  }
  for (const int entry : {806, 807, 884, 885, 886, 887, 925})
    if (result == static_cast<int>(ToQlnResult(entry)))
      return 0;
  __builtin_trap();
}
