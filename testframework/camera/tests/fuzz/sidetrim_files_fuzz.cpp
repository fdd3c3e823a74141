// Fuzz target of the light path files: the first byte chooses the reader
// (scan-line positioning, mirror carriage adjustment or the centre data file
// replayed for a few lines); the rest is the file. Where the light path
// plots are built, what a result file gave is drawn by both plots too, as
// read and as if it were live data, with every view on and the selected
// row from the file's last byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Sharedstate/Logger.h"
#include "camera/SidetrimCCD.h"
#include "fuzz_scratch.h"

#ifdef QLN_FUZZ_DRAW_PLOTS
#include <QApplication>

#include <cstdlib>

#include "camera/views/LightPathViews.h"

namespace {

void DrawBoth(CSidetrimCCD& s, int selected)
{
    using namespace qln::camera::views;
    FitCarriagePaths(s);
    s.m_iCurrentLine = selected;
    for (int live = 0; live < 2; ++live) {
        if (live)
            s.m_bLoaded = 0;
        CAdjustCenterCCD_Control scanLine;
        scanLine.resize(241, 161);
        scanLine.InitControl();
        scanLine.m_pSidetrim = &s;
        scanLine.m_bViewRed = scanLine.m_bViewGreen = scanLine.m_bViewBlue = true;
        scanLine.m_bViewLPF = scanLine.m_bViewRawScan = live != 0;
        scanLine.Redraw();
        CVerticalCameraVerification_Control carriage;
        carriage.resize(241, 161);
        carriage.InitControl();
        carriage.m_pSidetrim = &s;
        carriage.m_bViewSection = carriage.m_bViewKLineRear = carriage.m_bViewKLineFront = true;
        carriage.m_bViewRawScan = live != 0;
        carriage.Redraw();
    }
}

}  // namespace
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log_InitDisable();
#ifdef QLN_FUZZ_DRAW_PLOTS
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "camera_sidetrim_files_fuzz";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
#endif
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
#ifdef QLN_FUZZ_DRAW_PLOTS
    DrawBoth(s, size > 1 ? data[size - 1] : 0);
#endif
    break;
  case 1:
    if (s.ReadCarriageAdjustmentFile(path.c_str()))
      s.WriteCarriageAdjustmentFile((folder + "again.txt").c_str(), 0, nullptr);
#ifdef QLN_FUZZ_DRAW_PLOTS
    DrawBoth(s, size > 1 ? data[size - 1] * 40 : 0);
#endif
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
