/*
 * Runs one scan of an open handle. Start checks the properties, locks the device, builds the sink
 * and starts a thread; that thread runs the driver's transfer into the sink, while Read,
 * GetParameters and GetSelectFd serve the client from the same sink. The sink outlives its thread
 * until Join, so a finished scan can still be read to its end. A further Start either moves to the
 * next frame of the running call or joins the old thread and begins a new call.
 */
#include "SaneAcquisition.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "qlnsane/DriverTrace.h"

namespace qln::sane {
namespace {

// A private file for the "file" medium: nameless in the runtime folder, else
// a 0600 file whose name is removed at once.
int PrivateScanFile() {
  // XDG_RUNTIME_DIR counts only if it is an absolute path to an existing folder; otherwise the
  // file goes to /tmp.
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  std::string dir = "/tmp";
  struct stat st {};
  if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) dir = runtime;
  // O_TMPFILE gives a file without a name, but not every file system supports it, hence the named
  // fallback below.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = dir + "/qln-scan-XXXXXX";
  // mkostemp replaces the X letters inside name itself, so the unlink afterwards gets the real
  // path. The open descriptor keeps the data reachable.
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

// S_OK maps to end of file, not to GOOD, because a result is asked for when no more data comes.
// Callers for whom a plain end makes no sense have to replace that answer themselves. Only results
// without a status of their own are traced, and they become an I/O error.
SANE_Status SaneStatusOfResult(HRESULT hr) {
  if (hr == S_OK) return SANE_STATUS_EOF;
  if (hr == S_FALSE) return SANE_STATUS_CANCELLED;
  if (hr == WIA_ERROR_PAPER_EMPTY || hr == WIA_STATUS_END_OF_MEDIA) return SANE_STATUS_NO_DOCS;
  if (hr == E_OUTOFMEMORY) return SANE_STATUS_NO_MEM;
  if (hr == E_INVALIDARG) return SANE_STATUS_INVAL;
  if (hr == STG_E_INVALIDFUNCTION) return SANE_STATUS_UNSUPPORTED;
  DriverTrace::Trace("sane_qln: the scan failed", hr, kTraceErrors);
  DriverTrace::TraceErrorText(hr);
  return SANE_STATUS_IO_ERROR;
}

// Cancelling comes first, since Join waits for as long as the transfer runs.
SaneAcquisition::~SaneAcquisition() {
  Cancel();
  Join();
}

// The thread uses the sink, the buffer and the file, so it is joined before any of them goes.
// m_live is emptied before the sink is freed, so that a later Cancel finds null. Calling it with
// nothing started is harmless.
void SaneAcquisition::Join() {
  if (m_thread.joinable()) m_thread.join();
  m_live.store(nullptr);
  m_sink.reset();
  if (m_file >= 0) ::close(m_file);
  m_file = -1;
}

bool SaneAcquisition::Busy() const { return m_sink && !m_sink->Finished(); }

// Works through the atomic pointer alone and leaves m_sink to the other methods; without a scan it
// does nothing.
void SaneAcquisition::Cancel() {
  SaneFrameSink* sink = m_live.load();
  if (sink != nullptr) sink->Cancel();
}

// Body of the acquisition thread.
void SaneAcquisition::Run() {
  WiaDrvItem* item = Item();
  std::int32_t error = 0;
  HRESULT hr = m_driver.drvAcquireItemData(&m_store, item, 0, &m_transfer, &error);
  // The scanner is given back before the file's lines are streamed.
  m_driver.drvUnLockWiaDevice(item, 0, &error);
  // With the file medium the sink gets its lines only now, and the outcome of feeding them
  // replaces the driver's result.
  if (hr == S_OK && m_transfer.tymed == TYMED_FILE) hr = m_sink->FeedFile(m_file);
  if (Failed(hr)) {
    DriverTrace::Trace("sane_qln_start: drvAcquireItemData", hr, kTraceErrors);
    DriverTrace::TraceErrorText(hr);
  }
  // Finish comes last on every path, as it carries the result that WaitForFirstFrame and Read
  // later ask for.
  m_sink->Finish(hr);
}

// A call that ended well without giving any frame is an I/O error here; SaneStatusOfResult would
// turn its S_OK into end of file.
SANE_Status SaneAcquisition::WaitForFirstFrame() {
  if (m_sink->WaitForFrame()) return SANE_STATUS_GOOD;
  if (m_sink->Cancelled()) return SANE_STATUS_CANCELLED;
  const HRESULT hr = m_sink->Result();
  return hr == S_OK ? SANE_STATUS_IO_ERROR : SaneStatusOfResult(hr);
}

SANE_Status SaneAcquisition::Start() {
  CallTrace trace("sane_qln_start");
  WiaDrvItem* item = Item();
  if (item == nullptr) return SANE_STATUS_INVAL;
  if (m_sink && !m_sink->Cancelled() && !m_sink->Finished()) {
    // The same call's next page (a feeder run).
    if (!m_sink->FrameEnded()) return SANE_STATUS_DEVICE_BUSY;
    // Without a next frame the call is over, and control falls through to join it and start a new
    // one.
    if (m_sink->NextFrame()) return WaitForFirstFrame();
  }
  Join();
  m_nonBlocking = false;
  // SANE's no-documents answer ends a batch (scanimage --batch stops at it),
  // so it must mean an empty feeder. The driver's pending answer after each
  // feeder page would end every batch after its first sheet; a new call of a
  // feeder run asks the scanner's paper state instead, which answers
  // WIA_ERROR_PAPER_EMPTY once the last sheet went through.
  if (m_driver.FeederMode()) CCQlnWiaDriver::SetPaperEmptyPending(false);
  std::int32_t bufferSize = 0, tymed = 0;
  if (m_store.wiasReadPropLong(item, WIA_IPA_BUFFER_SIZE, &bufferSize, true) != S_OK ||
      m_store.wiasReadPropLong(item, WIA_IPA_TYMED, &tymed, true) != S_OK)
    return SANE_STATUS_INVAL;
  // The buffer holds at least the largest bitmap header; more than one
  // READ's length the scanner never moves at once.
  if (bufferSize < static_cast<std::int32_t>(kLargestBitmapHeader) || bufferSize > kLargestSaneBuffer) {
    DriverTrace::Trace("sane_qln_start: buffer size refused", bufferSize, kTraceErrors);
    return SANE_STATUS_INVAL;
  }
  std::int32_t error = 0;
  const HRESULT locked = m_driver.drvLockWiaDevice(item, 0, &error);
  if (Failed(locked)) {
    DriverTrace::TraceErrorText(locked);
    return SANE_STATUS_DEVICE_BUSY;
  }
  // From here on the device is locked: a failure must pass the unlock below, and after a good
  // start Run unlocks.
  HRESULT hr = m_driver.drvWriteItemProperties(&m_store, item, 0, nullptr, &error);
  SANE_Status status = SANE_STATUS_GOOD;
  if (Failed(hr)) status = SaneStatusOfResult(hr);
  if (status == SANE_STATUS_GOOD) {
    // Running out of memory becomes a status, so that the unlock below still happens.
    try {
      m_buffer.assign(static_cast<std::size_t>(bufferSize), 0);
      m_sink = std::make_unique<SaneFrameSink>(static_cast<std::size_t>(bufferSize));
    } catch (const std::bad_alloc&) {
      status = SANE_STATUS_NO_MEM;
    }
  }
  if (status == SANE_STATUS_GOOD && tymed == TYMED_FILE) {
    m_file = PrivateScanFile();
    if (m_file < 0) status = SANE_STATUS_IO_ERROR;
  }
  if (status != SANE_STATUS_GOOD) {
    m_driver.drvUnLockWiaDevice(item, 0, &error);
    m_sink.reset();
    return status;
  }
  m_transfer = MINIDRV_TRANSFER_CONTEXT{};
  m_transfer.tymed = tymed;
  m_transfer.hFile = m_file;
  m_transfer.bClassDrvAllocBuf = true;
  m_transfer.pTransferBuffer = m_buffer.data();
  m_transfer.lBufferSize = bufferSize;
  m_transfer.pIWiaMiniDrvCallBack = m_sink.get();
  // Published before the thread starts, so a Cancel during the first wait already reaches the
  // sink.
  m_live.store(m_sink.get());
  m_thread = std::thread([this] { Run(); });
  return WaitForFirstFrame();
}

SANE_Status SaneAcquisition::Read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
  if (length != nullptr) *length = 0;
  if (data == nullptr || length == nullptr || maxLength < 1 || !m_sink) return SANE_STATUS_INVAL;
  std::size_t got = 0;
  switch (m_sink->Read(data, static_cast<std::size_t>(maxLength), !m_nonBlocking, &got)) {
    case SaneFrameSink::Outcome::Data:
      *length = static_cast<SANE_Int>(got);
      return SANE_STATUS_GOOD;
    // No data yet in non-blocking mode: GOOD with a length of 0, which was set at the top.
    case SaneFrameSink::Outcome::WouldBlock:
      return SANE_STATUS_GOOD;
    case SaneFrameSink::Outcome::EndOfFrame:
      return SANE_STATUS_EOF;
    case SaneFrameSink::Outcome::Cancelled:
      return SANE_STATUS_CANCELLED;
    case SaneFrameSink::Outcome::Failed:
      break;
  }
  // A failed read must not look like a normal end, so an end of file from the mapping becomes an
  // I/O error.
  const SANE_Status status = SaneStatusOfResult(m_sink->Result());
  return status == SANE_STATUS_EOF ? SANE_STATUS_IO_ERROR : status;
}

SANE_Status SaneAcquisition::GetParameters(SANE_Parameters* params) {
  if (params == nullptr) return SANE_STATUS_INVAL;
  std::int32_t depth = 0, width = 0, lines = 0;
  // A known frame gives its real size; before that the item's properties give the expected one.
  if (m_sink && m_sink->CurrentFrame().known) {
    const SaneFrameSink::Frame f = m_sink->CurrentFrame();
    depth = f.depth;
    width = f.width;
    lines = f.lines;
  } else {
    WiaDrvItem* item = Item();
    if (item == nullptr || m_store.wiasReadPropLong(item, WIA_IPA_DEPTH, &depth, true) != S_OK ||
        m_store.wiasReadPropLong(item, WIA_IPS_XEXTENT, &width, true) != S_OK ||
        m_store.wiasReadPropLong(item, WIA_IPS_YEXTENT, &lines, true) != S_OK)
      return SANE_STATUS_INVAL;
  }
  params->format = depth == 24 ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
  params->last_frame = SANE_TRUE;
  params->pixels_per_line = width;
  params->lines = lines;
  params->depth = depth == 1 ? 1 : 8;
  // One-bit lines are rounded up to whole bytes: 2481 pixels give (2481 + 7) / 8 = 311 bytes.
  params->bytes_per_line = depth == 24 ? 3 * width : depth == 8 ? width : (width + 7) / 8;
  return SANE_STATUS_GOOD;
}

// Start resets the mode to blocking for each new call, so it can be set only once a sink exists.
SANE_Status SaneAcquisition::SetIoMode(SANE_Bool nonBlocking) {
  if (!m_sink) return SANE_STATUS_INVAL;
  m_nonBlocking = nonBlocking != SANE_FALSE;
  return SANE_STATUS_GOOD;
}

SANE_Status SaneAcquisition::GetSelectFd(SANE_Int* fd) {
  if (fd == nullptr || !m_sink || m_sink->SelectFd() < 0) return SANE_STATUS_INVAL;
  *fd = m_sink->SelectFd();
  return SANE_STATUS_GOOD;
}

}  // namespace qln::sane
