// Fuzz target of the light path files: the first byte chooses the reader
// (scan-line positioning, mirror carriage adjustment or the centre data file
// replayed for a few lines); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Sharedstate/Logger.h"
#include "camera/SidetrimCCD.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log_InitDisable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  const std::string folder = plat::testing::FuzzScratch::File("");
  CSidetrimCCD s;
  s.m_sDataFolder = folder;
  const std::string path = data[0] % 3 == 2 ? s.GetCentreDataPath() : folder + "result.txt";
  plat::testing::FuzzScratch::WriteFile(path, data + 1, size - 1);
  switch (data[0] % 3) {
  case 0:
    if (s.ReadScanLinePositioningFile(path.c_str()))
      s.WriteScanLinePositioningFile((folder + "again.txt").c_str(), 0, nullptr);
    break;
  case 1:
    if (s.ReadCarriageAdjustmentFile(path.c_str()))
      s.WriteCarriageAdjustmentFile((folder + "again.txt").c_str(), 0, nullptr);
    break;
  default: {
    CPicture picture;
    s.OpenPlaybackFile(picture);
    for (int i = 0; i < 3; ++i)
      s.PlaybackLine(picture);
    s.ClosePlaybackFile();
    break;
  }
  }
  return 0;
}
