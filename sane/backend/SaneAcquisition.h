// The scan of an open handle: sane_start, sane_read, sane_cancel and the
// parameters over the driver's transfer. One driver call may give several
// frames (a feeder run); it runs on the handle's acquisition thread between
// the device's lock and unlock.
#pragma once

#include <sane/sane.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "qlnsane/SaneFrameSink.h"
#include "qlnsane/WiaDriver.h"

namespace qln::sane {

// The largest buffer a scan takes: one READ's 24-bit length.
inline constexpr std::int32_t kLargestSaneBuffer = 0xFFFFFF;

// The SANE status of a driver result at the end of a frame.
SANE_Status SaneStatusOfResult(HRESULT hr);

class SaneAcquisition {
 public:
  SaneAcquisition(WiaPropertyStore& store, CCQlnWiaDriver& driver, WiaDrvItem* root)
      : m_store(store), m_driver(driver), m_root(root) {}
  // Cancels a scan still running and waits for its thread.
  ~SaneAcquisition();
  SaneAcquisition(const SaneAcquisition&) = delete;
  SaneAcquisition& operator=(const SaneAcquisition&) = delete;

  SANE_Status Start();
  SANE_Status Read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length);
  // Signal safe: no lock, no allocation.
  void Cancel();
  SANE_Status GetParameters(SANE_Parameters* params);
  SANE_Status SetIoMode(SANE_Bool nonBlocking);
  SANE_Status GetSelectFd(SANE_Int* fd);
  // A call is running (options are not changed meanwhile).
  bool Busy() const;

 private:
  void Join();
  void Run();
  SANE_Status WaitForFirstFrame();
  WiaDrvItem* Item() const { return m_root != nullptr && !m_root->Children().empty() ? m_root->Children().front() : nullptr; }

  WiaPropertyStore& m_store;
  CCQlnWiaDriver& m_driver;
  WiaDrvItem* m_root;
  std::unique_ptr<SaneFrameSink> m_sink;
  std::atomic<SaneFrameSink*> m_live{nullptr};
  std::thread m_thread;
  std::vector<std::uint8_t> m_buffer;
  MINIDRV_TRANSFER_CONTEXT m_transfer;
  int m_file = -1;
  bool m_nonBlocking = false;
};

}  // namespace qln::sane
