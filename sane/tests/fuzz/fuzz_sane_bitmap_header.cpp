// Any bytes as the bitmap stream the SANE sink reads: the header block of a
// callback page and the file of the "file" medium. The sink must refuse or
// take them without reading or writing outside what it holds, and end.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "qlnsane/SaneFrameSink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qln::sane;
  const BitmapHeaderInfo info = ParseBitmapHeader(data, size);
  if (info.valid && (info.stride < 1 || info.width < 1 || info.dataOffset < 40)) std::abort();
  // A queue larger than any frame these bytes can carry: nothing blocks.
  {
    SaneFrameSink sink(size * 8 + 64);
    std::vector<std::uint8_t> copy(data, data + size);
    MINIDRV_TRANSFER_CONTEXT t;
    t.pTransferBuffer = copy.data();
    t.lBufferSize = static_cast<std::int32_t>(copy.size());
    sink.MiniDrvCallback(IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT, 0, 0, t.lBufferSize, &t, 0);
    sink.MiniDrvCallback(IT_MSG_NEW_PAGE, IT_STATUS_TRANSFER_TO_CLIENT, 0, 0, 0, &t, 0);
    sink.Finish(S_OK);
    std::vector<std::uint8_t> out(4096);
    std::size_t got = 0;
    for (int i = 0; i < 1 << 16 && sink.Read(out.data(), out.size(), false, &got) == SaneFrameSink::Outcome::Data; ++i) {
    }
  }
  {
    SaneFrameSink sink(size * 8 + 64);
    const int fd = ::memfd_create("bitmap", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    sink.FeedFile(fd, false);
    std::vector<std::uint8_t> out(4096);
    std::size_t got = 0;
    for (int i = 0; i < 1 << 16 && sink.Read(out.data(), out.size(), false, &got) == SaneFrameSink::Outcome::Data; ++i) {
    }
    ::close(fd);
  }
  return 0;
}
