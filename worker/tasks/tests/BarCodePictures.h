// Gray pictures of the calibration sheet's bar code area, drawn from the
// emulator's label (its cells and size markers are the truth): paper with
// the label's dark cells, at a resolution, with margins around the label.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "emulator/optical_model.h"
#include "pictures/Picture.h"

namespace barcodetest {

namespace optics = qlnemu::optics;

inline constexpr uint8_t kPaper = 225;
inline constexpr uint8_t kInk = 20;

struct LabelPicture {
  int resolution = 200;
  // Inches of paper left of and above the label; the area is 2.9 x 1.7 inches
  // unless the widths are given.
  double left = 0.25;
  double top = 0.25;
  double width = 2.9;
  double height = 1.7;
};

// Writes one item of a label's cells by the label's item rule (the cells of
// a name the label writer cannot make).
inline void SetLabelItem(optics::LabelCells& cells, int item, int high, int low) {
  if (high == 0 && low == 0)
    low = 1;
  const auto row = static_cast<std::size_t>(item % optics::kLabelRows);
  const int first = optics::kLabelRows * (item / optics::kLabelRows);
  const unsigned word = (static_cast<unsigned>(high & 0xFF) << 8) | static_cast<unsigned>(low & 0xFF);
  int ones = 0;
  for (int i = 0; i < 16; ++i) {
    const bool dark = ((word >> (15 - i)) & 1u) != 0;
    cells[row][static_cast<std::size_t>(first + i)] = dark;
    ones += dark ? 1 : 0;
  }
  for (int i = 0; i < 4; ++i)
    cells[row][static_cast<std::size_t>(first + 16 + i)] = (((ones - 1) >> (3 - i)) & 1) != 0;
}

// Breaks an item's check: the check cells written one above the count the
// data cells need (never 0, which would take the item unchecked).
inline void DamageLabelItem(optics::LabelCells& cells, int item) {
  const auto row = static_cast<std::size_t>(item % optics::kLabelRows);
  const int first = optics::kLabelRows * (item / optics::kLabelRows);
  int ones = 0;
  for (int i = 0; i < 16; ++i)
    ones += cells[row][static_cast<std::size_t>(first + i)] ? 1 : 0;
  const int check = ones >= 16 ? 1 : ones;
  for (int i = 0; i < 4; ++i)
    cells[row][static_cast<std::size_t>(first + 16 + i)] = ((check >> (3 - i)) & 1) != 0;
}

// Darkens the part of the rectangle (inches, picture coordinates) that
// covers each pixel, by its share of the pixel.
inline void Darken(CPicture& picture, double x0, double y0, double x1, double y1) {
  const double r = picture.m_iResolution;
  const int c0 = std::max(0, static_cast<int>(x0 * r));
  const int c1 = std::min(picture.m_iWidth - 1, static_cast<int>(x1 * r));
  const int l0 = std::max(0, static_cast<int>(y0 * r));
  const int l1 = std::min(picture.m_iHeight - 1, static_cast<int>(y1 * r));
  for (int y = l0; y <= l1; ++y) {
    const double cy = std::max(0.0, std::min(y + 1.0, y1 * r) - std::max(static_cast<double>(y), y0 * r));
    for (int x = c0; x <= c1; ++x) {
      const double cx = std::max(0.0, std::min(x + 1.0, x1 * r) - std::max(static_cast<double>(x), x0 * r));
      const double share = cx * cy;
      if (share <= 0)
        continue;
      uint8_t& v = picture.m_Buffer[static_cast<int64_t>(y) * picture.m_iWidth + x];
      v = static_cast<uint8_t>(std::max(0.0, v - share * (kPaper - kInk) + 0.5));
    }
  }
}

// A gray picture of paper.
inline void PaperPicture(CPicture& picture, const LabelPicture& at) {
  picture.CreateFilledInches(at.resolution, at.width, at.height, PIC_GRAY, kPaper, kPaper, kPaper);
}

// The label's cells (and its size markers when the label has them) drawn
// into a paper picture.
inline void DrawLabel(CPicture& picture, const LabelPicture& at, const optics::LabelCells& cells, bool markers) {
  PaperPicture(picture, at);
  const double c = optics::kLabelCellInch;
  for (int r = 0; r < optics::kLabelRows; ++r)
    for (int k = 0; k < optics::kLabelCells; ++k)
      if (cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)])
        Darken(picture, at.left + k * c, at.top + r * c, at.left + (k + 1) * c, at.top + (r + 1) * c);
  if (markers)
    for (const optics::SheetArea& m : optics::LabelSizeMarks())
      Darken(picture, at.left + m.left * c, at.top + m.top * c, at.left + (m.left + m.width) * c,
             at.top + (m.top + m.height) * c);
}

inline optics::LabelCells CellsOf(const optics::SheetLabel& label) {
  optics::LabelCells cells{};
  std::string error;
  optics::WriteLabelCells(label, cells, error);
  return cells;
}

inline void DrawLabel(CPicture& picture, const LabelPicture& at, const optics::SheetLabel& label) {
  DrawLabel(picture, at, CellsOf(label), label.sizeMarkers);
}

}  // namespace barcodetest
