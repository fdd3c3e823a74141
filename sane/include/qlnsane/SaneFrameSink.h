// The SANE side of a transfer: the driver's blocks (or the file it wrote)
// become SANE frame bytes in a bounded queue that the reader empties. The
// bitmap header of each page is read and dropped; each line loses its
// alignment bytes, colour goes back to red-green-blue and 1-bit lines are
// inverted (SANE's lineart has 1 = black).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "qlnsane/WiaTransfer.h"

namespace qln::sane {

class SaneFrameSink : public IWiaMiniDrvCallBack {
 public:
  // capacity: the queue's bytes (at least one byte).
  explicit SaneFrameSink(std::size_t capacity);
  ~SaneFrameSink() override;
  SaneFrameSink(const SaneFrameSink&) = delete;
  SaneFrameSink& operator=(const SaneFrameSink&) = delete;

  HRESULT MiniDrvCallback(std::int32_t reason, std::int32_t status, std::int32_t percent, std::int32_t offset,
                          std::int32_t length, MINIDRV_TRANSFER_CONTEXT* transfer, std::int32_t reserved) override;
  // Bytes of the bitmap stream: a page's header, then its lines, then the
  // next page's header. S_OK, S_FALSE when cancelled, E_FAIL for a header
  // that is not a bitmap's.
  HRESULT Feed(const std::uint8_t* data, std::size_t size);
  // Streams a file from its start through Feed. With pages, bytes after a
  // page's last line are the next page's (a feeder run's file); without,
  // they are dropped.
  HRESULT FeedFile(int fd, bool pages = true);
  // The producer's end: the call returned with result.
  void Finish(HRESULT result);

  // The reader's side.
  struct Frame {
    bool known = false;
    std::int32_t width = 0, lines = 0, depth = 0;
    std::int32_t BytesPerLine() const { return depth == 24 ? 3 * width : depth == 8 ? width : (width + 7) / 8; }
  };
  enum class Outcome { Data, EndOfFrame, WouldBlock, Cancelled, Failed };
  // Blocks until the current frame's header is known, the call ended or a
  // cancel came; true when known.
  bool WaitForFrame();
  Frame CurrentFrame() const;
  // Up to max bytes of the current frame; EndOfFrame once all its bytes were
  // read, Failed when the call ended with a failure first (result() tells).
  Outcome Read(std::uint8_t* out, std::size_t max, bool block, std::size_t* got);
  // The next page of the same call: waits until the producer holds it (true)
  // or the call has ended (false).
  bool NextFrame();
  bool Finished() const;
  // Every byte of the current frame was read (or the call ended).
  bool FrameEnded() const;
  HRESULT Result() const;
  // Safe in a signal handler: an atomic flag and one byte to the pipe.
  void Cancel();
  bool Cancelled() const { return m_cancelled.load(); }
  // Readable while bytes wait or the frame has ended.
  int SelectFd() const { return m_pipe[0]; }

 private:
  bool PushLocked(std::unique_lock<std::mutex>& lock, const std::uint8_t* data, std::size_t size);
  void EmitLine(std::unique_lock<std::mutex>& lock);
  void SignalLocked();
  bool Stop() const { return m_cancelled.load(); }

  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::atomic<bool> m_cancelled{false};
  int m_pipe[2] = {-1, -1};
  bool m_pipeFull = false;
  // The ring.
  std::vector<std::uint8_t> m_ring;
  std::size_t m_head = 0, m_size = 0;
  // The page being received.
  std::vector<std::uint8_t> m_header;
  std::int64_t m_skip = 0;
  Frame m_frame;
  std::int64_t m_stride = 0;
  std::vector<std::uint8_t> m_line, m_out;
  std::int32_t m_linesDone = 0;
  bool m_pageEnded = false;
  bool m_waitingForNext = false;
  // Bytes after the page's lines begin the next page (else they are dropped).
  bool m_nextPageFollows = false;
  bool m_filePages = false;
  std::uint64_t m_frameNumber = 0;
  bool m_finished = false;
  HRESULT m_result = S_OK;
};

}  // namespace qln::sane
