// CScanEmpty: one scan whose image data are read from the scanner and thrown
// away. It moves the paper through the scanner under scan conditions
// (resolution, speed, scan command) without keeping a picture.
#pragma once

#include <cstdint>
#include <vector>

class CScanner;

namespace qln::worker {

class CScanEmpty {
 public:
  CScanEmpty();
  ~CScanEmpty();
  CScanEmpty(const CScanEmpty&) = delete;
  CScanEmpty& operator=(const CScanEmpty&) = delete;

  void FreeBuffer();
  // Prepare, then Scan when Prepare gave 0.
  int Run();
  // Mode, levels, gamma, window, paper at the window.
  int Prepare();
  // The SCAN command and the reads until the window's lines or the end of
  // the document arrived; the scan is stopped before any error returns.
  int Scan();
  int AllocateBuffer(int size);
  // The bytes of a line of the window: cameras A to D, and E to H when E
  // reports a count.
  int ReadBytesPerLine();

  CScanner* m_pScanner = nullptr;
  double m_dXOffset = 0.0;
  double m_dYOffset = 0.0;
  // 0 (up to 1e-6): the scanner's full width.
  double m_dWidth = 0.0;
  double m_dLength = 0.0;
  // 0: the resolution of the scanner's last DPI mode.
  int m_iResolution = 0;
  uint8_t m_SpeedByte = 255;
  uint8_t m_ScanParameter = 224;
  bool m_bColor = false;
  bool m_bMovePaperFirst = true;
  bool m_bDone = false;
  // The window length in 1/1200 inch.
  int m_iWantedLines = 0;
  int m_iReceivedLines = 0;
  int m_iBytesPerLine = 0;
  std::vector<uint8_t> m_Buffer;
  int m_iBufferSize = 0;
};

}  // namespace qln::worker
