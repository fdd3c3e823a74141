// The bounded queue between the acquisition thread and sane_read, and the
// turning of bitmap lines into SANE's.
#include "qlnsane/SaneFrameSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace qln::sane {
namespace {

// A cancel comes from a signal handler, which cannot notify: waits look at
// the flag this often.
constexpr std::chrono::milliseconds kPoll{20};

}  // namespace

// A capacity of 0 is raised to 1, since the ring positions are taken modulo its size and an empty
// ring could never accept a byte.
SaneFrameSink::SaneFrameSink(std::size_t capacity) : m_ring(std::max<std::size_t>(capacity, 1)) {
  // Without a pipe the sink still works through the condition variable; the -1 marks make the
  // signalling and closing code skip it.
  if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) m_pipe[0] = m_pipe[1] = -1;
}

SaneFrameSink::~SaneFrameSink() {
  for (int fd : m_pipe)
    if (fd >= 0) ::close(fd);
}

// Call with m_mutex held. The pipe is a readiness flag, not a data channel: m_pipeFull keeps this
// method from adding a second byte while the first is still there.
void SaneFrameSink::SignalLocked() {
  if (m_pipeFull || m_pipe[1] < 0) return;
  if (m_size > 0 || m_pageEnded || m_finished) {
    const char byte = 1;
    if (::write(m_pipe[1], &byte, 1) == 1) m_pipeFull = true;
  }
}

// Takes no lock, so it can run in a signal handler while the interrupted thread holds m_mutex. The
// pipe is non-blocking, so a full one makes the write fail instead of hanging.
void SaneFrameSink::Cancel() {
  m_cancelled.store(true);
  if (m_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_pipe[1], &byte, 1);
  }
}

// Copies into the ring in at most two parts per turn. With a capacity of 10, m_head 7 and m_size
// 2, five bytes start at position 9: one goes there and four go to the front. False means the sink
// was stopped and the rest was dropped.
bool SaneFrameSink::PushLocked(std::unique_lock<std::mutex>& lock, const std::uint8_t* data, std::size_t size) {
  const std::size_t cap = m_ring.size();
  while (size > 0) {
    while (m_size == cap && !Stop()) m_cv.wait_for(lock, kPoll);
    if (Stop()) return false;
    // Taking just what fits lets a line longer than the whole ring pass through in several turns.
    std::size_t n = std::min(size, cap - m_size);
    const std::size_t tail = (m_head + m_size) % cap;
    const std::size_t first = std::min(n, cap - tail);
    std::memcpy(m_ring.data() + tail, data, first);
    std::memcpy(m_ring.data(), data + first, n - first);
    m_size += n;
    data += n;
    size -= n;
    SignalLocked();
    m_cv.notify_all();
  }
  return true;
}

