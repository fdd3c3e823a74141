// Fuzz target of the light path views' arithmetic: the first bytes choose a
// picture's kind, width, claimed height and the length of the buffer it
// really holds, a line, a box and a point; every read must stay inside the
// buffer and a mapped position inside the picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "camera/views/LightPathViewMath.h"
#include "pictures/Picture.h"

using namespace qln::camera::views;

namespace {
int16_t Take16(const uint8_t* d) { return static_cast<int16_t>(d[0] | d[1] << 8); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 24)
    return 0;
  CPicture p;
  const int kind = data[0] % 5;
  const int width = Take16(data + 1) % 2049;
  const int claimed = Take16(data + 3);
  const int rows = data[5] % 64;
  const int bpp = kind == PIC_RGB ? 3 : 1;
  if (width > 0 && rows > 0) {
    // A few bytes short of whole lines at times.
    const size_t whole = static_cast<size_t>(width) * rows * bpp;
    const size_t held = whole > 2 ? whole - data[6] % 3 : whole;
    p.m_Buffer = new uint8_t[held];
    for (size_t i = 0; i < held; ++i)
      p.m_Buffer[i] = data[i % size];
    p.m_iLength = static_cast<int32_t>(held);
  }
  p.m_iWidth = width;
  p.m_iHeight = claimed;
  p.m_PicData = kind;
  const int32_t held = HeldRows(p);
  if (held < 0 || (p.m_Buffer == nullptr && held != 0))
    std::abort();
  const auto section = Section(p, Take16(data + 7));
  for (const auto& c : section)
    if (!c.empty() && c.size() != static_cast<size_t>(width))
      std::abort();
  (void)LightProfile(p);
  const Box box{Take16(data + 9), Take16(data + 11), Take16(data + 13), Take16(data + 15)};
  int px = -1, py = -1;
  const int pw = Take16(data + 17), ph = Take16(data + 19);
  if (BoxToPicture(box, pw, ph, Take16(data + 21), Take16(data + 22), px, py))
    if (px < 0 || py < 0 || px >= pw || py >= ph)
      std::abort();
  (void)Scale(static_cast<double>(Take16(data + 9)), Take16(data + 11), Take16(data + 13), Take16(data + 15));
  return 0;
}
