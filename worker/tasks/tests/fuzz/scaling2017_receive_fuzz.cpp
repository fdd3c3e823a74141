// Fuzz target of the three-band scaling task's block intake: byte 0 the
// resolution step (50 + 50 * (b % 24) dpi), byte 1 the line width (1-256),
// byte 2 the camera count, bytes 3-10 camera pixel counts, then records of
// a block: 2 bytes length, 1 byte end code choice, and the block's bytes.
// Every call gives a result code; nothing is written outside the band
// picture or read outside a block.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pictures/Picture.h"
#include "tasks/TaskScaling2017.h"

namespace {

class Blocks final : public qln::worker::IScaling2017BlockSource {
 public:
  Blocks(const uint8_t* data, size_t size, const int* cameras) : m_data(data), m_size(size), m_cameras(cameras) {}
  int ReadBlock(CPicture& received) override {
    if (m_pos + 3 > m_size) {
      received.m_iReceived = 0;
      return 0x3B09;
    }
    const size_t length = std::min<size_t>(m_data[m_pos] | m_data[m_pos + 1] << 8, m_size - m_pos - 3);
    const int codes[4] = {0, 0x3B09, 0x3B0A, 0x0402};
    const int code = codes[m_data[m_pos + 2] % 4];
    m_pos += 3;
    m_block.assign(m_data + m_pos, m_data + m_pos + length);
    m_pos += length;
    received.m_Buffer = m_block.empty() ? nullptr : m_block.data();
    received.m_iLength = static_cast<int32_t>(m_block.size());
    received.m_iReceived = static_cast<int32_t>(m_block.size());
    return code;
  }
  int GetCameraPixels(int* counts, int maximum) override {
    for (int i = 0; i < maximum; ++i)
      counts[i] = i < 8 ? m_cameras[i] : 0;
    return 0;
  }
  bool Done() const { return m_pos + 3 > m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 11;
  const int* m_cameras;
  std::vector<uint8_t> m_block;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 11)
    return 0;
  const int dpi = 50 + 50 * (data[0] % 24);
  const int width = 1 + data[1];
  int cameras[8] = {};
  for (int i = 0; i < 8; ++i)
    cameras[i] = data[3 + i] * (1 + data[2] % 4);
  qln::worker::CTaskScaling2017 task(nullptr);
  task.m_Sleep = [](int) {};
  // Small pictures only: a band of 6 inches at the resolution would be large.
  if (!task.m_Band.CreateFilled(dpi, width, std::min(6 * dpi, 600), PIC_GRAY, 0, 0, 0))
    return 0;
  task.m_Band.m_iReceived = 0;
  task.m_Band.m_iHeight = 0;
  Blocks blocks(data, size, cameras);
  CPicture received;
  for (int guard = 0; guard < 4096 && !task.m_bEndOfScan; ++guard) {
    const int result = task.ReceiveScanData(blocks, received, false);
    if (result != 0 || blocks.Done())
      break;
  }
  received.m_Buffer = nullptr;  // the source's storage
  if (task.m_Band.m_iHeight < 0 || static_cast<int64_t>(task.m_Band.m_iHeight) * task.m_Band.m_iWidth >
                                       task.m_Band.m_iLength)
    __builtin_trap();
  return 0;
}