void SaneFrameSink::EmitLine(std::unique_lock<std::mutex>& lock) {
  const std::uint8_t* src = m_line.data();
  const std::int32_t w = m_frame.width;
  std::uint8_t* out = m_out.data();
  if (m_frame.depth == 24) {
    for (std::int32_t x = 0; x < w; ++x) {
      // Bitmap pixels are stored blue, green, red; SANE expects red first.
      out[3 * x] = src[3 * x + 2];
      out[3 * x + 1] = src[3 * x + 1];
      out[3 * x + 2] = src[3 * x];
    }
  } else if (m_frame.depth == 8) {
    std::memcpy(out, src, static_cast<std::size_t>(w));
  } else {
    const std::int32_t n = (w + 7) / 8;
    // SANE takes a 1 bit as black in one-bit images, so the bits are inverted.
    for (std::int32_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(~src[i]);
    // Inverting also turns the padding bits to 1, so they are cleared: a width of 10 leaves 2
    // pixels in the last byte and the mask is 0xC0.
    if (w % 8 != 0) out[n - 1] &= static_cast<std::uint8_t>(0xFF << (8 - w % 8));
  }
  PushLocked(lock, out, m_out.size());
}

// Takes chunks cut at arbitrary places and works through header, gap and lines, keeping unfinished
// lines in m_line between calls. S_FALSE means stopped, E_FAIL an unusable header. It may block
// for ring space or for the client's next page, so it must not run on the thread that reads.
HRESULT SaneFrameSink::Feed(const std::uint8_t* data, std::size_t size) {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (size > 0) {
    if (Stop()) return S_FALSE;
    if (m_pageEnded && !m_nextPageFollows && !m_filePages) return S_OK;  // beyond the page's lines
    if (m_pageEnded) {
      // These bytes are the next page's: it waits for the client's next start.
      const std::uint64_t seen = m_frameNumber;
      m_waitingForNext = true;
      m_cv.notify_all();
      while (m_frameNumber == seen && !Stop()) m_cv.wait_for(lock, kPoll);
      m_waitingForNext = false;
      if (Stop()) return S_FALSE;
      continue;
    }
    if (!m_frame.known) {
      // If nothing is collected yet and the first byte is 'B', two bytes are taken so that the
      // next turn can look for the BM mark. With the mark, a file header precedes the info header;
      // without it, the data begins with the info header.
      const std::size_t need =
          m_header.size() >= 2 && m_header[0] == 'B' && m_header[1] == 'M'
              ? kBitmapFileHeaderSize + kBitmapInfoHeaderSize
              : (m_header.empty() && data[0] == 'B' ? 2 : kBitmapInfoHeaderSize);
      const std::size_t n = std::min(size, need - std::min(need, m_header.size()));
      m_header.insert(m_header.end(), data, data + n);
      data += n;
      size -= n;
      if (m_header.size() < need || need == 2) continue;
      const BitmapHeaderInfo info = ParseBitmapHeader(m_header.data(), m_header.size());
      // An offset inside the bytes already taken would make m_skip negative.
      if (!info.valid || info.dataOffset < static_cast<std::int64_t>(m_header.size())) return E_FAIL;
      // What lies between headers and pixels, such as a palette, is dropped: with 54 bytes
      // collected and the pixels at 62, 8 are skipped.
      m_skip = info.dataOffset - static_cast<std::int64_t>(m_header.size());
      m_frame.width = info.width;
      m_frame.lines = info.lines;
      m_frame.depth = info.depth;
      m_frame.known = true;
      m_stride = info.stride;
      m_line.clear();
      m_line.reserve(static_cast<std::size_t>(m_stride));
      m_out.assign(static_cast<std::size_t>(m_frame.BytesPerLine()), 0);
      m_linesDone = 0;
      // A page without lines must end here, as the line counter below is reached only after a
      // whole line has arrived.
      if (m_frame.lines == 0) m_pageEnded = true;
      SignalLocked();
      m_cv.notify_all();
      continue;
    }
    if (m_skip > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(m_skip, static_cast<std::int64_t>(size)));
      m_skip -= static_cast<std::int64_t>(n);
      data += n;
      size -= n;
      continue;
    }
    const std::size_t n = std::min(size, static_cast<std::size_t>(m_stride) - m_line.size());
    m_line.insert(m_line.end(), data, data + n);
    data += n;
    size -= n;
    if (m_line.size() < static_cast<std::size_t>(m_stride)) continue;
    // This may release the lock while waiting for ring space, hence the new look at Stop()
    // afterwards.
    EmitLine(lock);
    m_line.clear();
    if (Stop()) return S_FALSE;
    if (++m_linesDone >= m_frame.lines) {
      m_pageEnded = true;
      SignalLocked();
      m_cv.notify_all();
    }
  }
  return Stop() ? S_FALSE : S_OK;
}

HRESULT SaneFrameSink::FeedFile(int fd, bool pages) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return E_FAIL;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // With pages set, bytes after a page's last line start another page; otherwise Feed drops them
    // unless a new page was announced.
    m_filePages = pages;
  }
  std::vector<std::uint8_t> chunk(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return E_FAIL;
    if (n == 0) return S_OK;
    const HRESULT hr = Feed(chunk.data(), static_cast<std::size_t>(n));
    if (hr != S_OK) return hr;
  }
}

