// Fuzz target of the light path line searches: the first bytes choose the
// scanner generation, the strips' width, height and resolution and the K-plate
// range; the rest fills both strips (repeated). Every search and evaluation
// must stay inside the strips and leave finite or marker values.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "camera/SidetrimCCD.h"
#include "fidello/TaskParamRecords.h"
#include "fuzz_scratch.h"
#include "scanner/CScanner.h"

namespace {
class FixedGenerationScanner : public CScanner {
public:
  int generation = 9;
  int GetGeneration() override { return generation; }
};

void Fill(CPicture& p, int width, int lines, int resolution, const uint8_t* data, size_t size) {
  if (!p.CreateFilled(400, width, lines, PIC_RGB, 214, 214, 214))
    return;
  p.m_iHeight = lines;
  p.m_iResolution = resolution;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(lines) * 3;
  for (size_t i = 0; size > 0 && i < bytes; ++i)
    p.m_Buffer[i] = data[i % size];
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log_InitDisable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8)
    return 0;
  FixedGenerationScanner scanner;
  scanner.generation = data[0] & 1 ? 10 : 9;
  const int width = 1 + ((data[1] | data[2] << 8) % 1200);
  const int lines = data[3] % 130;
  const int resolutions[] = {0, 1, 25, 100, 200, 400, 600, 1200};
  const int resolution = resolutions[data[4] % 8];
  qln::worker::A2LightPathParamRecord settings;
  settings.KPlateRangePixels = data[5] | data[6] << 8;
  CSidetrimCCD s;
  s.m_sDataFolder = plat::testing::FuzzScratch::File("");
  s.m_pScanner = &scanner;
  s.m_ptrLightPathSettings = &settings;
  s.m_bTracking = data[7] & 1;
  s.m_bCheckFirstLineWidths = data[7] & 2;
  A2LightPathResults results;
  s.m_ptrResults = &results;
  if (lines > 0) {
    Fill(s.m_FrontStrip, width, lines, resolution, data + 8, size - 8);
    Fill(s.m_RearStrip, width, lines, resolution, data + 8 + (size - 8) / 2, size - 8 - (size - 8) / 2);
  }
  s.SetSearchLimits();
  s.FindKPlateEdge(CSidetrimCCD::kFront, s.m_FrontStrip);
  s.FindKPlateEdge(CSidetrimCCD::kRear, s.m_RearStrip);
  s.FindLineEdges();
  s.FindKPlateLines();
  s.CalcLineCentres();
  s.IsWithinLimits();
  return 0;
}
