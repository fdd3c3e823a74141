// The lines of a TIFF page as the project's reader gives them, for the end to
// end tests that compare scanimage's pages with the emulator's chart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/TIFReader.h"

struct TiffLines : CImageReceiver {
  int width = 0, height = 0;
  std::vector<std::uint8_t> line;
  std::string image;
  QlnResult BeginImage(int kind, int w, int h, int, const uint8_t*, int) override {
    width = w;
    height = h;
    line.assign(PixelKindBytesPerLine(kind, w), 0);
    return 0;
  }
  uint8_t* GetLineBuffer() override { return line.data(); }
  QlnResult PutLine() override {
    image.append(reinterpret_cast<const char*>(line.data()), line.size());
    return 0;
  }
  QlnResult EndImage(bool) override { return 0; }
};

// Reads the whole file into lines; false when the reader refuses it.
inline bool ReadTiffPage(const std::string& file, TiffLines& lines, int* photometric = nullptr) {
  CTIFReader reader;
  reader.m_receiver = &lines;
  reader.SetFileName(file);
  std::int32_t count = 0;
  if (reader.Open(&count, nullptr) != 0u) return false;
  for (std::int32_t y = 0; y < count; ++y)
    if (reader.ReadLine() != 0u) return false;
  if (photometric != nullptr) *photometric = reader.Photometric();
  reader.Close(false);
  return true;
}