HRESULT SaneFrameSink::MiniDrvCallback(std::int32_t reason, std::int32_t /*status*/, std::int32_t /*percent*/,
                                       std::int32_t /*offset*/, std::int32_t length,
                                       MINIDRV_TRANSFER_CONTEXT* transfer, std::int32_t /*reserved*/) {
  if (Stop()) return S_FALSE;
  if (reason == IT_MSG_DATA) {
    // The length is checked while still signed, since a negative one would become a huge size in
    // the cast.
    if (transfer == nullptr || transfer->pTransferBuffer == nullptr || length < 0 || length > transfer->lBufferSize)
      return E_INVALIDARG;
    return Feed(transfer->pTransferBuffer, static_cast<std::size_t>(length));
  }
  if (reason == IT_MSG_NEW_PAGE) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A new-page message that comes before any header does not end a page, as there is none yet.
    if (m_frame.known) m_pageEnded = true;
    m_nextPageFollows = true;
    SignalLocked();
    m_cv.notify_all();
  }
  return S_OK;
}

// Call once the acquisition is over. Bytes still in the ring stay readable, because Read looks at
// them before it looks at m_finished.
void SaneFrameSink::Finish(HRESULT result) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_finished = true;
  m_result = result;
  SignalLocked();
  m_cv.notify_all();
}

bool SaneFrameSink::WaitForFrame() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (Stop()) return false;
    // Tested before m_finished, so a short scan that is already complete still yields its frame.
    if (m_frame.known) return true;
    if (m_finished) return false;
    m_cv.wait_for(lock, kPoll);
  }
}

SaneFrameSink::Frame SaneFrameSink::CurrentFrame() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_frame;
}

bool SaneFrameSink::Finished() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_finished;
}

HRESULT SaneFrameSink::Result() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_result;
}

bool SaneFrameSink::FrameEnded() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_size == 0 && ((m_frame.known && m_pageEnded) || m_finished);
}

// The order of the tests matters: buffered bytes go out first, then the end of the page, then the
// final result. A page end is thus reported only once its last byte has been taken.
SaneFrameSink::Outcome SaneFrameSink::Read(std::uint8_t* out, std::size_t max, bool block, std::size_t* got) {
  *got = 0;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (Stop()) return Outcome::Cancelled;
    if (m_size > 0) {
      const std::size_t cap = m_ring.size();
      const std::size_t n = std::min(max, m_size);
      const std::size_t first = std::min(n, cap - m_head);
      std::memcpy(out, m_ring.data() + m_head, first);
      std::memcpy(out + first, m_ring.data(), n - first);
      m_head = (m_head + n) % cap;
      m_size -= n;
      *got = n;
      // The readiness byte is removed only when there is nothing left to report. At a page end or
      // finish it stays, so a client polling the descriptor comes back and gets the end of the
      // frame.
      if (m_size == 0 && !m_pageEnded && !m_finished && m_pipeFull) {
        char drain[8];
        while (::read(m_pipe[0], drain, sizeof drain) > 0) {
        }
        m_pipeFull = false;
      }
      m_cv.notify_all();
      return Outcome::Data;
    }
    if (m_frame.known && m_pageEnded) return Outcome::EndOfFrame;
    if (m_finished) {
      if (m_result == S_FALSE) return Outcome::Cancelled;
      // A scan that succeeded without delivering any frame counts as failed.
      return Succeeded(m_result) && m_frame.known ? Outcome::EndOfFrame : Outcome::Failed;
    }
    if (!block) return Outcome::WouldBlock;
    m_cv.wait_for(lock, kPoll);
  }
}

// Waits until Feed holds bytes of another page, then resets the page state and lets it go on.
// False means that the scan finished or was stopped with no further page.
bool SaneFrameSink::NextFrame() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (Stop()) return false;
    if (m_waitingForNext) {
      m_frame = {};
      m_header.clear();
      m_line.clear();
      m_pageEnded = false;
      m_nextPageFollows = false;
      m_linesDone = 0;
      m_skip = 0;
      ++m_frameNumber;
      m_waitingForNext = false;
      // The byte left from the previous page's end would otherwise make the descriptor look
      // readable before the new page has data.
      if (m_pipeFull && m_size == 0) {
        char drain[8];
        while (::read(m_pipe[0], drain, sizeof drain) > 0) {
        }
        m_pipeFull = false;
      }
      m_cv.notify_all();
      return true;
    }
    if (m_finished) return false;
    m_cv.wait_for(lock, kPoll);
  }
}

}  // namespace qln::sane
